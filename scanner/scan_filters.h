// The result filters and the batch. On every frame with codes the decode pass runs the warning
// test once, then takes the frame's results one by one through two filters into the batch:
//   1. decode-mistake prevention: a code passes only once it has been seen
//      TestDecodeMistakePreventionRetryTimes times within the batch;
//   2. ignore-same: a code seen less than IgnoreSameMS milliseconds ago is dropped;
//   3. _MyResultAdd: a code already in the batch, or of a symbology marked for warning, is
//      dropped; any other is stored in the GS1 output form chosen by GS1OutputType.
//
// Thread safety: decode thread only. The two lists and the batch have no lock; the settings are
// read without one.
#ifndef SCANNER_SCAN_FILTERS_H
#define SCANNER_SCAN_FILTERS_H

#include <cstdint>

#include "tqv/tqv_types.h"

class CVondrelDlg;
struct DecoderResult;     // decoderkit/decoder_kit.h
struct OutputPassState;   // scanner/scan_outputs.h

constexpr uint32_t kResultBatchMaxCount = 128;

// The accepted codes of the current batch. Entries are only appended; each is an owned,
// NUL-terminated text allocated with malloc when it is added and freed by _MyResultBatchClear.
// Pointers at and beyond u32Count are NULL.
struct ResultBatch {
  uint32_t u32FirstTick;    // tick of the first code offered to _MyResultAdd; 0 before
  uint32_t u32LastAddTick;  // tick of the last entry added
  int64_t s64FirstTime;     // seconds since 1970 of the first code offered; 0 before
  char* apszText[kResultBatchMaxCount];
  uint32_t u32Count;        // entries, 0 to 128
};

// The process-wide batch (decode thread only), zeroed at thread start and by every batch clear.
extern ResultBatch g_stResultBatch;

// The GS1 profile that the decode thread makes at its start (NULL before).
extern TQV_HANDLE g_hndGs1Profile;

// Bytes of a list item's text: at most 127 bytes of key and a terminating zero byte.
constexpr uint32_t kCodeKeySize = 128;

// An item of m_hndDecodeMistakePreventionSlist (132 bytes).
struct MistakePreventionItem {
  char szText[kCodeKeySize];  // the code's key (see _MyCodeKey)
  uint32_t u32Seen;           // sightings in this batch
};

// An item of m_hndIgnoreSameSlist (132 bytes).
struct IgnoreSameItem {
  char szText[kCodeKeySize];  // the code's key (see _MyCodeKey)
  uint32_t u32Tick;           // tick of the code's last sighting
};

static_assert(sizeof(MistakePreventionItem) == 132, "list items are 132 bytes");
static_assert(sizeof(IgnoreSameItem) == 132, "list items are 132 bytes");

// Capacity and block size of the two lists (created at start-up).
constexpr int32_t kCodeListMaxCount = 128;
constexpr int32_t kCodeListBlockSize = 204800;

// Fills _szKey with the list key of a code:
//   - up to 127 bytes: the bytes themselves, then zero bytes;
//   - longer: the first 90 bytes, a zero byte, the length (u32, little-endian), the SHA-256 of
//     the whole code, then zero bytes; two long codes share a key only when their lengths and
//     hashes agree.
// A code that holds a zero byte gets its bytes up to 127, as the list stores them; such a key
// never equals a code (see _MyCodeKeyEquals).
void _MyCodeKey(const DecoderResult* _pstResult, char _szKey[kCodeKeySize]);

// Whether a list item's text stands for the code whose key is _szKey. An item of a short code
// equals when its text, read up to its first zero byte, has the code's length and bytes; a code
// with a zero byte never equals an item.
int _MyCodeKeyEquals(const char _szItem[kCodeKeySize], const DecoderResult* _pstResult,
                     const char _szKey[kCodeKeySize]);

// Whether a result's symbology is marked for warning (its type letter's Warn switch is 1).
int _MyResultWarned(const CVondrelDlg* _pDlg, const DecoderResult* _pstResult);

// The warning test, once per frame with codes after package mode: while bWarned is 0,
// bWarnThisFrame becomes 0 and then 1 when some warning switch is 1 and one of the _u32Count
// results at _pastResult is warned. Skipped while bWarned is 1.
void _MyWarnTest(const CVondrelDlg* _pDlg, const DecoderResult* _pastResult, uint32_t _u32Count,
                 OutputPassState* _pstState);

// Decode-mistake prevention for one result: counts the sighting in
// m_hndDecodeMistakePreventionSlist. Returns 1 when the code has now been seen at least
// TestDecodeMistakePreventionRetryTimes times, else 0. A code with a zero byte is never found
// and never stored: it counts as seen once.
int _MyDecodeMistakePrevention(CVondrelDlg* _pDlg, const DecoderResult* _pstResult);

// The expiry step of the ignore-same filter: deletes every item of m_hndIgnoreSameSlist whose
// last sighting lies more than IgnoreSameMS before _u32Now. A failed delete is fatal.
void _MyIgnoreSame(CVondrelDlg* _pDlg, uint32_t _u32Now);

// Ignore-same for one result: expiry, then the look-up. Returns 0 when the code was seen within
// IgnoreSameMS (its tick is refreshed), 1 when it is new (it is recorded, if the list has room
// and the code holds no zero byte).
int _MyIgnoreSameFilter(CVondrelDlg* _pDlg, const DecoderResult* _pstResult);

// Adds one code to the batch. Returns 1 when the code was handled (added, or dropped as a
// duplicate or a warned code) and 0 when the batch is full ("FAILED" "u32Count %u").
int _MyResultAdd(CVondrelDlg* _pDlg, ResultBatch* _pstBatch, const DecoderResult* _pstResult);

// The three steps for each of the _u32Count results at _pastResult, in order.
void _MyResultFilter(CVondrelDlg* _pDlg, ResultBatch* _pstBatch, const DecoderResult* _pastResult,
                     uint32_t _u32Count);

// Frees every entry and sets every field of the batch to 0.
void _MyResultBatchClear(ResultBatch* _pstBatch);

#endif
