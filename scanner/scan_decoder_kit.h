// The decoder kit as the scan pipeline calls it: one table of the kit's four functions. The
// program runs the kit of decoderkit/; a test or a benchmark installs a table of its own (a
// stand-in kit, a timed wrapper round the real one) at start, before the decode thread runs,
// as ui::SetBackend installs a user interface.
//
// Thread safety: install before any thread calls the kit; the calls themselves are the kit's
// (the decode thread sets and decodes, start-up initialises and installs the callback).
#ifndef SCANNER_SCAN_DECODER_KIT_H
#define SCANNER_SCAN_DECODER_KIT_H

#include <cstdint>

#include "decoderkit/decoder_kit.h"

struct DecoderKitFunctions {
  int (*pfnInit)(int _s32Width, int _s32Height);                         // QRDecoderInit
  int (*pfnInstallCallback)(int _s32Type, QRDecoderCallback _pfnCallback);  // InstallQRDecoderCallback
  int (*pfnSet)(uint32_t _u32Id, int32_t _s32Value);                     // QRDecoderSet
  int (*pfnDecode)(const uint8_t* _pu8Grey);                             // QRDecoderDecode
};

// The kit of decoderkit/.
extern const DecoderKitFunctions g_stDecoderKit;

// Installs the table the pipeline calls; nullptr puts back the kit of decoderkit/. The table must
// outlive its use.
void _MySetDecoderKit(const DecoderKitFunctions* _pstKit);

// The table in use.
const DecoderKitFunctions& _MyDecoderKit();

#endif
