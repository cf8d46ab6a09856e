/*
 * Edges along a line across a bar field, and what their spacing says: the sub-pixel edge
 * positions of an edge line (differences of grey along the line) and whether its bars and
 * spaces repeat at one width, as a stripe pattern's do and no code's; and whether an area's
 * dark and light runs are short enough for an enlarged look at it to read more.
 *
 * Thread safety: plain functions.
 */
#ifndef DECODERKIT_KIT_PROFILE_H
#define DECODERKIT_KIT_PROFILE_H

#include <vector>

#include "decoderkit/kit_regions.h"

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

// The mean length of the dark and light runs along every second row and column of the frame's
// [_x0, _x1) x [_y0, _y1) (clipped to the frame), split at the area's mean grey; 0 for an area
// under 8 pixels a side.
double MeanRun(const GreyView &_img, int _x0, int _y0, int _x1, int _y1);

// Whether an enlarged look at the area may read a 2D code that a look at its size did not:
// its runs are those of modules of a few pixels. Enlarging helps small modules only; an area
// of long runs holds large modules, or is mostly blank paper with a few strokes.
bool WorthEnlarging(const GreyView &_img, int _x0, int _y0, int _x1, int _y1);

} // namespace decoderkit

#endif
