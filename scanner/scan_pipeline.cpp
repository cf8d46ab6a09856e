#include "scanner/scan_pipeline.h"

TQV_HANDLE g_hndJpegFrameNonBlockingBuffer = nullptr;
TQV_HANDLE g_hndYFrameNonBlockingBuffer = nullptr;
TQV_HANDLE g_hndResultNonBlockingBuffer = nullptr;

Relaxed<uint32_t> g_u32CameraFps{0};
Relaxed<uint32_t> g_u32JpegDecodeFps{0};
Relaxed<uint32_t> g_u32BarcodeDecodeFps{0};
Relaxed<uint32_t> g_u32PreviewFps{0};
