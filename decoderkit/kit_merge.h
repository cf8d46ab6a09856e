/*
 * Merging the reads of one frame: a code read by several pieces of work (tiles, scales,
 * regions) is kept once, and a read that lies inside another code's outline (an EAN-8 or UPC-E
 * found inside an EAN-13 or UPC-A, a part of a longer symbol) is dropped.
 */
#ifndef DECODERKIT_KIT_MERGE_H
#define DECODERKIT_KIT_MERGE_H

#include <vector>

#include "decoderkit/kit_reader.h"

namespace decoderkit {

// EAN/UPC reads with fewer pixels per module than these are too small to trust on one look.
constexpr double kMinEanModule = 1.5;       // EAN-13 and UPC-A
constexpr double kMinShortEanModule = 1.7;  // EAN-8 and UPC-E

// Returns the merged reads, ordered top to bottom, then left to right, by their centres: one
// per content, with the largest outline of its reads. A read that is not firm is dropped unless
// two pieces of work made it; an EAN/UPC read under the sizes above unless two did and one of
// them was an enlarged look. Of two contents of one format at one place, the one more pieces of
// work read stays; read as often, neither.
std::vector<Candidate> MergeCandidates(std::vector<Candidate> _vCandidates);

// True for an EAN/UPC read whose modules are smaller than the sizes above.
bool NeedsTwoLooks(const Candidate &_c);

// A 1D read on one scan line has no height: the quad widened to _dShare of its length (at most
// 60 pixels) as height, centred on its line. Other quads are returned as they are.
std::array<double, 8> Widened(const std::array<double, 8> &_quad, double _dShare);

// True when the point lies inside the quad grown by _dMargin pixels.
bool InsideGrown(const std::array<double, 8> &_quad, double _x, double _y, double _dMargin);

} // namespace decoderkit

#endif
