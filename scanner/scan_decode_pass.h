// The barcode decode thread. For every grey frame of g_hndYFrameNonBlockingBuffer it sets the
// decoder kit's properties from the current settings, decodes the frame, keeps the corners of
// every code inside the frame, outlines every code (black in the grey image, green in the colour
// one) and publishes the annotated frame in g_hndResultNonBlockingBuffer. On a frame with codes
// it then runs package mode, the warning test, the filters and the batch, and the outputs; on a
// frame without codes it clears the batch once no code has been seen for ClearBufferTimeout ms.
//
// Thread safety: the pass and its state belong to the decode thread alone.
#ifndef SCANNER_SCAN_DECODE_PASS_H
#define SCANNER_SCAN_DECODE_PASS_H

#include <cstddef>
#include <cstdint>

#include "platform/ui/ui_controls.h"
#include "scanner/relaxed.h"
#include "scanner/scan_outputs.h"

class CVondrelDlg;
struct DecoderResult;  // decoderkit/decoder_kit.h

// The pass state; every field is 0 at thread start and after a batch clear. Ticks are
// GetTickCount values, and every difference of ticks is an unsigned 32-bit number.
struct DecodePassState {
  uint32_t u32LastResultTick = 0;  // tick of the last frame with a code; 0 while no batch is open
  uint32_t u32PackageRetry = 0;    // frames in a row that held the whole batch (package mode)
  OutputPassState stOutput;        // u32OutputCount, u32LastOutputTick, the warning and spoken state
};

// Running flag of the decode thread: set to 1 just before the thread starts; it works while 1.
extern Relaxed<uint32_t> g_u32ProcBarcodeDecodeRunning;

// 1 (the default): a few helper threads, made once, share the work of a frame with the decode
// thread (the outlines of codes apart from one another, parts of the copy into the result
// slot); 0: the decode thread does it all alone. Either way each frame comes out byte for byte the same.
// Read once per turn.
extern Relaxed<uint32_t> g_bDecodePassHelpers;

// The thread procedure (a POSIX-threads start routine); _pParam is the CVondrelDlg. Works in
// turns, sleeping 10 ms after each, while its running flag is 1; returns NULL.
void* _ProcBarcodeDecode(void* _pParam);

// The work done once at thread start: the batch zeroed, *_pstState zeroed, the GS1 profile made
// into its process-wide block (a NULL handle is fatal).
void _MyBarcodeDecodeStart(DecodePassState* _pstState);

// One turn of the thread without its sleep. Returns 1 when it took a frame, 0 when no new frame
// was there. A failing buffer lock or unlock is fatal.
int _MyBarcodeDecodeTurn(CVondrelDlg* _pDlg, DecodePassState* _pstState);

// The decoder kit's properties from the current settings, then the frame geometry w x h.
void _MyDecoderSetProperties(const CVondrelDlg* _pDlg, uint32_t _u32Width, uint32_t _u32Height);

// Moves every corner of the _u32Count results into the frame: a negative coordinate becomes 0,
// an x of w or more w - 1, a y of h or more h - 1.
void _MyClampCorners(DecoderResult* _pastResult, uint32_t _u32Count, uint32_t _u32Width,
                     uint32_t _u32Height);

// Outlines each result (corner 0 to 1, 1 to 2, 2 to 3, 3 to 0) in the grey pixels, black and 5
// pixels thick; and, when _pu8Bgr is not NULL, in the blue-green-red pixels, green and 3 thick.
void _MyDrawOutlines(uint8_t* _pu8Grey, uint8_t* _pu8Bgr, uint32_t _u32Width, uint32_t _u32Height,
                     const DecoderResult* _pastResult, uint32_t _u32Count);

// Copies _szBytes bytes of a frame file from a Y slot into a result slot (same bytes as memcpy).
void _MyCopyFrameFile(uint8_t* _pu8Dst, const uint8_t* _pu8Src, size_t _szBytes);

// Ends the batch: pass state 0, count label "0", list emptied, batch entries freed,
// mistake-prevention list emptied, a pending package mode applied.
void _MyBatchClear(CVondrelDlg* _pDlg, DecodePassState* _pstState);

// Sets the text of a control only when it differs from the text the control holds.
void _MySetWindowText(ui::Window _enWindow, int _s32Id, const char* _szText);

// Deletes every item of m_hndDecodeMistakePreventionSlist; a failed delete is fatal.
void _MyDecodeMistakePreventionClear(CVondrelDlg* _pDlg);

#endif
