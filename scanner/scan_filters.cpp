/*
 * Turns raw decoder results into the texts of a batch, letting through codes that were seen often
 * enough and not too recently. _MyResultFilter drives it: each result goes through two list
 * look-ups, and what passes both reaches _MyResultAdd, which copies it to the heap in the chosen
 * GS1 form. Both lists hold fixed 128-byte keys from _MyCodeKey, compared through
 * _MyCodeKeyEquals, so a code longer than 127 bytes is represented by a prefix, its length and a
 * SHA-256 hash. _MyWarnTest stands apart and only sets a flag in the output pass state.
 */
#include "scanner/scan_filters.h"

#include <cstdlib>
#include <cstring>

#include "decoderkit/decoder_kit.h"
#include "platform/win32/win32.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_outputs.h"
#include "tqv/tqv_debug.h"
#include "tqv/tqv_gs_1_profile.h"
#include "tqv/tqv_slist.h"

ResultBatch g_stResultBatch = {};
TQV_HANDLE g_hndGs1Profile = nullptr;

namespace {

// Layout of the key of a code longer than 127 bytes.
constexpr uint32_t kShortKeyMax = kCodeKeySize - 1;  // 127 bytes of a code kept as they are
constexpr uint32_t kLongPrefix = 90;                 // bytes of a long code kept as its prefix
constexpr uint32_t kLongLengthAt = kLongPrefix + 1;  // after the prefix's zero byte
constexpr uint32_t kLongHashAt = kLongLengthAt + 4;
constexpr uint32_t kHashSize = 32;
// The strict comparison keeps the last byte of a long key zero: the length fills bytes 91 to 94
// and the hash bytes 95 to 126, so 95 + 32 = 127 leaves byte 127 free.
static_assert(kLongHashAt + kHashSize < kCodeKeySize, "a long key fits an item's text");

// ---- SHA-256 (FIPS 180-4) ---------------------------------------------------------------------

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, because a shift by 32 is undefined; the callers use 2 to 25.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the running state h. The eighth working variable is called k
// because h already names the state.
void Sha256Block(uint32_t h[8], const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; i++) {
    // Bytes are joined most significant first, as SHA-256 demands, whatever the byte order of the
    // machine.
    w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 |
           p[4 * i + 3];
  }
  for (int i = 16; i < 64; i++) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; i++) {
    uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                  kSha256K[i] + w[i];
    uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from the last variable to the first so that each one takes its neighbour's
    // old value; a comes last, when t1 and t2 already hold what they need from it.
    k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

void Sha256(const uint8_t* pu8Data, uint32_t u32Size, uint8_t au8Out[kHashSize]) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint32_t u32Done = 0;
  for (; u32Size - u32Done >= 64; u32Done += 64) Sha256Block(h, pu8Data + u32Done);
  // Two blocks, because the rest of up to 63 bytes, the 0x80 marker and the 8-byte bit count may
  // not fit in one.
  uint8_t au8Tail[128] = {};
  uint32_t u32Rest = u32Size - u32Done;
  memcpy(au8Tail, pu8Data + u32Done, u32Rest);
  au8Tail[u32Rest] = 0x80;
  // Marker and bit count need 9 bytes: a rest of 55 just fills one block (55 + 1 + 8 = 64), while
  // 56 takes a second. A size that is a multiple of 64 leaves a rest of 0 and gets a block of
  // padding alone.
  uint32_t u32TailSize = u32Rest < 56 ? 64 : 128;
  // Widened before multiplying, so that the bit count can't overflow 32 bits.
  uint64_t u64Bits = (uint64_t)u32Size * 8;
  for (int i = 0; i < 8; i++) au8Tail[u32TailSize - 1 - i] = (uint8_t)(u64Bits >> (8 * i));
  for (uint32_t i = 0; i < u32TailSize; i += 64) Sha256Block(h, au8Tail + i);
  for (int i = 0; i < 32; i++) au8Out[i] = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
}

// ---- codes -----------------------------------------------------------------------------------

// The valid bytes of a result; a length beyond the data field is cut to it.
uint32_t CodeLength(const DecoderResult* pstResult) {
  return pstResult->u32Length < sizeof(pstResult->au8Data) ? pstResult->u32Length
                                                           : (uint32_t)sizeof(pstResult->au8Data);
}

int HasZeroByte(const DecoderResult* pstResult, uint32_t u32Length) {
  return memchr(pstResult->au8Data, 0, u32Length) != nullptr;
}

// Tells a long key from a short one and returns the full code length, or 0 for a short key. A
// short code of exactly 90 bytes also has its first zero at byte 90, but the zero fill after it
// makes the length read as 0; a real long key holds at least 128 there.
uint32_t LongKeyLength(const char* szItem) {
  if (strnlen(szItem, kCodeKeySize) != kLongPrefix) return 0;
  uint32_t u32Length;
  memcpy(&u32Length, szItem + kLongLengthAt, sizeof(u32Length));
  return u32Length > kShortKeyMax ? u32Length : 0;
}

// Linear search. The pointer returned leads into the list item itself, so callers update the count
// or the tick in place.
template <typename Item>
Item* FindItem(TQV_SLIST* pstList, const DecoderResult* pstResult, const char* szKey) {
  for (TQV_SLIST_ITEM* pstItem = pstList->pstHead; pstItem; pstItem = pstItem->pstNext) {
    Item* pstData = reinterpret_cast<Item*>(pstItem->pu8Data);
    if (_MyCodeKeyEquals(pstData->szText, pstResult, szKey)) return pstData;
  }
  return nullptr;
}

// Adds an item unless the list is full (a full list is not reported). A code with a zero byte
// is never found in a list, so an item of it would only take the room of other codes (and its
// bytes up to the zero would stand for another, shorter code): it is not added.
void AddItem(TQV_SLIST* pstList, const void* pItem, const DecoderResult* pstResult) {
  if (HasZeroByte(pstResult, CodeLength(pstResult))) return;
  if (pstList->s32ItemCount < pstList->s32ItemMaxCount) TQV_SLIST_Add(pstList, pItem);
}

// GS1 kind of a result: 1 GS1-128, 2 GS1 DataMatrix, 0 none.
int Gs1Kind(const DecoderResult* pstResult) {
  if (pstResult->cType == 'B') return TQV_BAR_TYPE_GS1_128;
  if (pstResult->cAimCode == 'd' && pstResult->cAimModifier == '2') return TQV_BAR_TYPE_GS1_DATAMATRIX;
  return 0;
}

// Fills a new entry of u32Size bytes (twice the code's length, at least 1) in the output form.
void FillEntry(char* szEntry, uint32_t u32Size, const DecoderResult* pstResult, uint32_t u32Form) {
  uint32_t u32Length = CodeLength(pstResult);
  int s32Kind = Gs1Kind(pstResult);
  // When the profile doesn't return 1, control falls through and the code's own bytes are stored
  // instead.
  if (u32Form == 1 && s32Kind != 0 && u32Length > 0 &&
      TQV_GS_1_PROFILE_Format(g_hndGs1Profile, (TQV_BAR_TYPE_E)s32Kind, pstResult->au8Data,
                              u32Length, szEntry, u32Size) == 1) {
    szEntry[u32Size - 1] = 0;
    return;
  }
  // Form 2 leaves out the first byte of a GS1-128 result: 5 bytes become 4, with the terminator at
  // index 4.
  if (u32Form == 2 && s32Kind == TQV_BAR_TYPE_GS1_128) {
    uint32_t u32Rest = u32Length > 0 ? u32Length - 1 : 0;
    memcpy(szEntry, pstResult->au8Data + 1, u32Rest);
    szEntry[u32Rest] = 0;
    return;
  }
  memcpy(szEntry, pstResult->au8Data, u32Length);
  szEntry[u32Length] = 0;
}

}  // namespace

void _MyCodeKey(const DecoderResult* _pstResult, char _szKey[kCodeKeySize]) {
  uint32_t u32Length = CodeLength(_pstResult);
  // The zero fill is part of the key: it terminates short texts, puts the zero after a long
  // prefix, and lets long keys be compared over all 128 bytes.
  memset(_szKey, 0, kCodeKeySize);
  if (u32Length <= kShortKeyMax || HasZeroByte(_pstResult, u32Length)) {
    memcpy(_szKey, _pstResult->au8Data, u32Length <= kShortKeyMax ? u32Length : kShortKeyMax);
    return;
  }
  memcpy(_szKey, _pstResult->au8Data, kLongPrefix);
  memcpy(_szKey + kLongLengthAt, &u32Length, sizeof(u32Length));
  Sha256(_pstResult->au8Data, u32Length, reinterpret_cast<uint8_t*>(_szKey + kLongHashAt));
}

int _MyCodeKeyEquals(const char _szItem[kCodeKeySize], const DecoderResult* _pstResult,
                     const char _szKey[kCodeKeySize]) {
  uint32_t u32Length = CodeLength(_pstResult);
  if (HasZeroByte(_pstResult, u32Length)) return 0;
  if (u32Length <= kShortKeyMax) {
    // The LongKeyLength test keeps a 90-byte code from matching the item of a long code that
    // starts with the same 90 bytes.
    return strnlen(_szItem, kCodeKeySize) == u32Length && LongKeyLength(_szItem) == 0 &&
           memcmp(_szItem, _pstResult->au8Data, u32Length) == 0;
  }
  return LongKeyLength(_szItem) == u32Length && memcmp(_szItem, _szKey, kCodeKeySize) == 0;
}

int _MyResultWarned(const CVondrelDlg* _pDlg, const DecoderResult* _pstResult) {
  switch (_pstResult->cType) {
    case 'D': return _pDlg->m_bWarnEAN13 == 1;
    case 'C': return _pDlg->m_bWarnEAN8 == 1;
    case 'F': return _pDlg->m_bWarnUPCA == 1;
    case 'E': return _pDlg->m_bWarnUPCE == 1;
    case 'U': return _pDlg->m_bWarnQR == 1;
    case 'V': return _pDlg->m_bWarnDM == 1;
    case 'I': return _pDlg->m_bWarnCODE39 == 1;
    default: return 0;
  }
}

void _MyWarnTest(const CVondrelDlg* _pDlg, const DecoderResult* _pastResult, uint32_t _u32Count,
                 OutputPassState* _pstState) {
  // Returns before the reset below, so bWarnThisFrame keeps its last value once the batch has
  // warned.
  if (_pstState->bWarned) return;
  _pstState->bWarnThisFrame = 0;
  if (_pDlg->m_bWarnEAN13 != 1 && _pDlg->m_bWarnEAN8 != 1 && _pDlg->m_bWarnUPCA != 1 &&
      _pDlg->m_bWarnUPCE != 1 && _pDlg->m_bWarnQR != 1 && _pDlg->m_bWarnDM != 1 &&
      _pDlg->m_bWarnCODE39 != 1) {
    return;
  }
  for (uint32_t i = 0; i < _u32Count; i++) {
    if (_MyResultWarned(_pDlg, &_pastResult[i])) {
      _pstState->bWarnThisFrame = 1;
      return;
    }
  }
}

int _MyDecodeMistakePrevention(CVondrelDlg* _pDlg, const DecoderResult* _pstResult) {
  TQV_SLIST* pstList = static_cast<TQV_SLIST*>(_pDlg->m_hndDecodeMistakePreventionSlist);
  MistakePreventionItem stItem;
  _MyCodeKey(_pstResult, stItem.szText);
  // This sighting counts as the first, so a threshold of 0 or 1 passes a code at once. With 3,
  // successive sightings of a stored code return 0, 0, 1, and 1 from then on.
  uint32_t u32Seen = 1;
  MistakePreventionItem* pstFound = FindItem<MistakePreventionItem>(pstList, _pstResult, stItem.szText);
  if (pstFound) {
    u32Seen = ++pstFound->u32Seen;
  } else {
    stItem.u32Seen = 1;
    AddItem(pstList, &stItem, _pstResult);
  }
  return u32Seen >= _pDlg->m_u32TestDecodeMistakePreventionRetryTimes ? 1 : 0;
}

void _MyIgnoreSame(CVondrelDlg* _pDlg, uint32_t _u32Now) {
  TQV_SLIST* pstList = static_cast<TQV_SLIST*>(_pDlg->m_hndIgnoreSameSlist);
  uint32_t u32IgnoreSameMS = _pDlg->m_u32IgnoreSameMS;
  TQV_SLIST_ITEM* pstNext = nullptr;
  for (TQV_SLIST_ITEM* pstItem = pstList->pstHead; pstItem; pstItem = pstNext) {
    // Read before the delete below, after which the item must not be touched.
    pstNext = pstItem->pstNext;
    const IgnoreSameItem* pstData = reinterpret_cast<const IgnoreSameItem*>(pstItem->pu8Data);
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // ms. An item aged exactly IgnoreSameMS is kept.
    if ((uint32_t)(_u32Now - pstData->u32Tick) <= u32IgnoreSameMS) continue;
    int bRet = TQV_SLIST_DeleteByHandle(pstList, pstItem);
    if (bRet != 1) {
      TQV_ASSERT("bRet %d", bRet);
      TQV_DEBUG_Fatal();
    }
  }
}

int _MyIgnoreSameFilter(CVondrelDlg* _pDlg, const DecoderResult* _pstResult) {
  TQV_SLIST* pstList = static_cast<TQV_SLIST*>(_pDlg->m_hndIgnoreSameSlist);
  uint32_t u32Now = GetTickCount();
  // Expiry must come first, since any item found afterwards is taken as still within the time.
  _MyIgnoreSame(_pDlg, u32Now);
  IgnoreSameItem stItem;
  _MyCodeKey(_pstResult, stItem.szText);
  IgnoreSameItem* pstFound = FindItem<IgnoreSameItem>(pstList, _pstResult, stItem.szText);
  if (pstFound) {
    // Refreshing extends the time for a code that stays in view: with 1000 ms, sightings at 0, 900
    // and 1800 let only the first through.
    pstFound->u32Tick = u32Now;
    return 0;
  }
  stItem.u32Tick = u32Now;
  AddItem(pstList, &stItem, _pstResult);
  return 1;
}

int _MyResultAdd(CVondrelDlg* _pDlg, ResultBatch* _pstBatch, const DecoderResult* _pstResult) {
  if (_pstBatch->u32Count >= kResultBatchMaxCount) {
    TQV_FAILED("u32Count %u", _pstBatch->u32Count);
    return 0;
  }
  // The code as a NUL-terminated text: its bytes up to the first zero byte.
  uint32_t u32Length = CodeLength(_pstResult);
  size_t szTextLength = strnlen(reinterpret_cast<const char*>(_pstResult->au8Data), u32Length);
  // Both first-code stamps are set before the checks below, so a code that is then dropped can
  // still start the batch's time.
  if (_pstBatch->s64FirstTime == 0) _pstBatch->s64FirstTime = _time64(nullptr);
  if (_pstBatch->u32FirstTick == 0) _pstBatch->u32FirstTick = GetTickCount();
  for (uint32_t i = 0; i < _pstBatch->u32Count; i++) {
    const char* szEntry = _pstBatch->apszText[i];
    if (strlen(szEntry) == szTextLength && memcmp(szEntry, _pstResult->au8Data, szTextLength) == 0) {
      return 1;
    }
  }
  if (_MyResultWarned(_pDlg, _pstResult)) return 1;
  // Twice the length leaves room for a longer GS1 form and, for a plain copy, the terminator; an
  // empty code needs just the terminator.
  uint32_t u32Size = u32Length > 0 ? 2 * u32Length : 1;
  char* szEntry = static_cast<char*>(malloc(u32Size));
  if (!szEntry) {
    TQV_FAILED("malloc %u", u32Size);
    return 1;
  }
  FillEntry(szEntry, u32Size, _pstResult, _pDlg->m_u32GS1OutputType);
  _pstBatch->apszText[_pstBatch->u32Count++] = szEntry;
  // _MyOutputAudio measures the pause in additions from this tick before it speaks the count.
  _pstBatch->u32LastAddTick = GetTickCount();
  return 1;
}

void _MyResultFilter(CVondrelDlg* _pDlg, ResultBatch* _pstBatch, const DecoderResult* _pastResult,
                     uint32_t _u32Count) {
  for (uint32_t i = 0; i < _u32Count; i++) {
    // This filter has to run before ignore-same, which records a code at its first sighting and
    // would then drop the repeats that the count is waiting for.
    if (!_MyDecodeMistakePrevention(_pDlg, &_pastResult[i])) continue;
    if (!_MyIgnoreSameFilter(_pDlg, &_pastResult[i])) continue;
    _MyResultAdd(_pDlg, _pstBatch, &_pastResult[i]);
  }
}

void _MyResultBatchClear(ResultBatch* _pstBatch) {
  // Walks the whole array rather than u32Count entries; unused slots are null, which free accepts.
  // The reference lets the loop null each slot, so a second clear frees nothing twice.
  for (char*& szEntry : _pstBatch->apszText) {
    free(szEntry);
    szEntry = nullptr;
  }
  _pstBatch->u32Count = 0;
  _pstBatch->u32FirstTick = 0;
  _pstBatch->u32LastAddTick = 0;
  _pstBatch->s64FirstTime = 0;
}
