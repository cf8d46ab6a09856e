// The scan pipeline's process-wide objects shared by its stages: the three frame buffers
// between camera, JPEG decoding, barcode decoding and preview, and the per-second counters of
// the four stages. Each stage's own declarations are in its header, included below.
#ifndef SCANNER_SCAN_PIPELINE_H
#define SCANNER_SCAN_PIPELINE_H

#include <cstdint>

#include "scanner/VondrelDlg.h"
#include "scanner/relaxed.h"
#include "tqv/tqv_types.h"

// Camera callback -> JPEG decoding; JPEG decoding -> barcode decoding; barcode decoding -> preview.
extern TQV_HANDLE g_hndJpegFrameNonBlockingBuffer;
extern TQV_HANDLE g_hndYFrameNonBlockingBuffer;
extern TQV_HANDLE g_hndResultNonBlockingBuffer;

// Frames handled in the current second by each stage; shown and cleared by the camera manager.
extern Relaxed<uint32_t> g_u32CameraFps;
extern Relaxed<uint32_t> g_u32JpegDecodeFps;
extern Relaxed<uint32_t> g_u32BarcodeDecodeFps;
extern Relaxed<uint32_t> g_u32PreviewFps;

#endif
