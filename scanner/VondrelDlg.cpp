// The main dialog's start-up: the set-up steps of OnInitDialog, the one-shot timers 2 and 3 and
// the close. Until the window exists, DoModal's wait stands in for the dialog's message loop: it
// fires the armed timers on this thread and takes SIGINT, SIGTERM or the end of standard input
// (a terminal or a pipe) as the close of the window.
#include "scanner/VondrelDlg.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "decoderkit/decoder_kit.h"
#include "platform/ui/ui_controls.h"
#include "platform/win32/win32.h"
#include "platform/winsock/winsock.h"
#include "scanner/scan_capture.h"
#include "scanner/scan_decode_callback.h"
#include "scanner/scan_decoder_kit.h"
#include "scanner/scan_decode_pass.h"
#include "scanner/scan_filters.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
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

// The preview thread and its running flag come with the preview control of the window. A build
// without them starts no preview thread; the annotated frames then simply stay in their buffer.
extern Relaxed<uint32_t> g_u32ProcPreviewRunning __attribute__((weak));
void* _ProcPreview(void* _pParam) __attribute__((weak));

namespace {

constexpr const char* kFnInit = "CVondrelDlg::OnInitDialog";
constexpr const char* kFnTimer = "CVondrelDlg::OnTimer";
constexpr const char* kSecondInstanceText =
    "不能多端运行。\r\n点击“确定”按钮保留旧程序。\r\n点击“取消”按钮强制关闭旧程序。";
constexpr const char* kNoCameraInfoText = "不能获取高拍仪信息。\r\n点击确定按钮退出程序。";

constexpr int kIdResultList = 1006;
constexpr int kIdCountLabel = 1007;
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

// Timers of the dialog (ids 0 to 3): each fires every u32Elapse ms while armed. User-interface
// thread only.
struct DialogTimer {
  bool bArmed;
  uint32_t u32Elapse;
  uint32_t u32Start;
};
DialogTimer g_astTimer[4];

void SetTimer(uintptr_t _nIDEvent, uint32_t _u32Elapse) {
  g_astTimer[_nIDEvent] = {true, _u32Elapse, GetTickCount()};
}

void KillTimer(uintptr_t _nIDEvent) { g_astTimer[_nIDEvent].bArmed = false; }

// The close of the window: written by the signal handler, read by the wait.
int g_as32ClosePipe[2] = {-1, -1};

void OnCloseSignal(int) {
  int s32Errno = errno;
  char c = 1;
  ssize_t n = write(g_as32ClosePipe[1], &c, 1);
  (void)n;
  errno = s32Errno;
}

void InstallCloseSignals() {
  if (pipe(g_as32ClosePipe) != 0) return;
  struct sigaction stAction = {};
  stAction.sa_handler = OnCloseSignal;
  sigemptyset(&stAction.sa_mask);
  sigaction(SIGINT, &stAction, nullptr);
  sigaction(SIGTERM, &stAction, nullptr);
}

// Standard input closes the window at its end only when it is a terminal or a pipe: started
// from a desktop entry or with </dev/null the program runs until it is signalled.
bool StdinEndCloses() {
  struct stat stInfo;
  if (fstat(STDIN_FILENO, &stInfo) != 0) return false;
  return isatty(STDIN_FILENO) || S_ISFIFO(stInfo.st_mode) || S_ISSOCK(stInfo.st_mode);
}

// Milliseconds until the next armed timer is due (0 when one is due), or -1 when none is armed.
int NextTimerWait() {
  int s32Wait = -1;
  uint32_t u32Now = GetTickCount();
  for (const DialogTimer& stTimer : g_astTimer) {
    if (!stTimer.bArmed) continue;
    uint32_t u32Passed = u32Now - stTimer.u32Start;
    int s32Left = u32Passed >= stTimer.u32Elapse ? 0 : (int)(stTimer.u32Elapse - u32Passed);
    if (s32Wait < 0 || s32Left < s32Wait) s32Wait = s32Left;
  }
  return s32Wait;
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
  // The icons and the title "Tarvex批扫平台(250115)", like the other window-only steps below,
  // belong to the window.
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
  // "debug.txt" would open a console here; on Linux standard output is the terminal already.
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

  // Layout, the maximised show, button 1004 and the count font are the window's; the texts are set.
  ui::SetText(ui::Window::kMain, kIdCountLabel, "0");
  ui::SetText(ui::Window::kMain, kIdResultList, "");

  uint32_t u32FrameSlot = m_bColorPreview == 1 ? kYFrameSlotSizeColor : kYFrameSlotSize;
  g_hndJpegFrameNonBlockingBuffer = MakeBuffer(&g_stJpegFrameBuffer, kJpegFrameSlotSize,
                                               "g_hndJpegFrameNonBlockingBuffer");
  g_hndYFrameNonBlockingBuffer = MakeBuffer(&g_stYFrameBuffer, u32FrameSlot, "g_hndYFrameNonBlockingBuffer");
  g_hndResultNonBlockingBuffer = MakeBuffer(&g_stResultBuffer, u32FrameSlot, "g_hndResultNonBlockingBuffer");

  SetTimer(kTimerStart, 1000);
  // The two floating windows and the preview control's options are the window's.
  return 1;
}

void CVondrelDlg::OnTimer(uintptr_t nIDEvent) {
  if (nIDEvent == kTimerStart) {
    KillTimer(kTimerStart);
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
    if (&g_u32ProcPreviewRunning != nullptr && _ProcPreview != nullptr) {
      g_u32ProcPreviewRunning = 1;
      StartThread(_ProcPreview, this);
    }
    g_u32ProcSoftKBRunning = 1;
    StartThread(_ProcSoftKB, this);
    StartThread(_ServerPorc, this);
    // The floating windows and the tray of AutoTopCount, AutoTopPreview and AutoMin are the
    // window's; without AutoMin the preview is refitted once more.
    if (m_bAutoMin != 1) SetTimer(kTimerRefit, 2000);
  } else if (nIDEvent == kTimerRefit) {
    KillTimer(kTimerRefit);  // the refit of the preview control is the window's
  }
}

void CVondrelDlg::OnClose() {
  // Nothing is stopped, saved or destroyed: worker threads may be inside any step.
  std::fflush(nullptr);
  _exit(0);
}

void CVondrelDlg::DoModal() {
  InstallCloseSignals();
  OnInitDialog();
  bool bWatchStdin = StdinEndCloses();
  for (;;) {
    struct pollfd astFd[2] = {{g_as32ClosePipe[0], POLLIN, 0}, {bWatchStdin ? STDIN_FILENO : -1, POLLIN, 0}};
    int n = poll(astFd, 2, NextTimerWait());
    if (n < 0 && errno != EINTR) OnClose();
    if (n > 0 && (astFd[0].revents & POLLIN)) OnClose();
    if (n > 0 && astFd[1].revents != 0) {
      char szChunk[256];
      ssize_t s64Read = read(STDIN_FILENO, szChunk, sizeof(szChunk));
      if (s64Read == 0 || (s64Read < 0 && errno != EINTR && errno != EAGAIN)) OnClose();
    }
    uint32_t u32Now = GetTickCount();
    for (uintptr_t id = 0; id < 4; id++) {
      DialogTimer& stTimer = g_astTimer[id];
      if (!stTimer.bArmed || u32Now - stTimer.u32Start < stTimer.u32Elapse) continue;
      stTimer.u32Start = u32Now;  // a timer repeats until its handler kills it
      OnTimer(id);
    }
  }
}
