#include "scanner/scan_decoder_kit.h"

#include <atomic>

const DecoderKitFunctions g_stDecoderKit = {QRDecoderInit, InstallQRDecoderCallback, QRDecoderSet, QRDecoderDecode};

namespace {

std::atomic<const DecoderKitFunctions*> g_pstKit{&g_stDecoderKit};

}  // namespace

void _MySetDecoderKit(const DecoderKitFunctions* _pstKit) { g_pstKit = _pstKit != nullptr ? _pstKit : &g_stDecoderKit; }

const DecoderKitFunctions& _MyDecoderKit() { return *g_pstKit.load(std::memory_order_acquire); }
