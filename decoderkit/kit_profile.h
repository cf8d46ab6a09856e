/*
 * Edges along a line across a bar field, and what their spacing says: the sub-pixel edge
 * positions of an edge line (differences of grey along the line) and whether its bars and
 * spaces repeat at one width, as a stripe pattern's do and no code's.
 *
 * Thread safety: plain functions.
 */
#ifndef DECODERKIT_KIT_PROFILE_H
#define DECODERKIT_KIT_PROFILE_H

#include <vector>

namespace decoderkit {

// The level an edge of the line must reach: a fifth of its strongest, at least 6.
int EdgeThreshold(const std::vector<int> &_vGradient);

// Edge positions along the line, in line pixels, alternating in sign: the peak of each run of
// one sign at or above _s32Threshold, refined by the parabola through it and its neighbours;
// of two runs of one sign in a row, the stronger.
std::vector<double> EdgePeaks(const std::vector<int> &_vGradient, int _s32Threshold);

// True when the bars and spaces between the edges keep about one width each: from an edge to
// the next of its sign (a bar and a space) the distance varies by less than 30 % over nine
// tenths of the line. Fewer than 8 edges are never periodic.
bool Periodic(const std::vector<double> &_vEdges);

} // namespace decoderkit

#endif
