// The main dialog's start-up: the set-up steps of OnInitDialog, the one-shot timers 2 and 3 and
// the close. DoModal builds the window, sets it up and runs its message loop; the close box, and
// SIGINT or SIGTERM from a terminal, end the process at once with exit code 0.
#include "scanner/VondrelDlg.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "decoderkit/decoder_kit.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_dialog.h"
#include "platform/win32/win32.h"
#include "platform/winsock/winsock.h"
#include "scanner/scan_capture.h"
#include "scanner/scan_decode_callback.h"
#include "scanner/scan_decoder_kit.h"
#include "scanner/scan_decode_pass.h"
#include "scanner/scan_filters.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/ImageCtrl.h"
#include "scanner/scan_pipeline.h"
#include "scanner/scan_preview.h"
#include "scanner/scan_push.h"
#include "scanner/scan_settings.h"
#include "scanner/scan_softkb.h"
#include "serverlog/ServerLog.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_non_blocking_buffer.h"
#include "tqv/tqv_slist.h"
#include "tqv/tqv_win_file.h"
#include "tqv/tqv_win_process.h"
#include "tqv/tqv_win_usb_camera.h"
#include "scanner/vondrel_ids.h"

namespace {

constexpr const char* kFnInit = "CVondrelDlg::OnInitDialog";
constexpr const char* kFnTimer = "CVondrelDlg::OnTimer";
constexpr const char* kSecondInstanceText =
    "不能多端运行。\r\n点击“确定”按钮保留旧程序。\r\n点击“取消”按钮强制关闭旧程序。";
constexpr const char* kNoCameraInfoText = "不能获取高拍仪信息。\r\n点击确定按钮退出程序。";

constexpr uintptr_t kTimerStart = 2;
constexpr uintptr_t kTimerRefit = 3;
constexpr uint32_t kModulePathChars = 260;

// The four list blocks, the three buffer records and the writer thread of the server log live
// until the process exits.
constexpr int32_t kSoftKBBlock = kSoftKBBlockSize;
static_assert(TQV_SLIST_BUFFER_SIZE(kSoftKBItemSize, kSoftKBItemMaxCount) <= kSoftKBBlock);
static_assert(TQV_SLIST_BUFFER_SIZE((int32_t)sizeof(IgnoreSameItem), kCodeListMaxCount) <= kCodeListBlockSize);
static_assert(TQV_SLIST_BUFFER_SIZE((int32_t)sizeof(MistakePreventionItem), kCodeListMaxCount) <=
              kCodeListBlockSize);
alignas(void*) uint8_t g_au8SoftKBInputBlock[kSoftKBBlock];
alignas(void*) uint8_t g_au8SoftKBOutputBlock[kSoftKBBlock];
alignas(void*) uint8_t g_au8IgnoreSameBlock[kCodeListBlockSize];
alignas(void*) uint8_t g_au8DecodeMistakePreventionBlock[kCodeListBlockSize];
TQV_NON_BLOCKING_BUFFER g_stJpegFrameBuffer;
TQV_NON_BLOCKING_BUFFER g_stYFrameBuffer;
TQV_NON_BLOCKING_BUFFER g_stResultBuffer;
std::shared_ptr<std::thread>* g_ppServerLogWriter = nullptr;

// The end of the process, from the close box or a close signal. Nothing is stopped, saved or
// destroyed: worker threads may be inside any step. Only a key that the soft keyboard holds down
// is let go, since the X server would keep it pressed for the user's next application.
[[noreturn]] void EndProcess() {
  _MySoftKBEnd();
  std::fflush(nullptr);
  _exit(0);
}

// A terminal's Ctrl+C or a SIGTERM is the close of the window. The handler only wakes the close
// thread, since letting go of the keys is not safe inside a signal handler; a second signal, or
// one without a close thread, ends the process at once.
int g_as32CloseSignalPipe[2] = {-1, -1};
std::atomic<int> g_s32CloseSignals{0};  // lock-free, so the handler may count

void OnCloseSignal(int) {
  const int s32Errno = errno;
  char c = 0;
  if (g_s32CloseSignals.fetch_add(1) > 0 || g_as32CloseSignalPipe[1] < 0 ||
      write(g_as32CloseSignalPipe[1], &c, 1) != 1) {
    _exit(0);
  }
  errno = s32Errno;
}

void* _MyCloseSignalThread(void*) {
  char c = 0;
  while (read(g_as32CloseSignalPipe[0], &c, 1) < 0 && errno == EINTR) {
  }
  EndProcess();
}

void InstallCloseSignals() {
  pthread_t thread;
  if (pipe2(g_as32CloseSignalPipe, O_CLOEXEC) != 0) {
    g_as32CloseSignalPipe[1] = -1;
  } else if (pthread_create(&thread, nullptr, _MyCloseSignalThread, nullptr) != 0) {
    close(g_as32CloseSignalPipe[0]);
    close(g_as32CloseSignalPipe[1]);
    g_as32CloseSignalPipe[1] = -1;
  }
  struct sigaction stAction = {};
  stAction.sa_handler = OnCloseSignal;
  sigemptyset(&stAction.sa_mask);
  sigaction(SIGINT, &stAction, nullptr);
  sigaction(SIGTERM, &stAction, nullptr);
}

// The executable's folder: the module path up to, not including, its last "/".
void ExeFolder(char* _szFolder, size_t _szSize) {
  char szPath[kModulePathChars + 1] = {};
  GetModuleFileNameA(nullptr, szPath, kModulePathChars);
  char* pSlash = strrchr(szPath, '/');
  if (pSlash == nullptr) {
    szPath[0] = '\0';
  } else {
    *pSlash = '\0';
  }
  std::snprintf(_szFolder, _szSize, "%s", szPath);
}

void StartServerLog() {
  ServerLogSettings& stLog = ServerLog::settings;
  stLog.fileName.clear();
  stLog.truncateMessages = false;
  stLog.rollSize = 10485760;
  char szPid[7];
  std::snprintf(szPid, sizeof(szPid), "%05d", (int)GetCurrentProcessId());
  stLog.pidText = szPid;
  g_ppServerLogWriter = new std::shared_ptr<std::thread>(std::make_shared<std::thread>(ServerLog::writerThread));
  stLog.level = 6;
}

void NameLogFile(const char* _szExeFolder) {
  std::time_t tNow = std::time(nullptr);
  struct tm stTime = {};
  localtime_r(&tNow, &stTime);
  int n = std::snprintf(g_szDebugLogFile, sizeof(g_szDebugLogFile), "%s/log/log_%04hu_%02hu_%02hu_%02hu_%02hu_%02hu.txt",
                _szExeFolder, (unsigned short)(stTime.tm_year + 1900), (unsigned short)(stTime.tm_mon + 1),
                (unsigned short)stTime.tm_mday, (unsigned short)stTime.tm_hour, (unsigned short)stTime.tm_min,
                (unsigned short)stTime.tm_sec);
  // A folder too long for the name leaves this run without a log file rather than a cut name.
  if (n < 0 || (size_t)n >= sizeof(g_szDebugLogFile)) g_szDebugLogFile[0] = '\0';
}

void CheckSingleInstance() {
  int32_t s32Ret = TQV_WIN_PROCESS_FindCount();
  TQV_INFO_F(kFnInit, "s32Ret %d", s32Ret);
  if (s32Ret == 1) return;
  if (ui::MessageBox(kSecondInstanceText, "", ui::MB_OKCANCEL) == ui::IDCANCEL) {
    TQV_WIN_PROCESS_KillProcess();
    Sleep(2000);
  }
  std::exit(0);
}

TQV_HANDLE MakeList(int32_t _s32ItemSize, int32_t _s32MaxCount, uint8_t* _pu8Block, int32_t _s32BlockSize,
                    const char* _szName) {
  TQV_HANDLE hndList = TQV_SLIST_Init(_s32ItemSize, _s32MaxCount, _pu8Block, _s32BlockSize);
  if (hndList == nullptr) {
    TQV_ASSERT_F(kFnInit, "%s %p", _szName, hndList);
    TQV_DEBUG_Fatal();
  }
  return hndList;
}

TQV_HANDLE MakeBuffer(TQV_NON_BLOCKING_BUFFER* _pstRecord, uint32_t _u32SlotSize, const char* _szName) {
  TQV_NON_BLOCKING_BUFFER_PARAMS stParams = {_u32SlotSize};
  TQV_HANDLE hndBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stParams, _pstRecord);
  if (hndBuffer == nullptr) {
    TQV_ASSERT_F(kFnInit, "%s is NULL", _szName);
    TQV_DEBUG_Fatal();
  }
  return hndBuffer;
}

void StartThread(void* (*_pfnProc)(void*), void* _pParam) {
  pthread_t thread;
  pthread_create(&thread, nullptr, _pfnProc, _pParam);  // never joined
}

}  // namespace

int CVondrelDlg::OnInitDialog() {
  m_pWnd->SetAppIcon();
  m_pWnd->SetTitle("Tarvex批扫平台(250115)");
  WSADATA stWsaData;
  WSAStartup(MAKEWORD(2, 2), &stWsaData);
  StartServerLog();

  char szExeFolder[kModulePathChars];
  ExeFolder(szExeFolder, sizeof(szExeFolder));
  char szLogFolder[kModulePathChars + 8];
  std::snprintf(szLogFolder, sizeof(szLogFolder), "%s/log", szExeFolder);
  CreateDirectoryA(szLogFolder, nullptr);
  TQV_WIN_FILE_KeepNewestTxt(szLogFolder);
  NameLogFile(szExeFolder);
  TQV_INFO_F(kFnInit, "g_szDebugLogFile %s", g_szDebugLogFile);

  CheckSingleInstance();
  // "debug.txt" would open a console here; standard output is already the terminal the program
  // was started from, and the log lines go there.
  _MySetIniFilePath(this, szExeFolder);
  int bRet = TQV_WIN_USB_GetCameraInfo();
  TQV_INFO_F(kFnInit, "bRet %d", bRet);
  if (bRet != 1) {
    ui::MessageBox(kNoCameraInfoText, ui::DefaultCaption(), ui::MB_OK);
    std::exit(0);
  }
  _MyReadSettings(this, szExeFolder);

  // g_mtxClientSlot is statically initialised, so it is ready before any thread exists.
  int s32Ret = pthread_mutex_init(&m_mtxSoftKBInputSlist, nullptr);
  if (s32Ret != 0) {
    TQV_ASSERT_F(kFnInit, "s32Ret %d", s32Ret);
    TQV_DEBUG_Fatal();
  }
  m_hndSoftKBInputSlist = MakeList(kSoftKBItemSize, kSoftKBItemMaxCount, g_au8SoftKBInputBlock, kSoftKBBlock,
                                   "m_hndSoftKBInputSlist");
  m_hndSoftKBOutputSlist = MakeList(kSoftKBItemSize, kSoftKBItemMaxCount, g_au8SoftKBOutputBlock, kSoftKBBlock,
                                    "m_hndSoftKBOutputSlist");
  m_hndIgnoreSameSlist = MakeList((int32_t)sizeof(IgnoreSameItem), kCodeListMaxCount, g_au8IgnoreSameBlock,
                                  kCodeListBlockSize, "m_hndIgnoreSameSlist");
  m_hndDecodeMistakePreventionSlist =
      MakeList((int32_t)sizeof(MistakePreventionItem), kCodeListMaxCount, g_au8DecodeMistakePreventionBlock,
               kCodeListBlockSize, "m_hndDecodeMistakePreventionSlist");

  LayOutWindow();

  uint32_t u32FrameSlot = m_bColorPreview == 1 ? kYFrameSlotSizeColor : kYFrameSlotSize;
  g_hndJpegFrameNonBlockingBuffer = MakeBuffer(&g_stJpegFrameBuffer, kJpegFrameSlotSize,
                                               "g_hndJpegFrameNonBlockingBuffer");
  g_hndYFrameNonBlockingBuffer = MakeBuffer(&g_stYFrameBuffer, u32FrameSlot, "g_hndYFrameNonBlockingBuffer");
  g_hndResultNonBlockingBuffer = MakeBuffer(&g_stResultBuffer, u32FrameSlot, "g_hndResultNonBlockingBuffer");

  m_pWnd->SetTimer(kTimerStart, 1000);
  CreateFloatingWindows();
  SetPreviewOptions();
  return 1;
}

void CVondrelDlg::OnTimer(uintptr_t nIDEvent) {
  if (nIDEvent == kTimerStart) {
    m_pWnd->KillTimer(kTimerStart);
    int s32Ret = _MyDecoderKit().pfnInit(640, 480);
    TQV_INFO_F(kFnTimer, "os32Ret %d", s32Ret);
    if (s32Ret != 1) {
      TQV_ASSERT_F(kFnTimer, "s32Ret %d", s32Ret);
      TQV_DEBUG_Fatal();
    }
    g_u32CameraManageRunning = 1;
    _MyDecoderKit().pfnInstallCallback(QR_DECODER_CALLBACK_RESULT, _MyDecodeCallback);
    StartThread(_ProcCameraManage, this);
    g_u32JpegDecodeRunning = 1;
    StartThread(_ProcJpegDecode, this);
    g_u32ProcBarcodeDecodeRunning = 1;
    StartThread(_ProcBarcodeDecode, this);
    g_u32ProcPreviewRunning = 1;
    StartThread(_ProcPreview, this);
    g_u32ProcSoftKBRunning = 1;
    StartThread(_ProcSoftKB, this);
    StartThread(_ServerPorc, this);
    if (m_bAutoTopCount == 1) OnBnClickedTopCount();
    if (m_bAutoTopPreview == 1) OnBnClickedTopPreview();
    if (m_bAutoMin == 1) {
      OnBnClickedHideWindow();
    } else {
      m_pWnd->SetTimer(kTimerRefit, 2000);
    }
  } else if (nIDEvent == kTimerRefit) {
    m_pWnd->KillTimer(kTimerRefit);
    RefitPreview();
    m_pPreviewCtrl->SetDisplaySize(640.0, 480.0);
  }
}

void CVondrelDlg::OnClose() { EndProcess(); }

void CVondrelDlg::DoModal() {
  InstallCloseSignals();
  BuildWindow();
  OnInitDialog();
  m_pWnd->DoModal();  // the close box ends the process; the run never ends otherwise
  OnClose();
}
