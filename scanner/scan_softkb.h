// The soft keyboard: the worker thread _ProcSoftKB takes the codes that the output pass queued
// in m_hndSoftKBInputSlist and types each into whatever application has the keyboard focus with
// CVondrelDlg::SoftKBOutput, as a clipboard paste (KeyType 0) or as key events through the US
// key table SoftKBKeyMap (KeyType 1), followed by up to two end keys.
//
// Queue items are 128 bytes: a text of at most 127 bytes followed by zero bytes. A longer code
// fills several items in a row, each but the last holding 127 bytes of text and
// kSoftKBItemContinued in its last byte (see _MySoftKBQueue in scanner/scan_outputs.h);
// _ProcSoftKB joins such items into one code again.
//
// Thread safety: _ProcSoftKB is the only consumer of the input queue and the only user of
// m_hndSoftKBOutputSlist and u32LastTypedTick. It holds m_mtxSoftKBInputSlist only while it
// moves items, never while typing.
#ifndef SCANNER_SCAN_SOFTKB_H
#define SCANNER_SCAN_SOFTKB_H

#include <cstdint>

#include "scanner/relaxed.h"

// The two soft-keyboard lists: 64 items of 128 bytes in blocks of 102,400 bytes.
constexpr int32_t kSoftKBItemSize = 128;
constexpr int32_t kSoftKBItemMaxCount = 64;
constexpr int32_t kSoftKBBlockSize = 102400;
constexpr uint32_t kSoftKBItemTextMax = kSoftKBItemSize - 1;  // 127 bytes of text per item
constexpr uint8_t kSoftKBItemContinued = 1;  // last byte of an item whose code goes on in the next

// One row per byte value 0 to 127, four words each: the character, valid (non-zero when the
// character can be typed), the virtual key (its low byte is sent), shift (1 when Shift is held).
// The printable ASCII characters 0x20 to 0x7E are valid, on the US layout; the others are not.
extern const uint32_t SoftKBKeyMap[128][4];

// Running flag of _ProcSoftKB: set to 1 just before the thread starts; the thread returns once
// it is no longer 1 (nothing in the program clears it).
extern Relaxed<uint32_t> g_u32ProcSoftKBRunning;

// Tick of the last code typed while the trailing Backspace and Enter are switched on
// (TestLastEndterMS not 0); 0 when none is due. Soft-keyboard thread only.
extern uint32_t u32LastTypedTick;

// The thread procedure (POSIX-threads start routine); _pParam is the CVondrelDlg. Each turn it
// moves every queued item to m_hndSoftKBOutputSlist under m_mtxSoftKBInputSlist, types each code,
// types Backspace and Enter once more than 500 ms have passed since the last typed code (when
// switched on), and sleeps 10 ms. Returns NULL once its running flag is not 1.
void* _ProcSoftKB(void* _pParam);

// For the close of the program, on any thread: lets go of every key that the soft keyboard holds
// down and types nothing more. A key event in progress finishes first; the code being typed
// stays cut where it is.
void _MySoftKBEnd();

#endif
