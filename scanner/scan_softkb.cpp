#include "scanner/scan_softkb.h"

#include <pthread.h>

#include <cstring>
#include <string>

#include "platform/input/input.h"
#include "platform/win32/win32.h"
#include "scanner/VondrelDlg.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_slist.h"

// Character, valid, virtual key, shift; the comment names the four characters of the line.
const uint32_t SoftKBKeyMap[128][4] = {
    {0x00, 0, 0x00, 0}, {0x01, 0, 0x00, 0}, {0x02, 0, 0x00, 0}, {0x03, 0, 0x00, 0},  // -- -- -- --
    {0x04, 0, 0x00, 0}, {0x05, 0, 0x00, 0}, {0x06, 0, 0x00, 0}, {0x07, 0, 0x00, 0},  // -- -- -- --
    {0x08, 0, 0x00, 0}, {0x09, 0, 0x00, 0}, {0x0A, 0, 0x00, 0}, {0x0B, 0, 0x00, 0},  // -- -- -- --
    {0x0C, 0, 0x00, 0}, {0x0D, 0, 0x00, 0}, {0x0E, 0, 0x00, 0}, {0x0F, 0, 0x00, 0},  // -- -- -- --
    {0x10, 0, 0x00, 0}, {0x11, 0, 0x00, 0}, {0x12, 0, 0x00, 0}, {0x13, 0, 0x00, 0},  // -- -- -- --
    {0x14, 0, 0x00, 0}, {0x15, 0, 0x00, 0}, {0x16, 0, 0x00, 0}, {0x17, 0, 0x00, 0},  // -- -- -- --
    {0x18, 0, 0x00, 0}, {0x19, 0, 0x00, 0}, {0x1A, 0, 0x00, 0}, {0x1B, 0, 0x00, 0},  // -- -- -- --
    {0x1C, 0, 0x00, 0}, {0x1D, 0, 0x00, 0}, {0x1E, 0, 0x00, 0}, {0x1F, 0, 0x00, 0},  // -- -- -- --
    {0x20, 1, 0x20, 0}, {0x21, 1, 0x31, 1}, {0x22, 1, 0xDE, 1}, {0x23, 1, 0x33, 1},  // ' ' '!' '"' '#'
    {0x24, 1, 0x34, 1}, {0x25, 1, 0x35, 1}, {0x26, 1, 0x37, 1}, {0x27, 1, 0xDE, 0},  // '$' '%' '&' "'"
    {0x28, 1, 0x39, 1}, {0x29, 1, 0x30, 1}, {0x2A, 1, 0x38, 1}, {0x2B, 1, 0xBB, 1},  // '(' ')' '*' '+'
    {0x2C, 1, 0xBC, 0}, {0x2D, 1, 0xBD, 0}, {0x2E, 1, 0xBE, 0}, {0x2F, 1, 0xBF, 0},  // ',' '-' '.' '/'
    {0x30, 1, 0x30, 0}, {0x31, 1, 0x31, 0}, {0x32, 1, 0x32, 0}, {0x33, 1, 0x33, 0},  // '0' '1' '2' '3'
    {0x34, 1, 0x34, 0}, {0x35, 1, 0x35, 0}, {0x36, 1, 0x36, 0}, {0x37, 1, 0x37, 0},  // '4' '5' '6' '7'
    {0x38, 1, 0x38, 0}, {0x39, 1, 0x39, 0}, {0x3A, 1, 0xBA, 1}, {0x3B, 1, 0xBA, 0},  // '8' '9' ':' ';'
    {0x3C, 1, 0xBC, 1}, {0x3D, 1, 0xBB, 0}, {0x3E, 1, 0xBE, 1}, {0x3F, 1, 0xBF, 1},  // '<' '=' '>' '?'
    {0x40, 1, 0x32, 1}, {0x41, 1, 0x41, 1}, {0x42, 1, 0x42, 1}, {0x43, 1, 0x43, 1},  // '@' 'A' 'B' 'C'
    {0x44, 1, 0x44, 1}, {0x45, 1, 0x45, 1}, {0x46, 1, 0x46, 1}, {0x47, 1, 0x47, 1},  // 'D' 'E' 'F' 'G'
    {0x48, 1, 0x48, 1}, {0x49, 1, 0x49, 1}, {0x4A, 1, 0x4A, 1}, {0x4B, 1, 0x4B, 1},  // 'H' 'I' 'J' 'K'
    {0x4C, 1, 0x4C, 1}, {0x4D, 1, 0x4D, 1}, {0x4E, 1, 0x4E, 1}, {0x4F, 1, 0x4F, 1},  // 'L' 'M' 'N' 'O'
    {0x50, 1, 0x50, 1}, {0x51, 1, 0x51, 1}, {0x52, 1, 0x52, 1}, {0x53, 1, 0x53, 1},  // 'P' 'Q' 'R' 'S'
    {0x54, 1, 0x54, 1}, {0x55, 1, 0x55, 1}, {0x56, 1, 0x56, 1}, {0x57, 1, 0x57, 1},  // 'T' 'U' 'V' 'W'
    {0x58, 1, 0x58, 1}, {0x59, 1, 0x59, 1}, {0x5A, 1, 0x5A, 1}, {0x5B, 1, 0xDB, 0},  // 'X' 'Y' 'Z' '['
    {0x5C, 1, 0xDC, 0}, {0x5D, 1, 0xDD, 0}, {0x5E, 1, 0x36, 1}, {0x5F, 1, 0xBD, 1},  // '\\' ']' '^' '_'
    {0x60, 1, 0xC0, 0}, {0x61, 1, 0x41, 0}, {0x62, 1, 0x42, 0}, {0x63, 1, 0x43, 0},  // '`' 'a' 'b' 'c'
    {0x64, 1, 0x44, 0}, {0x65, 1, 0x45, 0}, {0x66, 1, 0x46, 0}, {0x67, 1, 0x47, 0},  // 'd' 'e' 'f' 'g'
    {0x68, 1, 0x48, 0}, {0x69, 1, 0x49, 0}, {0x6A, 1, 0x4A, 0}, {0x6B, 1, 0x4B, 0},  // 'h' 'i' 'j' 'k'
    {0x6C, 1, 0x4C, 0}, {0x6D, 1, 0x4D, 0}, {0x6E, 1, 0x4E, 0}, {0x6F, 1, 0x4F, 0},  // 'l' 'm' 'n' 'o'
    {0x70, 1, 0x50, 0}, {0x71, 1, 0x51, 0}, {0x72, 1, 0x52, 0}, {0x73, 1, 0x53, 0},  // 'p' 'q' 'r' 's'
    {0x74, 1, 0x54, 0}, {0x75, 1, 0x55, 0}, {0x76, 1, 0x56, 0}, {0x77, 1, 0x57, 0},  // 't' 'u' 'v' 'w'
    {0x78, 1, 0x58, 0}, {0x79, 1, 0x59, 0}, {0x7A, 1, 0x5A, 0}, {0x7B, 1, 0xDB, 1},  // 'x' 'y' 'z' '{'
    {0x7C, 1, 0xDC, 1}, {0x7D, 1, 0xDD, 1}, {0x7E, 1, 0xC0, 1}, {0x7F, 0, 0x00, 0},  // '|' '}' '~' --
};

Relaxed<uint32_t> g_u32ProcSoftKBRunning{0};
uint32_t u32LastTypedTick = 0;

namespace {

constexpr uint8_t kGS = 0x1D;
constexpr uint32_t kTrailingKeysMs = 500;  // pause after the last code before Backspace, Enter

// One key event, then the pause of KeyDelay.
void _MyKeyEvent(const CVondrelDlg* _pDlg, uint8_t _u8Vk, uint8_t _u8Scan, DWORD _u32Flags) {
  keybd_event(_u8Vk, _u8Scan, _u32Flags, 0);
  Sleep(_pDlg->m_u32KeyDelay);
}

void _MyKeyTap(const CVondrelDlg* _pDlg, uint8_t _u8Vk, uint8_t _u8Scan = 0) {
  _MyKeyEvent(_pDlg, _u8Vk, _u8Scan, 0);
  _MyKeyEvent(_pDlg, _u8Vk, _u8Scan, KEYEVENTF_KEYUP);
}

// A key with Shift held around it when _bShift is 1.
void _MyKeyShifted(const CVondrelDlg* _pDlg, uint8_t _u8Vk, uint32_t _bShift) {
  if (_bShift == 1) _MyKeyEvent(_pDlg, VK_SHIFT, 0, 0);
  _MyKeyTap(_pDlg, _u8Vk);
  if (_bShift == 1) _MyKeyEvent(_pDlg, VK_SHIFT, 0, KEYEVENTF_KEYUP);
}

// KeyType 0: the first _u32Len bytes as CF_TEXT, then Ctrl+V.
void _MySoftKBPaste(const CVondrelDlg* _pDlg, const char* _szText, size_t _u32Len) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  HGLOBAL hndMem = GlobalAlloc(GMEM_DDESHARE, _u32Len + 1);
  if (hndMem == nullptr) {
    CloseClipboard();
    TQV_FAILED_F("CVondrelDlg::SoftKBOutput", "GlobalAlloc %zu bytes failed, nothing pasted", _u32Len + 1);
    return;
  }
  char* pText = static_cast<char*>(GlobalLock(hndMem));
  memcpy(pText, _szText, _u32Len);
  pText[_u32Len] = 0;
  GlobalUnlock(hndMem);
  if (SetClipboardData(CF_TEXT, hndMem) == nullptr) GlobalFree(hndMem);
  CloseClipboard();
  _MyKeyEvent(_pDlg, VK_CONTROL, 0, 0);
  _MyKeyTap(_pDlg, 'V');
  _MyKeyEvent(_pDlg, VK_CONTROL, 0, KEYEVENTF_KEYUP);
}

// KeyType 1: each of the first _u32Len bytes through the key table.
void _MySoftKBKeys(const CVondrelDlg* _pDlg, const char* _szText, size_t _u32Len) {
  for (size_t i = 0; i < _u32Len; ++i) {
    const uint8_t u8Byte = static_cast<uint8_t>(_szText[i]);
    if (u8Byte >= 0x80) continue;
    if (_pDlg->m_u32GS1OutputType == 2 && u8Byte == kGS) {
      // Alt held with numeric-pad 2 and 9: character 29 for Windows programs.
      _MyKeyEvent(_pDlg, VK_LMENU, 0, 0);
      _MyKeyTap(_pDlg, VK_NUMPAD2, 0x50);
      _MyKeyTap(_pDlg, VK_NUMPAD9, 0x49);
      _MyKeyEvent(_pDlg, VK_LMENU, 0, KEYEVENTF_KEYUP);
      continue;
    }
    const uint32_t* pu32Row = SoftKBKeyMap[u8Byte];
    if (pu32Row[1] != 0) _MyKeyShifted(_pDlg, static_cast<uint8_t>(pu32Row[2] & 0xFF), pu32Row[3]);
  }
}

// Step 2 of a turn: every queued item moves to the output list, under the queue's mutex.
void _MySoftKBMove(CVondrelDlg* _pDlg) {
  int s32Ret = pthread_mutex_lock(&_pDlg->m_mtxSoftKBInputSlist);
  if (s32Ret != 0) {
    TQV_ASSERT_F("_ProcSoftKB", "s32Ret %d", s32Ret);
    TQV_DEBUG_Fatal();
  }
  TQV_SLIST* pstIn = static_cast<TQV_SLIST*>(_pDlg->m_hndSoftKBInputSlist);
  TQV_SLIST_ITEM* pstNext = nullptr;
  for (TQV_SLIST_ITEM* pstItem = pstIn->pstHead; pstItem != nullptr; pstItem = pstNext) {
    pstNext = pstItem->pstNext;
    int bRet = TQV_SLIST_DeleteByHandle(pstIn, pstItem);
    if (bRet != 1) {
      TQV_ASSERT_F("_ProcSoftKB", "bRet %d", bRet);
      TQV_DEBUG_Fatal();
    }
    if (TQV_SLIST_Add(_pDlg->m_hndSoftKBOutputSlist, pstItem->pu8Data) != 1) break;
  }
  s32Ret = pthread_mutex_unlock(&_pDlg->m_mtxSoftKBInputSlist);
  if (s32Ret != 0) {
    TQV_ASSERT_F("_ProcSoftKB", "s32Ret %d", s32Ret);
    TQV_DEBUG_Fatal();
  }
}

// Step 4: types every item of the output list, joining a code's continued items again.
void _MySoftKBTypeAll(CVondrelDlg* _pDlg) {
  TQV_SLIST* pstOut = static_cast<TQV_SLIST*>(_pDlg->m_hndSoftKBOutputSlist);
  std::string code;
  TQV_SLIST_ITEM* pstNext = nullptr;
  for (TQV_SLIST_ITEM* pstItem = pstOut->pstHead; pstItem != nullptr; pstItem = pstNext) {
    pstNext = pstItem->pstNext;
    int bRet = TQV_SLIST_DeleteByHandle(pstOut, pstItem);
    if (bRet != 1) {
      TQV_ASSERT_F("_ProcSoftKB", "bRet %d", bRet);
      TQV_DEBUG_Fatal();
    }
    // The deleted slot keeps its bytes: nothing is added to this list while typing.
    const char* szPart = reinterpret_cast<const char*>(pstItem->pu8Data);
    code.append(szPart, strnlen(szPart, kSoftKBItemTextMax));
    if (pstItem->pu8Data[kSoftKBItemTextMax] == kSoftKBItemContinued && pstNext != nullptr) continue;
    _pDlg->SoftKBOutput(code.c_str());
    code.clear();
    if (_pDlg->m_u32TestLastEndterMS != 0) u32LastTypedTick = GetTickCount();
  }
}

}  // namespace

void CVondrelDlg::SoftKBOutput(const char* _szText) {
  KeyboardAttach();  // one FAILED line per code when there is no display
  size_t u32Len = strlen(_szText);
  const uint32_t u32Max = m_u32MaxOutputLen;
  if (u32Max != 99 && u32Max < u32Len) u32Len = u32Max;
  if (m_u32KeyType == 0) {
    _MySoftKBPaste(this, _szText, u32Len);
  } else if (m_u32KeyType == 1) {
    _MySoftKBKeys(this, _szText, u32Len);
  }
  if (m_u32BarcodeEnd != 0) _MyKeyShifted(this, static_cast<uint8_t>(m_u32BarcodeEnd & 0xFF), m_bBarcodeEndShift);
  if (m_u32BarcodeEnd2 != 0) _MyKeyShifted(this, static_cast<uint8_t>(m_u32BarcodeEnd2 & 0xFF), m_bBarcodeEndShift2);
  Sleep(m_u32BarcodeDelay);
}

void _MySoftKBEnd() { KeyboardEnd(); }

void* _ProcSoftKB(void* _pParam) {
  CVondrelDlg* pDlg = static_cast<CVondrelDlg*>(_pParam);
  while (g_u32ProcSoftKBRunning == 1) {
    _MySoftKBMove(pDlg);
    _MySoftKBTypeAll(pDlg);
    if (u32LastTypedTick != 0 && GetTickCount() - u32LastTypedTick > kTrailingKeysMs) {
      _MyKeyTap(pDlg, VK_BACK);
      _MyKeyTap(pDlg, VK_RETURN);
      u32LastTypedTick = 0;
    }
    Sleep(10);
  }
  return nullptr;
}
