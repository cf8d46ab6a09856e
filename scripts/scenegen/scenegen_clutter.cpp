/*
 * Draws flat grey sheets that hold print-like clutter. MakeClutterSheet picks a paper and an ink
 * grey, fills the raster with paper and passes it to the one Draw function for the kind. Text and
 * tables share a random glyph set and WriteText, and everything except the creased paper
 * background is painted as rectangles through Fill. The caller's generator is the one source of
 * randomness, so adding, dropping or moving a draw changes what the same seed produces from there
 * on. Raster::At samples the finished sheet at positions between pixels.
 */
#include "scripts/scenegen/scenegen_clutter.h"

#include <algorithm>
#include <cmath>

namespace scenegen {
namespace {

// Both ends are included: UniformInt(_rng, 2, 4) gives 2, 3 or 4. _lo must not exceed _hi.
int UniformInt(std::mt19937 &_rng, int _lo, int _hi) { return std::uniform_int_distribution<int>(_lo, _hi)(_rng); }

double Uniform(std::mt19937 &_rng, double _lo, double _hi) {
    return std::uniform_real_distribution<double>(_lo, _hi)(_rng);
}

// Paints the axis-aligned rectangle [x0, x1) x [y0, y1) (clipped to the raster) with value _v.
void Fill(Raster &_r, double _x0, double _y0, double _x1, double _y1, float _v) {
    // Edges are rounded to whole pixels, so rectangles that share an edge value meet without gap
    // or overlap. One thinner than a pixel can vanish: 2.6 to 3.4 rounds to 3 and 3 and paints
    // nothing. A rectangle outside the raster ends up with an empty range.
    const int x0 = std::max(0, int(std::lround(_x0))), x1 = std::min(_r.width, int(std::lround(_x1)));
    const int y0 = std::max(0, int(std::lround(_y0))), y1 = std::min(_r.height, int(std::lround(_y1)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) _r.pixels[size_t(y) * _r.width + x] = _v;
}

// A glyph: 5 x 7 cells made of a few strokes of a segment display, so that lines of them look
// like print without being any real alphabet.
using Glyph = std::vector<uint8_t>; // 35 cells, row-major

std::vector<Glyph> MakeGlyphs(std::mt19937 &_rng, int _s32Count) {
    // Segments as (x0, y0, x1, y1) on the 5 x 7 grid, drawn cell by cell.
    static const int aSeg[][4] = {{0, 0, 4, 0}, {0, 3, 4, 3}, {0, 6, 4, 6}, {0, 0, 0, 3}, {0, 3, 0, 6},
                                  {4, 0, 4, 3}, {4, 3, 4, 6}, {2, 0, 2, 6}, {0, 0, 4, 6}, {0, 6, 4, 0},
                                  {0, 2, 4, 2}, {1, 4, 3, 4}, {2, 3, 4, 6}, {0, 6, 2, 3}};
    std::vector<Glyph> glyphs;
    for (int g = 0; g < _s32Count; ++g) {
        Glyph glyph(35, 0);
        const int strokes = UniformInt(_rng, 2, 4);
        for (int s = 0; s < strokes; ++s) {
            // Segments are picked with replacement, so a glyph can show fewer strokes than were
            // drawn.
            const int *seg = aSeg[_rng() % (sizeof aSeg / sizeof aSeg[0])];
            // n is the longer extent of the segment, so that steps of i leave no hole. The
            // diagonal {0, 0, 4, 6} has n = 6, and i = 3 lands on cell (2, 3).
            const int n = std::max(std::abs(seg[2] - seg[0]), std::abs(seg[3] - seg[1]));
            for (int i = 0; i <= n; ++i) {
                const int x = seg[0] + (seg[2] - seg[0]) * i / std::max(1, n);
                const int y = seg[1] + (seg[3] - seg[1]) * i / std::max(1, n);
                glyph[size_t(y) * 5 + x] = 1;
            }
        }
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

// Writes lines of words into the box from (_x0, _y0) to (_x1, _y1); _dPx is the size of one
// glyph cell in raster pixels.
void WriteText(Raster &_r, const std::vector<Glyph> &_glyphs, double _x0, double _y0, double _x1, double _y1,
               double _dPx, float _ink, std::mt19937 &_rng) {
    // A glyph is 5 cells wide and 7 high; the advance leaves one blank column after it and the
    // line pitch 2.5 blank rows below it.
    const double advance = 6 * _dPx, line = 9.5 * _dPx;
    for (double y = _y0; y + 7 * _dPx <= _y1; y += line) {
        double x = _x0;
        while (x + advance <= _x1) {
            const int word = UniformInt(_rng, 1, 9);
            // A word that would cross the right edge ends the line before any of it is drawn. This
            // keeps table text inside its column and gives running text a ragged margin.
            if (x + word * advance > _x1) break;
            for (int c = 0; c < word; ++c, x += advance) {
                // The glyph set must not be empty, because its size is the divisor here.
                const Glyph &g = _glyphs[_rng() % _glyphs.size()];
                for (int gy = 0; gy < 7; ++gy)
                    for (int gx = 0; gx < 5; ++gx)
                        if (g[size_t(gy) * 5 + gx])
                            Fill(_r, x + gx * _dPx, y + gy * _dPx, x + (gx + 1) * _dPx, y + (gy + 1) * _dPx, _ink);
            }
            x += advance * Uniform(_rng, 0.8, 1.6);
        }
        if (_rng() % 7 == 0) y += line; // a paragraph break
    }
}

void DrawPaper(Raster &_r, float _paper, std::mt19937 &_rng) {
    // A crease across the sheet and faint specks.
    const double a = Uniform(_rng, 0, 3.14159265358979), c = std::cos(a), s = std::sin(a);
    const double cx = _r.width * Uniform(_rng, 0.3, 0.7), cy = _r.height * Uniform(_rng, 0.3, 0.7);
    for (int y = 0; y < _r.height; ++y)
        for (int x = 0; x < _r.width; ++x) {
            // (c, s) is a unit normal, so d is the signed distance in pixels from the crease
            // through (cx, cy). The crease is a Gaussian valley with a sigma of 3 pixels (18 = 2 *
            // 3 * 3), up to 14 levels deep, and the sheet is 5 levels darker on its positive side.
            const double d = (x - cx) * c + (y - cy) * s;
            _r.pixels[size_t(y) * _r.width + x] = _paper - float(14 * std::exp(-d * d / 18.0)) + (d > 0 ? -5.0f : 0.0f);
        }
    // One speck per 4000 pixels: a 640 x 480 sheet gets 76, and one under 4000 pixels gets none.
    for (int i = 0; i < _r.width * _r.height / 4000; ++i) {
        const double x = Uniform(_rng, 0, _r.width), y = Uniform(_rng, 0, _r.height);
        Fill(_r, x, y, x + Uniform(_rng, 1, 3), y + Uniform(_rng, 1, 3), _paper - 60);
    }
}

void DrawText(Raster &_r, float _ink, std::mt19937 &_rng) {
    const std::vector<Glyph> glyphs = MakeGlyphs(_rng, 60);
    const double px = Uniform(_rng, 1.1, 2.4), margin = 12 * px;
    WriteText(_r, glyphs, margin, margin, _r.width - margin, _r.height - margin, px, _ink, _rng);
}

void DrawTable(Raster &_r, float _ink, std::mt19937 &_rng) {
    const std::vector<Glyph> glyphs = MakeGlyphs(_rng, 40);
    const double px = Uniform(_rng, 1.0, 2.0), margin = 10 * px;
    const double rule = Uniform(_rng, 1.0, 2.5);
    // At 14 cells or more a row has room for a line of text: the padding takes 4.5 cells and the
    // rule at most 2.5, which leaves the 7 that WriteText needs.
    const double rowH = 14 * px * Uniform(_rng, 1.0, 1.6);
    std::vector<double> cols = {margin};
    while (cols.back() < _r.width - margin - 30 * px) cols.push_back(cols.back() + Uniform(_rng, 24, 90) * px);
    // The last step can stop short of the right margin or pass it, so it is moved onto it. The
    // line before it lies more than 30 cells from the margin, which keeps the last column wide
    // enough for text.
    cols.back() = _r.width - margin;
    for (double y = margin; y + rowH <= _r.height - margin; y += rowH) {
        Fill(_r, margin, y, _r.width - margin, y + rule, _ink);
        for (size_t c = 0; c + 1 < cols.size(); ++c)
            WriteText(_r, glyphs, cols[c] + 3 * px, y + rule + 2.5 * px, cols[c + 1] - 3 * px, y + rowH - 2 * px, px,
                      _ink, _rng);
    }
    // Whole rows only, to match the loop above: height 480, margin 15 and row height 28 give 16
    // rows and a closing rule at 463.
    const double bottom = margin + std::floor((_r.height - 2 * margin) / rowH) * rowH;
    Fill(_r, margin, bottom, _r.width - margin, bottom + rule, _ink);
    for (double x : cols) Fill(_r, x, margin, x + rule, bottom + rule, _ink);
}

// Patches of parallel bars: regular ones (ruled tape, corrugation) and ones of random widths
// (fences, blinds, the edge of a stack of sheets).
void DrawStripes(Raster &_r, float _ink, std::mt19937 &_rng) {
    const int patches = UniformInt(_rng, 2, 5);
    for (int p = 0; p < patches; ++p) {
        const double w = Uniform(_rng, 0.3, 0.9) * _r.width, h = Uniform(_rng, 0.15, 0.5) * _r.height;
        const double x0 = Uniform(_rng, 0, _r.width - w), y0 = Uniform(_rng, 0, _r.height - h);
        const bool bRegular = _rng() % 2 == 0;
        const double bar = Uniform(_rng, 1.2, 6), gap = Uniform(_rng, 1.2, 6);
        for (double x = x0; x < x0 + w;) {
            // A regular patch repeats one bar and one gap; an irregular one draws both anew each
            // time. Neither is ever below 1, so x always moves on and the loop ends.
            const double b = bRegular ? bar : Uniform(_rng, 1.0, 7.0);
            Fill(_r, x, y0, x + b, y0 + h, _ink);
            x += b + (bRegular ? gap : Uniform(_rng, 1.0, 7.0));
        }
    }
}

// Blocks of random dark and light modules with no finder pattern.
void DrawGrid(Raster &_r, float _ink, std::mt19937 &_rng) {
    const int blocks = UniformInt(_rng, 2, 6);
    for (int b = 0; b < blocks; ++b) {
        // Modules need not be whole pixels; Fill rounds their edges. With m = 1.5 and a start at 0
        // the edges fall on 0, 2, 3 and 5, so widths alternate between 2 and 1.
        const double m = Uniform(_rng, 1.5, 5.0);
        const int nx = UniformInt(_rng, 12, 48), ny = UniformInt(_rng, 12, 48);
        // The lower bound of 1 keeps the range valid when a block is larger than the sheet: 48
        // modules of 5 pixels on a 200 pixel sheet would give -40. Fill then cuts off what sticks
        // out.
        const double x0 = Uniform(_rng, 0, std::max(1.0, _r.width - nx * m));
        const double y0 = Uniform(_rng, 0, std::max(1.0, _r.height - ny * m));
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                if (_rng() % 2) Fill(_r, x0 + x * m, y0 + y * m, x0 + (x + 1) * m, y0 + (y + 1) * m, _ink);
    }
}

} // namespace

// Pixel centres lie at half coordinates: At(0.5, 0.5) is the first pixel itself and At(1.0, 0.5)
// the mean of the first two in the row. The raster must not be empty.
float Raster::At(double _x, double _y) const {
    const double fx = std::clamp(_x - 0.5, 0.0, width - 1.0), fy = std::clamp(_y - 0.5, 0.0, height - 1.0);
    const int ix = int(fx), iy = int(fy);
    const double tx = fx - ix, ty = fy - iy;
    // On the last column or row the neighbour is the pixel itself, so nothing past the end is
    // read.
    const int ix1 = std::min(ix + 1, width - 1), iy1 = std::min(iy + 1, height - 1);
    const float *row0 = &pixels[size_t(iy) * width], *row1 = &pixels[size_t(iy1) * width];
    return float((row0[ix] * (1 - tx) + row0[ix1] * tx) * (1 - ty) + (row1[ix] * (1 - tx) + row1[ix1] * tx) * ty);
}

Raster MakeClutterSheet(Clutter _enKind, int _s32Width, int _s32Height, std::mt19937 &_rng) {
    Raster r;
    // The result can be larger than asked for, so callers must use the raster's own width and
    // height.
    r.width = std::max(8, _s32Width), r.height = std::max(8, _s32Height);
    // Both greys are drawn for every kind, even where ink goes unused. The ranges keep ink at
    // least 125 levels darker than paper.
    const float paper = float(Uniform(_rng, 195, 240)), ink = float(Uniform(_rng, 20, 70));
    r.pixels.assign(size_t(r.width) * r.height, paper);
    switch (_enKind) {
    case Clutter::kPaper: DrawPaper(r, paper, _rng); break;
    case Clutter::kText: DrawText(r, ink, _rng); break;
    case Clutter::kTable: DrawTable(r, ink, _rng); break;
    case Clutter::kStripes: DrawStripes(r, ink, _rng); break;
    case Clutter::kGrid: DrawGrid(r, ink, _rng); break;
    }
    return r;
}

} // namespace scenegen
