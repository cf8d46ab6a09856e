// A stand-in for the decoder kit, installed as the pipeline's kit in place of the real one: it
// records every property set and, on each decode, hands the results queued for that frame to
// the installed result callback, one by one, as the kit would.
#ifndef TESTS_SCANNER_FAKE_DECODER_KIT_H
#define TESTS_SCANNER_FAKE_DECODER_KIT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "decoderkit/decoder_kit.h"

namespace fake_kit {

// Makes the stand-in the kit that the pipeline calls (_MySetDecoderKit).
void Install();

// Results that the next decode delivers (later calls queue later frames). A decode with no frame
// queued delivers nothing.
void QueueFrame(std::vector<DecoderResult> _results);

// Every (id, value) set since the last Reset, in order.
std::vector<std::pair<uint32_t, int32_t>> Sets();

// The grey pixels of the last decode as the kit saw them (width x height of the last set).
std::vector<uint8_t> LastPixels();
int Decodes();

// Forgets queued frames, sets, pixels and the decode count (the callback stays installed).
void Reset();

}  // namespace fake_kit

#endif
