// The preview thread (see scan_preview.h).
#include "scanner/scan_preview.h"

Relaxed<uint32_t> g_u32ProcPreviewRunning{0};
Relaxed<uint32_t> g_bFirstLoad{1};

void* _ProcPreview(void* /*_pParam*/) { return nullptr; }
