// Helpers shared by the tests of the decode pass, the filters and package mode: decoder results
// made by hand, and a dialog object with the two filter lists of the running program.
#ifndef TESTS_SCANNER_PASS_TEST_SUPPORT_H
#define TESTS_SCANNER_PASS_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decoderkit/decoder_kit.h"
#include "scanner/VondrelDlg.h"

namespace pass_test {

// A result with the given bytes and symbology (type letter, AIM code character and modifier),
// its corners a square of side 2 x _s32Half around (_s32X, _s32Y).
DecoderResult Code(std::string_view _data, char _cType = 'U', char _cAim = 'Q', char _cMod = '1');
DecoderResult CodeAt(std::string_view _data, int32_t _s32X, int32_t _s32Y, int32_t _s32Half = 10,
                     char _cType = 'U');

// A result's bytes as a string.
std::string Bytes(const DecoderResult& _r);

// A code of _u32Length bytes without zero bytes whose bytes from _u32DifferAt on depend on _cTail.
std::string LongText(uint32_t _u32Length, char _cTail = 'x', uint32_t _u32DifferAt = 0);

// A dialog with the program's two filter lists (128 items of 132 bytes each) and every output
// but the screen switched off, so that filters and outputs can run without sound, keyboard or
// network.
class PassDialog : public CVondrelDlg {
 public:
  PassDialog();
  int32_t MistakeItems() const;  // items in the mistake-prevention list
  int32_t IgnoreItems() const;   // items in the ignore-same list

 private:
  std::unique_ptr<uint64_t[]> mistake_block_;
  std::unique_ptr<uint64_t[]> ignore_block_;
};

// The batch's entries as strings.
std::vector<std::string> Entries();

}  // namespace pass_test

#endif
