/*
 * The GS1 application identifiers (AIs) that the program knows, with the length rules of each,
 * and the formatter that rewrites a GS1 element string as visible text with every AI in
 * parentheses before its value: "10ABC<GS>17" and six digits become "(10)ABC(17)" and the digits.
 *
 * Thread safety: Init writes the profile once; afterwards Format only reads it and keeps its
 * state in locals, so it may run on any thread.
 */
#ifndef TQV_TQV_GS_1_PROFILE_H
#define TQV_TQV_GS_1_PROFILE_H

#include <stdint.h>

#include "tqv/tqv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TQV_GS_1_PROFILE_VALID_MAGIE 0x44283CFBu
#define TQV_GS_1_PROFILE_MAX_ITEMS 200
#define TQV_GS_1_FNC1 0x81 /* lead byte of a GS1-128 element string */
#define TQV_GS_1_GS 0x1D   /* ends a variable-length field */

typedef enum {
    TQV_BAR_TYPE_GS1_128 = 1,        /* led by TQV_GS_1_FNC1 */
    TQV_BAR_TYPE_GS1_DATAMATRIX = 2, /* no lead byte */
} TQV_BAR_TYPE_E;

typedef struct {
    uint8_t u8Reserved; /* callers pass 0 */
} TQV_GS_1_PROFILE_PARAMS;

/* One AI row. */
typedef struct {
    const char *pszAi;        /* the AI's characters, without the indicator digit */
    uint32_t u32Indicator;    /* 1 when an indicator digit follows them inside the AI */
    uint32_t u32AiLen;        /* characters of the whole AI, indicator digit included */
    uint32_t u32MinValueSize; /* fewest value characters */
    uint32_t u32MaxValueSize; /* most; equal to the fewest for a fixed-length value */
} TQV_GS_1_PROFILE_ITEM;

/* The caller's record; its address is the handle. */
typedef struct {
    uint32_t u32ValidMagie; /* TQV_GS_1_PROFILE_VALID_MAGIE once Init has succeeded */
    uint8_t u8Reserved;     /* the parameter byte */
    TQV_GS_1_PROFILE_ITEM astItem[TQV_GS_1_PROFILE_MAX_ITEMS];
    uint32_t u32ProfilesCount; /* rows in use, in matching order */
} TQV_GS_1_PROFILE;

/*
 * Fills the caller's buffer with the profile.
 *   _pParams        the reserved byte
 *   _pBuffer        memory for the record
 *   _u32BufferSize  bytes of it, at least sizeof(TQV_GS_1_PROFILE)
 * Returns the handle (the buffer's address), or NULL with the reason in the debug log.
 */
TQV_HANDLE TQV_GS_1_PROFILE_Init(const TQV_GS_1_PROFILE_PARAMS *_pParams, void *_pBuffer,
                                 uint32_t _u32BufferSize);

/*
 * Rewrites a GS1 element string with each AI in parentheses before its value.
 *   _hndGs1Profile  the handle from Init
 *   _enBarType      TQV_BAR_TYPE_GS1_128 or TQV_BAR_TYPE_GS1_DATAMATRIX
 *   _pu8In          the element string, _u32InSize bytes
 *   _pszOut         receives the zero-terminated text; _u32OutSize bytes
 * Returns 1 when the whole input was rewritten, 0 otherwise with the reason in the debug log; on
 * failure the output holds the fields written so far (or is untouched when the input kind or its
 * lead byte was refused) and is not to be used.
 */
int TQV_GS_1_PROFILE_Format(TQV_HANDLE _hndGs1Profile, TQV_BAR_TYPE_E _enBarType, const uint8_t *_pu8In,
                            uint32_t _u32InSize, char *_pszOut, uint32_t _u32OutSize);

#ifdef __cplusplus
}
#endif

#endif
