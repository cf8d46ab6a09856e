/*
 * UTF-8 as peers of the program require it (RFC 3629: shortest forms only, no surrogates,
 * nothing past U+10FFFF), and the text form of a batch entry that leaves the program as text.
 *
 * Thread safety: pure functions, any thread.
 */
#ifndef TQV_TQV_UTF8_H
#define TQV_TQV_UTF8_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * _pu8Text: the bytes; _u32Size: how many of them may be read.
 * Returns the length (1 to 4) of the UTF-8 character at _pu8Text, or 0 when the bytes there
 * are not one (also when _u32Size is 0).
 */
uint32_t TQV_UTF8_CharLength(const uint8_t *_pu8Text, uint32_t _u32Size);

/* Returns 1 when the _u32Size bytes at _pu8Text are UTF-8 (an empty text is), else 0. */
int TQV_UTF8_IsValid(const uint8_t *_pu8Text, uint32_t _u32Size);

/*
 * The number of leading bytes a batch entry loses when it goes out as text: 1 when it starts
 * with the FNC1 lead of a GS1-128 entry (TQV_GS_1_FNC1, which names the symbology and is not
 * data) and the rest is UTF-8, else 0. GS separators stay.
 */
uint32_t TQV_UTF8_Fnc1LeadToDrop(const uint8_t *_pu8Text, uint32_t _u32Size);

#ifdef __cplusplus
}
#endif

#endif
