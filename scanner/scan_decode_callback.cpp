#include "scanner/scan_decode_callback.h"

#include <cstring>

DecoderResult g_astDecoderResult[128];
uint32_t g_u32DecoderResultCount = 0;

void _MyDecodeCallback(void *_pContext, const DecoderResult *_pstResult) {
    (void)_pContext;
    if (g_u32DecoderResultCount >= sizeof g_astDecoderResult / sizeof g_astDecoderResult[0] || !_pstResult) return;
    std::memcpy(&g_astDecoderResult[g_u32DecoderResultCount], _pstResult, sizeof(DecoderResult));
    ++g_u32DecoderResultCount;
}
