// The preview thread (see scan_preview.h).
#include "scanner/scan_preview.h"

#include "platform/win32/win32.h"
#include "scanner/ImageCtrl.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_non_blocking_buffer.h"

Relaxed<uint32_t> g_u32ProcPreviewRunning{0};
Relaxed<uint32_t> g_bFirstLoad{1};

namespace {

constexpr const char* kFnPreview = "_ProcPreview";
constexpr uint32_t kPreviewOffSleepMs = 100;
constexpr uint32_t kPreviewSleepMs = 10;

// One turn while the preview is on; returns after giving the slot back, if one was taken.
void PreviewTurn(CVondrelDlg* pDlg) {
  uint8_t* pu8Slot = nullptr;
  if (TQV_NON_BLOCKING_BUFFER_Lock(g_hndResultNonBlockingBuffer, TQV_LOCKER_CONSUMER, &pu8Slot) != 1 ||
      pu8Slot == nullptr) {
    return;
  }
  g_u32PreviewFps.fetch_add(1);
  const uint64_t u64Pixels = (uint64_t)pDlg->m_u32FrameWidth * pDlg->m_u32FrameHeight;
  const uint8_t* pu8File;
  uint64_t u64Size;
  uint64_t u64Region;
  if (pDlg->m_bColorPreview == 1) {
    pu8File = pu8Slot + kYFrameColorOffset;
    u64Size = 3 * u64Pixels + kColorBmpHeaderSize;
    u64Region = kYFrameColorRegion;
  } else {
    pu8File = pu8Slot + kYFrameGreyOffset;
    u64Size = u64Pixels + kGreyBmpHeaderSize;
    u64Region = kYFrameGreyRegion;
  }
  // The file never reaches past its region of the slot.
  if (u64Size > u64Region) u64Size = u64Region;
  CImageCtrl* pCtrl = pDlg->m_dlgFly2.m_bShown ? pDlg->m_dlgFly2.m_pPreviewCtrl : pDlg->m_pPreviewCtrl;
  if (pCtrl != nullptr) pCtrl->load(pu8File, (uint32_t)u64Size);
  const int bRet = TQV_NON_BLOCKING_BUFFER_Unlock(g_hndResultNonBlockingBuffer, pu8Slot);
  if (bRet != 1) {
    TQV_ASSERT_F(kFnPreview, "bRet %d", bRet);
    TQV_DEBUG_Fatal();
  }
}

}  // namespace

void* _ProcPreview(void* _pParam) {
  auto* pDlg = static_cast<CVondrelDlg*>(_pParam);
  while (g_u32ProcPreviewRunning == 1) {
    if (pDlg->m_bOutputPreview == 0) {
      if (pDlg->m_pPreviewCtrl != nullptr) {
        pDlg->m_pPreviewCtrl->PaintEmpty();
        pDlg->m_pPreviewCtrl->release();
      }
      Sleep(kPreviewOffSleepMs);
      continue;
    }
    PreviewTurn(pDlg);
    Sleep(kPreviewSleepMs);
  }
  return nullptr;
}
