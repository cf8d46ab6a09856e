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

// Returns the merged reads, ordered top to bottom, then left to right, by their centres. A read
// that is not firm and was made only once is dropped.
std::vector<Candidate> MergeCandidates(std::vector<Candidate> _vCandidates);

// A 1D read on one scan line has no height: the quad widened to _dShare of its length (at most
// 60 pixels) as height, centred on its line. Other quads are returned as they are.
std::array<double, 8> Widened(const std::array<double, 8> &_quad, double _dShare);

// True when the point lies inside the quad grown by _dMargin pixels.
bool InsideGrown(const std::array<double, 8> &_quad, double _x, double _y, double _dMargin);

} // namespace decoderkit

#endif
