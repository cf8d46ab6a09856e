// The decoder kit's result callback and the current frame's results. The decode thread sets
// g_u32DecoderResultCount to 0, calls QRDecoderDecode, and during that call the kit hands each
// code to _MyDecodeCallback on the same thread; afterwards only the decode thread touches them.
#ifndef SCANNER_SCAN_DECODE_CALLBACK_H
#define SCANNER_SCAN_DECODE_CALLBACK_H

#include <cstdint>

#include "decoderkit/decoder_kit.h"

// The records of the current frame, g_u32DecoderResultCount of them (0 to 128), in the order
// in which the kit delivered them.
extern DecoderResult g_astDecoderResult[128];
extern uint32_t g_u32DecoderResultCount;

// Result callback (type 2): copies the record, valid only during the call, into the next free
// element and counts it; a NULL record or a full array drops it. The context is not read.
void _MyDecodeCallback(void *_pContext, const DecoderResult *_pstResult);

#endif
