/*
 * Builds decoder results by hand and reads back what the filter lists and the result batch hold.
 * Code fills a zeroed result and CodeAt adds corners to it, while Bytes and Entries copy stored
 * data into strings that tests can compare. PassDialog owns the memory blocks that its constructor
 * hands to the two lists.
 */
#include "tests/scanner/pass_test_support.h"

#include <cstring>

#include "scanner/scan_filters.h"
#include "tqv/tqv_slist.h"

namespace pass_test {

DecoderResult Code(std::string_view _data, char _cType, char _cAim, char _cMod) {
  DecoderResult r;
  // Zeroing leaves the corners and the bytes past u32Length at 0, so equal arguments give equal
  // fields.
  memset(&r, 0, sizeof(r));
  memcpy(r.au8Data, _data.data(), _data.size());
  r.u32Length = (uint32_t)_data.size();
  r.cType = _cType;
  r.cAimCode = _cAim;
  r.cAimModifier = _cMod;
  return r;
}

DecoderResult CodeAt(std::string_view _data, int32_t _s32X, int32_t _s32Y, int32_t _s32Half,
                     char _cType) {
  DecoderResult r = Code(_data, _cType);
  // With y growing downwards, the corners run clockwise from the top left: centre (50, 40) and
  // half 10 give (40, 30), (60, 30), (60, 50), (40, 50).
  r.s32X0 = _s32X - _s32Half, r.s32Y0 = _s32Y - _s32Half;
  r.s32X1 = _s32X + _s32Half, r.s32Y1 = _s32Y - _s32Half;
  r.s32X2 = _s32X + _s32Half, r.s32Y2 = _s32Y + _s32Half;
  r.s32X3 = _s32X - _s32Half, r.s32Y3 = _s32Y + _s32Half;
  return r;
}

std::string Bytes(const DecoderResult& _r) {
  return std::string(reinterpret_cast<const char*>(_r.au8Data), _r.u32Length);
}

std::string LongText(uint32_t _u32Length, char _cTail, uint32_t _u32DifferAt) {
  std::string s;
  for (uint32_t i = 0; i < _u32Length; i++) {
    // Offset 0 means no tail: LongText(5, 'x', 3) gives ABCxx, LongText(5, 'x', 0) gives ABCDE.
    s.push_back(i >= _u32DifferAt && _u32DifferAt != 0 ? _cTail : (char)('A' + i % 26));
  }
  return s;
}

PassDialog::PassDialog()
    : mistake_block_(new uint64_t[kCodeListBlockSize / 8]()),
      ignore_block_(new uint64_t[kCodeListBlockSize / 8]()) {
  m_hndDecodeMistakePreventionSlist = TQV_SLIST_Init(
      sizeof(MistakePreventionItem), kCodeListMaxCount, mistake_block_.get(), kCodeListBlockSize);
  m_hndIgnoreSameSlist = TQV_SLIST_Init(sizeof(IgnoreSameItem), kCodeListMaxCount,
                                        ignore_block_.get(), kCodeListBlockSize);
  m_bOutputTxt = 0;
  m_bOutputAudio = 0;
  m_bOutputKeyevent = 0;
  m_bOutputWebsocket = 0;
}

int32_t PassDialog::MistakeItems() const {
  return static_cast<const TQV_SLIST*>(m_hndDecodeMistakePreventionSlist)->s32ItemCount;
}

int32_t PassDialog::IgnoreItems() const {
  return static_cast<const TQV_SLIST*>(m_hndIgnoreSameSlist)->s32ItemCount;
}

std::vector<std::string> Entries() {
  std::vector<std::string> v;
  for (uint32_t i = 0; i < g_stResultBatch.u32Count; i++) v.emplace_back(g_stResultBatch.apszText[i]);
  return v;
}

}  // namespace pass_test
