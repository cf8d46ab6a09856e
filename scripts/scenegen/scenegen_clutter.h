/*
 * Code-free sheets of the scene composer: blank paper, dense text, tables, bar-like stripes and
 * random module grids, drawn flat at their own resolution and then laid into the scene like a
 * label. None of them holds a code. Used by scenegen.cpp only.
 */
#ifndef SCRIPTS_SCENEGEN_SCENEGEN_CLUTTER_H
#define SCRIPTS_SCENEGEN_SCENEGEN_CLUTTER_H

#include <random>
#include <vector>

#include "scripts/scenegen/scenegen.h"

namespace scenegen {

// A flat grey picture, one float per pixel, rows top first.
struct Raster {
    int width = 0, height = 0;
    std::vector<float> pixels;
    float At(double _x, double _y) const; // bilinear, clamped at the edges
};

// Draws a sheet of the kind, about _s32Width x _s32Height pixels, from _rng.
Raster MakeClutterSheet(Clutter _enKind, int _s32Width, int _s32Height, std::mt19937 &_rng);

} // namespace scenegen

#endif
