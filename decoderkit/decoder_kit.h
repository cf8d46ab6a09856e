/*
 * The barcode decoder kit: reads every barcode in an 8-bit grey image.
 *
 * Calling order: QRDecoderInit once, InstallQRDecoderCallback with type 2, then per frame any
 * number of QRDecoderSet calls followed by one QRDecoderDecode. Decoding is synchronous: every
 * code that it completes reaches the result callback once, on the calling thread, before
 * QRDecoderDecode returns. Set and Decode are called from one thread at a time.
 */
#ifndef DECODERKIT_DECODER_KIT_H
#define DECODERKIT_DECODER_KIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One result as the kit delivers it (8232 bytes). */
typedef struct DecoderResult {
    uint8_t au8Data[8192];   /* decoded bytes, not NUL-terminated */
    uint32_t u32Length;      /* valid bytes of au8Data */
    int32_t s32X0, s32Y0;    /* four corners around the code, grey-image pixels, */
    int32_t s32X1, s32Y1;    /* possibly outside the image */
    int32_t s32X2, s32Y2;
    int32_t s32X3, s32Y3;
    char cType;              /* 'D' EAN-13, 'C' EAN-8, 'F' UPC-A, 'E' UPC-E, 'U' QR Code,
                                'V' Data Matrix, 'I' Code 39, 'B' GS1-128, others: other letters */
    char cAimCode;           /* AIM symbology identifier: code character ... */
    char cAimModifier;       /* ... and modifier ('d' and '2' mark GS1 DataMatrix) */
    char cSpare;
} DecoderResult;

#ifdef __cplusplus
static_assert(sizeof(DecoderResult) == 8232, "DecoderResult is 8232 bytes");
#else
_Static_assert(sizeof(DecoderResult) == 8232, "DecoderResult is 8232 bytes");
#endif

/* The result callback: context is unused, the record is valid only during the call. */
typedef void (*QRDecoderCallback)(void *_pContext, const DecoderResult *_pstResult);

#define QR_DECODER_CALLBACK_RESULT 2

/* Property ids of QRDecoderSet. */
#define QR_DECODER_ID_ALWAYS_1A 0x1D002005u
#define QR_DECODER_ID_ALWAYS_1B 0x1D00100Eu
#define QR_DECODER_ID_ALWAYS_1C 0x1C014001u
#define QR_DECODER_ID_ALWAYS_1D 0x1C015001u
#define QR_DECODER_ID_GS1 0x1C014007u
#define QR_DECODER_ID_EAN13 0x1C013001u
#define QR_DECODER_ID_EAN13_B 0x1C013002u
#define QR_DECODER_ID_EAN8 0x1C012001u
#define QR_DECODER_ID_EAN8_B 0x1C012002u
#define QR_DECODER_ID_UPCA 0x1C010001u
#define QR_DECODER_ID_UPCA_B 0x1C010002u
#define QR_DECODER_ID_UPCA_C 0x1C010003u
#define QR_DECODER_ID_UPCE 0x1C011001u
#define QR_DECODER_ID_UPCE_B 0x1C011004u
#define QR_DECODER_ID_UPCE_C 0x1C011005u
#define QR_DECODER_ID_DM 0x1C029001u
#define QR_DECODER_ID_QR 0x1C02A001u
#define QR_DECODER_ID_CODE39 0x1C016001u
#define QR_DECODER_ID_WIDTH 0x1C001009u
#define QR_DECODER_ID_HEIGHT 0x1C001008u
#define QR_DECODER_ID_STRIDE 0x1C00100Au
#define QR_DECODER_ID_HALF_WIDTH 0x1C001011u
#define QR_DECODER_ID_HALF_HEIGHT 0x1C001012u

/* Prepares the kit for working images of _s32Width x _s32Height. Returns 1 when ready. */
int QRDecoderInit(int _s32Width, int _s32Height);

/* Installs the callback of the given type (only QR_DECODER_CALLBACK_RESULT). Returns 1 or 0. */
int InstallQRDecoderCallback(int _s32Type, QRDecoderCallback _pfnCallback);

/* Sets one property. Returns 1, or 0 for an unknown id. */
int QRDecoderSet(uint32_t _u32Id, int32_t _s32Value);

/*
 * Decodes the grey image described by the last width, height and row-length properties
 * (w x h bytes, top row first). The pixels are not changed. Returns the number of codes
 * delivered to the callback, or -1 when the kit is not ready or the geometry is invalid.
 */
int QRDecoderDecode(const uint8_t *_pu8Grey);

#ifdef __cplusplus
}
#endif

#endif
