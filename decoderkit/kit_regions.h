/*
 * Gradient structure of a grey frame, cell by cell, and the regions a reader should look at:
 * the bar fields of 1D codes (many parallel edges of alternating sign, any angle) and textured
 * blobs (edges in every direction, as 2D codes show them).
 *
 * Thread safety: plain functions; ComputeCells spreads its rows over the pool.
 */
#ifndef DECODERKIT_KIT_REGIONS_H
#define DECODERKIT_KIT_REGIONS_H

#include <cmath>
#include <cstdint>
#include <vector>

#include "decoderkit/kit_pool.h"

namespace decoderkit {

// A borrowed grey image: w x h bytes, row r at p + r * stride.
struct GreyView {
    const uint8_t *p = nullptr;
    int w = 0, h = 0, stride = 0;
};

enum CellKind : uint8_t { kCellFlat = 0, kCellBars = 1, kCellTexture = 2 };

struct CellMap {
    int cell = 16;                 // cell side in frame pixels
    int cw = 0, ch = 0;            // cells per row and column
    std::vector<uint8_t> kind;     // CellKind per cell
    std::vector<float> angle;      // dominant gradient direction, radians in [0, pi)
    std::vector<float> energy;     // mean squared gradient
    std::vector<float> ink;        // share of the cell's range below its mean: about the dark share
};

void ComputeCells(const GreyView &_img, int _s32Cell, WorkerPool &_pool, CellMap &_map);

// An oriented rectangle in frame pixels: centre, unit direction (ux, uy) along the code's length
// (across the bars), half extents along it and across it.
struct OrientedBox {
    double cx = 0, cy = 0, ux = 1, uy = 0;
    double halfLen = 0, halfHeight = 0;
    // The bars' own direction where perspective slants them against the code's axis (a unit
    // vector); 0, 0 when they stand square to it.
    double bx = 0, by = 0;
};

// The step across a field, along its bars, that moves one pixel away from its axis; square to
// the axis where the bars stand square or lie within about 17 degrees of the axis.
struct Across {
    double x, y;
    explicit Across(const OrientedBox &_b) {
        const double cross = _b.ux * _b.by - _b.uy * _b.bx;
        if ((_b.bx == 0 && _b.by == 0) || std::fabs(cross) < 0.3) x = -_b.uy, y = _b.ux;
        else x = _b.bx / cross, y = _b.by / cross;
    }
};

// Bar fields: groups of neighbouring bar cells of one direction, as oriented boxes that include
// the quiet zones. At most _nMax, largest first.
std::vector<OrientedBox> FindBarRegions(const CellMap &_map, size_t _nMax);

// A group of neighbouring cells of one kind that no read has explained.
struct Blob {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // frame pixels, grown by a cell; x1 and y1 exclusive
    int cells = 0;                        // how many cells it groups
    bool bars = false;                    // bar cells: read it straightened along box
    float ink = 0;                        // mean dark share of its cells
    OrientedBox box;
    // The square around the cells' centroid that their number calls for: a crop without the
    // edges of neighbouring codes that may have joined the group.
    int coreX0 = 0, coreY0 = 0, coreSide = 0;
};

// Blobs of _enKind cells whose _covered flag is 0; at most _nMax, largest first, each no larger
// than _s32MaxSide.
std::vector<Blob> FindBlobs(const CellMap &_map, const std::vector<uint8_t> &_covered, CellKind _enKind,
                            int _s32MaxSide, size_t _nMax);

} // namespace decoderkit

#endif
