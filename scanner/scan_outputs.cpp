#include "scanner/scan_outputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/ui/ui_controls.h"
#include "platform/win32/win32.h"
#include "platform/winmm/winmm.h"
#include "scanner/VondrelDlg.h"
#include "scanner/vondrel_ids.h"
#include "scanner/scan_filters.h"
#include "scanner/scan_push.h"
#include "scanner/scan_softkb.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_slist.h"

namespace {

// Step 1: the list edit and the count label.
void _MyOutputScreen(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, uint32_t _u32First) {
  std::string text = ui::GetText(ui::Window::kMain, IDC_RESULT_LIST);
  for (uint32_t i = _u32First; i < _pstBatch->u32Count; ++i) {
    text += _pstBatch->apszText[i];
    text += "\r\n";
  }
  ui::SetText(ui::Window::kMain, IDC_RESULT_LIST, text);
  char szCount[16];
  snprintf(szCount, sizeof(szCount), "%u", _pstBatch->u32Count);
  if (_pDlg->m_dlgFly1.m_bShown != 0) {
    ui::SetText(ui::Window::kCount, IDC_FLY_COUNT, szCount);
  } else {
    ui::SetText(ui::Window::kMain, IDC_COUNT, szCount);
  }
}

// Appends text to the file at path, created when missing. Returns 0, or the errno of the step
// that failed with that step's name in *_pszStep; a failed write takes the file back to its size
// before the call (and removes it when the call made it), so no half entry stays behind.
int _MyAppendFile(const char* _szPath, const std::string& _strText, const char** _pszStep) {
  bool bCreated = false;
  int fd = open(_szPath, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(_szPath, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bCreated = fd >= 0;
  }
  if (fd < 0) {
    *_pszStep = "open";
    return errno;
  }
  struct stat stBefore {};
  int s32Err = fstat(fd, &stBefore) == 0 ? 0 : errno;
  for (size_t u32Done = 0; s32Err == 0 && u32Done < _strText.size();) {
    ssize_t n = write(fd, _strText.data() + u32Done, _strText.size() - u32Done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) s32Err = n < 0 ? errno : ENOSPC;
    else u32Done += static_cast<size_t>(n);
  }
  if (s32Err != 0) {
    *_pszStep = "write";
    // A file this call made goes; an older one is cut back to its size before the call (should
    // that fail too, it keeps part of this pass, and the FAILED line still tells).
    int s32Undo = bCreated ? unlink(_szPath) : ftruncate(fd, stBefore.st_size);
    (void)s32Undo;
    close(fd);
    return s32Err;
  }
  if (close(fd) != 0) {
    *_pszStep = "close";
    return errno;
  }
  return 0;
}

// Step 2: the batch's text file, named after the local time of the batch's first code.
void _MyOutputTxt(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, uint32_t _u32First, OutputPassState* _pstState) {
  std::string text;
  for (uint32_t i = _u32First; i < _pstBatch->u32Count; ++i) {
    text += _pstBatch->apszText[i];
    text += _pDlg->m_szBarcodeTxtEnd;
  }
  if (text.empty()) return;
  time_t t = static_cast<time_t>(_pstBatch->s64FirstTime);
  struct tm stTime;
  if (localtime_r(&t, &stTime) == nullptr) return;
  char szPath[kSettingsPathSize + 32];
  int s32Len = snprintf(szPath, sizeof(szPath), "%s/%04d_%02d_%02d_%02d_%02d_%02d.txt",
                        _pDlg->m_szTxtFilePath, stTime.tm_year + 1900, stTime.tm_mon + 1,
                        stTime.tm_mday, stTime.tm_hour, stTime.tm_min, stTime.tm_sec);
  if (s32Len < 0 || static_cast<size_t>(s32Len) >= sizeof(szPath)) return;  // never a cut name
  if (_u32First == 0) mkdir(_pDlg->m_szTxtFilePath, 0777);  // only the last level; it may exist
  const char* szStep = "";
  int s32Err = _MyAppendFile(szPath, text, &szStep);  // written through before the pass goes on
  if (s32Err != 0 && _pstState->bTxtFailed == 0) {
    TQV_FAILED("%s %s: %s", szStep, szPath, strerror(s32Err));
    _pstState->bTxtFailed = 1;
  }
}

// Step 3: the warning sound once per batch, then the count once additions have paused.
void _MyOutputAudio(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, OutputPassState* _pstState) {
  if (_pstState->bWarned == 0 && _pstState->bWarnThisFrame == 1) {
    PlaySoundA("sound/warn.wav", nullptr, SND_FILENAME | SND_SYNC);
    _pstState->bWarned = 1;
  }
  uint32_t u32Pause = _pstState->u32LastOutputTick > _pstBatch->u32LastAddTick
                          ? _pstState->u32LastOutputTick - _pstBatch->u32LastAddTick
                          : 0;
  if (_pstBatch->u32Count != _pstState->u32LastSpokenCount && u32Pause >= _pDlg->m_u32TestAudioMS) {
    char szSound[32];
    snprintf(szSound, sizeof(szSound), "sound/%u.wav", _pstBatch->u32Count);
    PlaySoundA(szSound, nullptr, SND_FILENAME | (_pDlg->m_bTestAudioSync == 0 ? SND_ASYNC : SND_SYNC));
    _pstState->u32LastSpokenCount = _pstBatch->u32Count;
  }
}

// Step 4: the keyboard queue.
void _MyOutputKeyevent(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, uint32_t _u32First) {
  int s32Ret = pthread_mutex_lock(&_pDlg->m_mtxSoftKBInputSlist);
  if (s32Ret != 0) {
    TQV_ASSERT("s32Ret %d", s32Ret);
    TQV_DEBUG_Fatal();
  }
  for (uint32_t i = _u32First; i < _pstBatch->u32Count; ++i) _MySoftKBQueue(_pDlg, _pstBatch->apszText[i]);
  s32Ret = pthread_mutex_unlock(&_pDlg->m_mtxSoftKBInputSlist);
  if (s32Ret != 0) {
    TQV_ASSERT("s32Ret %d", s32Ret);
    TQV_DEBUG_Fatal();
  }
}

}  // namespace

int _MySoftKBQueue(CVondrelDlg* _pDlg, const char* _szText) {
  TQV_SLIST* pstList = static_cast<TQV_SLIST*>(_pDlg->m_hndSoftKBInputSlist);
  const size_t u32Len = strlen(_szText);
  // One item per 127 bytes, and one for the empty entry; all but the last are marked continued.
  const size_t u32Items = u32Len == 0 ? 1 : (u32Len + kSoftKBItemTextMax - 1) / kSoftKBItemTextMax;
  if (pstList == nullptr ||
      static_cast<size_t>(pstList->s32ItemMaxCount - pstList->s32ItemCount) < u32Items) {
    TQV_INFO("discard %s", _szText);
    return 0;
  }
  for (size_t i = 0; i < u32Items; ++i) {
    uint8_t au8Item[kSoftKBItemSize] = {};
    size_t u32Off = i * kSoftKBItemTextMax;
    size_t u32Part = u32Len - u32Off < kSoftKBItemTextMax ? u32Len - u32Off : kSoftKBItemTextMax;
    memcpy(au8Item, _szText + u32Off, u32Part);
    if (i + 1 < u32Items) au8Item[kSoftKBItemTextMax] = kSoftKBItemContinued;
    TQV_SLIST_Add(pstList, au8Item);  // room was checked above
  }
  return 1;
}

void _MyResultOutput(CVondrelDlg* _pDlg, const ResultBatch* _pstBatch, OutputPassState* _pstState) {
  const uint32_t u32First = _pstState->u32OutputCount;
  const bool bNew = u32First < _pstBatch->u32Count;
  if (bNew) _MyOutputScreen(_pDlg, _pstBatch, u32First);
  if (bNew && _pDlg->m_bOutputTxt == 1) _MyOutputTxt(_pDlg, _pstBatch, u32First, _pstState);
  if (_pDlg->m_bOutputAudio == 1) _MyOutputAudio(_pDlg, _pstBatch, _pstState);
  if (bNew && _pDlg->m_bOutputKeyevent == 1) _MyOutputKeyevent(_pDlg, _pstBatch, u32First);
  // The push checks m_bOutputWebsocket itself and runs on every frame with codes.
  _MyWebsocketPush(_pDlg, _pstBatch->apszText, u32First, _pstBatch->u32Count);
  _pstState->u32OutputCount = _pstBatch->u32Count;
  _pstState->u32LastOutputTick = GetTickCount();
}
