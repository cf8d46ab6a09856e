/*
 * Turns a set of options into a picture of barcode labels and the ground truth that belongs to it.
 * MakeScene encodes the symbols, finds each a quad in the frame, draws background, sheets and
 * labels into one float image with a label mask, and hands both to ApplyCamera. A single generator
 * seeded there is passed by reference through these steps, so adding, dropping or reordering a
 * draw changes what follows it. Geometry rests on four corner pairs per label: they give a
 * Homography to the frame, whose inverse serves drawing and which itself yields the reported
 * corners. Preset fills in options beforehand, and the last functions write results out as JPEG,
 * PGM or text.
 */
#include "scripts/scenegen/scenegen.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

#include "scripts/scenegen/scenegen_clutter.h"
#include "scripts/scenegen/scenegen_effects.h"
#include "scripts/scenegen/scenegen_symbols.h"

namespace scenegen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A plane projective map, row-major 3 x 3 with h[8] = 1.
struct Homography {
    double h[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Point Apply(double _x, double _y) const {
        // The divisor changes across the plane, which gives the perspective; it must not be 0 at a
        // point that is asked for. With the default identity map it is 1.
        const double w = h[6] * _x + h[7] * _y + h[8];
        return {(h[0] * _x + h[1] * _y + h[2]) / w, (h[3] * _x + h[4] * _y + h[5]) / w};
    }
};

// Solves the 8 x 8 system that maps src[i] to dst[i] (Gaussian elimination, partial pivoting).
Homography FromQuads(const std::array<Point, 4> &_src, const std::array<Point, 4> &_dst) {
    // Each corner pair gives two rows. From u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1),
    // multiplying out leaves h0 x + h1 y + h2 - u x h6 - u y h7 = u, which is linear in the eight
    // unknowns; column 8 holds the right-hand side.
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = _src[i].x, y = _src[i].y, u = _dst[i].x, v = _dst[i].y;
        double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::copy(r0, r0 + 9, a[2 * i]);
        std::copy(r1, r1 + 9, a[2 * i + 1]);
    }
    for (int c = 0; c < 8; ++c) {
        int p = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        // The swap is needed even for plain input: a clutter sheet has its first source corner at
        // (0, 0), so row 0 starts with 0 and dividing by it would fail. The row with the largest
        // entry takes its place.
        std::swap(a[c], a[p]);
        // Clears the column above the pivot as well as below it, so no back substitution is needed
        // and one division per unknown ends the solution.
        for (int r = 0; r < 8; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
        }
    }
    Homography H;
    for (int i = 0; i < 8; ++i) H.h[i] = a[i][8] / a[i][i];
    H.h[8] = 1;
    return H;
}

// Builds the adjugate and scales it so that h[8] is 1 again. The determinant is not needed,
// because a projective map stays the same when all nine entries are multiplied by one factor.
// Needs a map whose inv[8], m[0] * m[4] - m[1] * m[3], is not 0.
Homography Inverse(const Homography &_H) {
    const double *m = _H.h;
    double inv[9] = {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                     m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                     m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    Homography R;
    for (int i = 0; i < 9; ++i) R.h[i] = inv[i] / inv[8];
    return R;
}

// Separating-axis test of two convex quads.
bool QuadsOverlap(const std::array<Point, 4> &_a, const std::array<Point, 4> &_b) {
    for (const auto *q : {&_a, &_b}) {
        for (int i = 0; i < 4; ++i) {
            const Point &p0 = (*q)[i], &p1 = (*q)[(i + 1) % 4];
            // The normal is left unscaled: both ranges stretch by the same factor, so their order
            // does not change.
            const double nx = p1.y - p0.y, ny = p0.x - p1.x;
            double minA = 1e300, maxA = -1e300, minB = 1e300, maxB = -1e300;
            for (const Point &p : _a) { const double d = nx * p.x + ny * p.y; minA = std::min(minA, d); maxA = std::max(maxA, d); }
            for (const Point &p : _b) { const double d = nx * p.x + ny * p.y; minB = std::min(minB, d); maxB = std::max(maxB, d); }
            if (maxA < minB || maxB < minA) return false;
        }
    }
    return true;
}

// Moves each corner away from the mean of the corners by _dPixels along its own diagonal. The
// sides therefore move by less: for a square and 3 pixels, by about 2.1. No corner may lie on the
// mean, as len would be 0.
std::array<Point, 4> Grown(const std::array<Point, 4> &_q, double _dPixels) {
    Point c{(_q[0].x + _q[1].x + _q[2].x + _q[3].x) / 4, (_q[0].y + _q[1].y + _q[2].y + _q[3].y) / 4};
    std::array<Point, 4> r;
    for (int i = 0; i < 4; ++i) {
        const double dx = _q[i].x - c.x, dy = _q[i].y - c.y, len = std::hypot(dx, dy);
        r[i] = {_q[i].x + dx / len * _dPixels, _q[i].y + dy / len * _dPixels};
    }
    return r;
}

// The distribution is made anew for each call, so no state but _rng's carries over. _lo must not
// exceed _hi.
double Uniform(std::mt19937 &_rng, double _lo, double _hi) {
    return std::uniform_real_distribution<double>(_lo, _hi)(_rng);
}

struct Placement {
    SymbolBitmap bitmap;
    Homography toFrame;            // module coordinates -> frame pixels
    std::array<Point, 4> label;    // the white label around symbol and quiet zone
    uint8_t ink = 30, paper = 225;
    Symbology symbology = Symbology::kQrCode;
    // A 0 here tells MakeScene to measure the size from the drawn top edge instead.
    double moduleSize = 0;         // drawn size at the centre (surface tilt only)
    double tiltDeg = 0;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
Vec3 operator+(const Vec3 &_a, const Vec3 &_b) { return {_a.x + _b.x, _a.y + _b.y, _a.z + _b.z}; }
Vec3 operator*(const Vec3 &_a, double _k) { return {_a.x * _k, _a.y * _k, _a.z * _k}; }

// Rotates _v about the unit axis _a by _t radians (Rodrigues).
Vec3 Rotate(const Vec3 &_v, const Vec3 &_a, double _t) {
    // The part of _v along the axis, d, is kept whole while the rest turns. Example: {1, 0, 0}
    // about {0, 1, 0} by 30 degrees gives {0.87, 0, -0.5}, so the right end of a label comes
    // nearer to the camera.
    const double c = std::cos(_t), s = std::sin(_t), d = _a.x * _v.x + _a.y * _v.y + _a.z * _v.z;
    const Vec3 cross{_a.y * _v.z - _a.z * _v.y, _a.z * _v.x - _a.x * _v.z, _a.x * _v.y - _a.y * _v.x};
    return _v * c + cross * s + _a * (d * (1 - c));
}

// Where a label goes: its corners in source units (_src, module or sheet pixels) and in the frame.
struct Quad {
    // Corner i of src belongs to corner i of dst. Both run top-left, top-right, bottom-right,
    // bottom-left as the label reads, and FromQuads relies on that pairing.
    std::array<Point, 4> src, dst;
    double tiltDeg = 0;
};

// The mild keystone: one end a little taller than the other, growing with the label's share of
// the frame as perspective does, and small corner moves relative to the label's short side, so
// that bars stay nearly square to the axis.
Quad Keystone(const SceneOptions &_o, std::mt19937 &_rng, double _w, double _h, double _mx, double _my, double _s,
              double _deg) {
    const double lw = (_w + 2 * _mx) * _s, lh = (_h + 2 * _my) * _s;
    // Half the diagonal is the reach of the label at any rotation, so a centre this far from the
    // border keeps it inside before the perspective is added.
    const double half = std::hypot(lw, lh) / 2 + 2;
    // The inner min and max keep the range in order when the label is too large. With width 640, a
    // half of 100 gives [100, 540], while a half of 400 gives 320 for both ends, and FitsFrame
    // then decides.
    const double cx = Uniform(_rng, std::min(half, _o.width / 2.0), std::max(_o.width - half, _o.width / 2.0));
    const double cy = Uniform(_rng, std::min(half, _o.height / 2.0), std::max(_o.height - half, _o.height / 2.0));
    const double a = _deg * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    Quad q;
    q.src = {Point{-_mx, -_my}, Point{_w + _mx, -_my}, Point{_w + _mx, _h + _my}, Point{-_mx, _h + _my}};
    // A label whose long side is half the frame's long side or more gets the full effect. At 160
    // pixels in a 640 pixel frame the share is 0.5, so a maxTilt of 0.06 gives a keystone of at
    // most 0.03 either way.
    const double share = std::min(1.0, 2 * std::max(lw, lh) / std::max(_o.width, _o.height));
    const double keystone = _o.maxTilt * share * Uniform(_rng, -1, 1), jitter = 0.5 * _o.maxTilt * std::min(lw, lh);
    for (int i = 0; i < 4; ++i) {
        const double x = (q.src[i].x - _w / 2.0) * _s;
        // Only y is scaled, up at one end and down at the other: a keystone of 0.03 makes the
        // right end 1.03 and the left end 0.97 of the plain height.
        const double y = (q.src[i].y - _h / 2.0) * _s * (1 + keystone * (x > 0 ? 1 : -1));
        const double tx = jitter * Uniform(_rng, -1, 1), ty = jitter * Uniform(_rng, -1, 1);
        // Frame y points down, so the signs are those of a counter-clockwise turn on screen: at 90
        // degrees the point (1, 0) lands above the centre.
        q.dst[i] = {cx + (x + tx) * ca + (y + ty) * sa, cy - (x + tx) * sa + (y + ty) * ca};
    }
    return q;
}

// The surface tilt: the label's centre lands at a point drawn in the frame, its plane is tilted
// from facing the camera, and the pinhole projection of the lens maps it into the frame. The
// scale makes the size of one source unit at the centre _s pixels (along x, or the smaller of
// both axes when _bMinAxis). Returns false when a corner would lie behind or too near the lens.
bool SurfaceTilt(const SceneOptions &_o, std::mt19937 &_rng, double _w, double _h, double _mx, double _my,
                 double _s, double _deg, bool _bMinAxis, Quad &_q) {
    const double lw = (_w + 2 * _mx) * _s, lh = (_h + 2 * _my) * _s;
    const double half = std::hypot(lw, lh) / 2 + 2;
    const double cx = Uniform(_rng, std::min(half, _o.width / 2.0), std::max(_o.width - half, _o.width / 2.0));
    const double cy = Uniform(_rng, std::min(half, _o.height / 2.0), std::max(_o.height - half, _o.height / 2.0));
    // The axis lies in the image plane, so its angle sets which side of the label leans towards
    // the lens and the tilt sets how far.
    const double tilt = Uniform(_rng, 0, _o.maxSurfaceTiltDeg), axisAngle = Uniform(_rng, 0, 2 * kPi);
    // Focal length in pixels, from half the width and half the field of view: 1920 pixels at 90
    // degrees give 960 / tan(45) = 960. The clamp keeps the tangent finite and above 0.
    const double f = _o.width / 2.0 / std::tan(std::clamp(_o.fieldOfViewDeg, 10.0, 150.0) * kPi / 360);
    // Camera space: x right, y down, z along the optical axis; the centre point at depth f.
    const Vec3 p0{cx - _o.width / 2.0, cy - _o.height / 2.0, f};
    const Vec3 axis{std::cos(axisAngle), std::sin(axisAngle), 0};
    const Vec3 e1 = Rotate({1, 0, 0}, axis, tilt * kPi / 180), e2 = Rotate({0, 1, 0}, axis, tilt * kPi / 180);
    const double a = _deg * kPi / 180, ca = std::cos(a), sa = std::sin(a);
    const Vec3 ux = e1 * ca + e2 * -sa, uy = e1 * sa + e2 * ca; // the symbol's x and y axes
    // Pixels per unit of a direction at the centre: the derivative of the projection.
    auto length = [&](const Vec3 &_v) {
        // This is the quotient rule applied to x / z and y / z. For a label that faces the camera,
        // _v = {1, 0, 0} gives 1, so k is then simply _s.
        return f / (p0.z * p0.z) * std::hypot(_v.x * p0.z - p0.x * _v.z, _v.y * p0.z - p0.y * _v.z);
    };
    // Makes up for foreshortening. At the frame's centre, an axis leaning 40 degrees away shows at
    // cos(40) = 0.77 of its length, so a size of 2 needs k = 2.61. The label can thus come out
    // larger than lw by lh, and the callers must still test it against the frame.
    const double k = _s / (_bMinAxis ? std::min(length(ux), length(uy))
                                     : length(ux));
    _q.src = {Point{-_mx, -_my}, Point{_w + _mx, -_my}, Point{_w + _mx, _h + _my}, Point{-_mx, _h + _my}};
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = p0 + ux * (k * (_q.src[i].x - _w / 2.0)) + uy * (k * (_q.src[i].y - _h / 2.0));
        // Close to the lens the division by z blows the label up, and behind it the picture would
        // flip. On false _q.dst may be partly filled, so callers must drop it and draw again.
        if (p.z < 0.3 * f) return false;
        _q.dst[i] = {f * p.x / p.z + _o.width / 2.0, f * p.y / p.z + _o.height / 2.0};
    }
    _q.tiltDeg = tilt;
    return true;
}

// Four corners are enough, since label and frame are both convex. The margin of 2 pixels allows x
// from 2 to 637 in a frame 640 wide.
bool FitsFrame(const SceneOptions &_o, const std::array<Point, 4> &_q) {
    for (const Point &p : _q)
        if (p.x < 2 || p.y < 2 || p.x > _o.width - 3 || p.y > _o.height - 3) return false;
    return true;
}

// Only the new label is grown, which keeps a small gap between neighbours. An empty list counts as
// clear.
bool ClearOf(const std::array<Point, 4> &_q, const std::vector<Placement> &_placed) {
    for (const Placement &p : _placed)
        if (QuadsOverlap(Grown(_q, 3), p.label)) return false;
    return true;
}

// Tries to place the symbol: scale, rotation and tilt drawn from the seed, the label inside the
// frame and clear of every placed label. Returns false when no free place was found.
bool Place(const SceneOptions &_o, const CodeSpec &_spec, SymbolBitmap &&_bitmap, std::mt19937 &_rng,
           std::vector<Placement> &_placed) {
    const bool bLinear = IsLinear(_spec.symbology);
    for (int attempt = 0; attempt < 3000; ++attempt) {
        // A crowded frame: after many misses, try a little smaller (down to 90 %).
        const double shrink = _spec.moduleSize > 0 ? 1.0 : std::max(0.9, 1.0 - 0.02 * (attempt / 500));
        const double s = shrink * (_spec.moduleSize > 0 ? _spec.moduleSize
                                   : bLinear ? Uniform(_rng, _o.minModule1D, _o.maxModule1D)
                                             : Uniform(_rng, _o.minModule2D, _o.maxModule2D));
        const double deg = _spec.fixedAngle ? _spec.angleDeg : Uniform(_rng, -_o.maxAngleDeg, _o.maxAngleDeg);
        // Two more modules of white around the quiet zone, so that the label's edge stays clear of
        // it.
        const double mx = _bitmap.quietX + 2, my = _bitmap.quietY + 2;
        Quad q;
        if (_o.maxSurfaceTiltDeg > 0) {
            if (!SurfaceTilt(_o, _rng, _bitmap.width, _bitmap.height, mx, my, s, deg, !bLinear, q)) continue;
        } else {
            q = Keystone(_o, _rng, _bitmap.width, _bitmap.height, mx, my, s, deg);
        }
        if (!FitsFrame(_o, q.dst) || !ClearOf(q.dst, _placed)) continue;
        Placement stP;
        // Moved only after every test has passed, because failed attempts still need the bitmap's
        // size for the next try.
        stP.bitmap = std::move(_bitmap);
        stP.toFrame = FromQuads(q.src, q.dst);
        stP.label = q.dst;
        stP.symbology = _spec.symbology;
        // Ink falls in 15 to 54 and paper in 200 to 244, so the two are at least 146 grey levels
        // apart before the camera effects.
        stP.ink = static_cast<uint8_t>(15 + _rng() % 40);
        stP.paper = static_cast<uint8_t>(200 + _rng() % 45);
        if (_o.maxSurfaceTiltDeg > 0) stP.moduleSize = s, stP.tiltDeg = q.tiltDeg;
        _placed.push_back(std::move(stP));
        return true;
    }
    return false;
}

bool InsideQuad(const std::array<Point, 4> &_q, double _x, double _y);

// Whether the convex quad _q holds every corner of _inner.
bool Holds(const std::array<Point, 4> &_q, const std::array<Point, 4> &_inner) {
    for (const Point &p : _inner)
        if (!InsideQuad(_q, p.x, p.y)) return false;
    return true;
}

// A code-free sheet as placed: its picture and where it goes.
struct Sheet {
    Raster raster;
    Homography toFrame;            // raster pixels -> frame pixels
    std::array<Point, 4> outline;
};

// Places code-free sheets of the kinds asked where they overlap no code's label.
std::vector<Sheet> PlaceClutter(const SceneOptions &_o, std::mt19937 &_rng, const std::vector<Placement> &_codes) {
    static const std::vector<Clutter> kAll = {Clutter::kPaper, Clutter::kText, Clutter::kTable, Clutter::kStripes,
                                              Clutter::kGrid};
    const std::vector<Clutter> &kinds = _o.clutter.empty() ? kAll : _o.clutter;
    std::vector<Sheet> sheets;
    const double side = std::min(_o.width, _o.height);
    for (int i = 0; i < _o.clutterCount; ++i) {
        // The kind depends on the index, not on how many sheets found a place, so a sheet that is
        // left out does not shift the kinds after it. With all five kinds, sheet 6 is text.
        const Clutter kind = kinds[size_t(i) % kinds.size()];
        for (int attempt = 0; attempt < 400; ++attempt) {
            // Large sheets first; after many misses smaller ones.
            const double shrink = std::max(0.35, 1.0 - attempt / 160.0);
            const int w = int(side * shrink * Uniform(_rng, 0.3, 0.75)), h = int(side * shrink * Uniform(_rng, 0.25, 0.6));
            const double s = Uniform(_rng, 0.85, 1.2), deg = Uniform(_rng, -_o.maxAngleDeg, _o.maxAngleDeg);
            Quad q;
            if (_o.maxSurfaceTiltDeg > 0) {
                if (!SurfaceTilt(_o, _rng, w, h, 0, 0, s, deg, true, q)) continue;
            } else {
                q = Keystone(_o, _rng, w, h, 0, 0, s, deg);
            }
            if (!FitsFrame(_o, q.dst)) continue;
            // With clutterUnderCodes, sheet i must hold the whole label of code i modulo the
            // count; other labels are not tested. Six sheets and four codes put sheets 4 and 5
            // under codes 0 and 1 again. If no code was placed, the other branch is taken and
            // passes on the empty list.
            if (_o.clutterUnderCodes && !_codes.empty() ? !Holds(q.dst, _codes[size_t(i) % _codes.size()].label) : !ClearOf(q.dst, _codes))
                continue;
            Sheet stSheet;
            // Painted only once the place is settled, so that rejected attempts do not cost a
            // raster.
            stSheet.raster = MakeClutterSheet(kind, w, h, _rng);
            stSheet.toFrame = FromQuads(q.src, q.dst);
            stSheet.outline = q.dst;
            sheets.push_back(std::move(stSheet));
            break;
        }
    }
    return sheets;
}

// The cross product tells on which side of each edge the point lies; it is outside when both signs
// occur. This works for either winding of the corners, and a point exactly on an edge counts as
// inside.
bool InsideQuad(const std::array<Point, 4> &_q, double _x, double _y) {
    bool bPos = false, bNeg = false;
    for (int i = 0; i < 4; ++i) {
        const Point &a = _q[i], &b = _q[(i + 1) % 4];
        const double c = (b.x - a.x) * (_y - a.y) - (b.y - a.y) * (_x - a.x);
        (c > 0 ? bPos : bNeg) |= c != 0;
    }
    return !(bPos && bNeg);
}

// Draws what lies inside _outline with _n x _n samples per pixel: _fnValue gives the grey at a
// point of the source (module or raster) coordinates that _inv maps the frame to. Marks the
// pixels in _mask.
template <typename Value>
void RenderQuad(const std::array<Point, 4> &_outline, const Homography &_inv, int _n, Value _fnValue, int _w, int _h,
                std::vector<float> &_img, std::vector<uint8_t> &_mask) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Point &q : _outline) { x0 = std::min(x0, q.x); y0 = std::min(y0, q.y); x1 = std::max(x1, q.x); y1 = std::max(y1, q.y); }
    // The bounding box is cut to the frame, so the writes below stay within _img and _mask. The
    // extra row and column are harmless, as InsideQuad sorts their pixels out.
    for (int y = std::max(0, int(y0)); y <= std::min(_h - 1, int(y1) + 1); ++y) {
        for (int x = std::max(0, int(x0)); x <= std::min(_w - 1, int(x1) + 1); ++x) {
            // The pixel's centre alone decides whether it is covered, and a covered pixel is
            // replaced as a whole. The outline is therefore hard, while edges inside the label are
            // smoothed by the samples.
            if (!InsideQuad(_outline, x + 0.5, y + 0.5)) continue;
            float sum = 0;
            for (int k = 0; k < _n * _n; ++k) {
                // Spreads the samples evenly over the pixel, k % _n giving the column and k / _n
                // the row: offsets 0.25 and 0.75 for _n = 2.
                const Point m = _inv.Apply(x + (0.5 + k % _n) / _n, y + (0.5 + k / _n) / _n);
                sum += _fnValue(m.x, m.y);
            }
            _img[size_t(y) * _w + x] = sum / float(_n * _n);
            _mask[size_t(y) * _w + x] = 1;
        }
    }
}

// Draws the label and its symbol; marks label pixels in _mask.
void Render(const Placement &_p, int _s32Samples, int _w, int _h, std::vector<float> &_img,
            std::vector<uint8_t> &_mask) {
    const SymbolBitmap &b = _p.bitmap;
    const float paper = _p.paper, ink = _p.ink;
    RenderQuad(_p.label, Inverse(_p.toFrame), _s32Samples, [&](double _mx, double _my) {
        // Floor is needed before the cast. A plain cast turns -0.5 into 0 and would smear the
        // first row and column of modules into the quiet zone.
        const int mx = static_cast<int>(std::floor(_mx)), my = static_cast<int>(std::floor(_my));
        const bool bDark = mx >= 0 && my >= 0 && mx < b.width && my < b.height && b.modules[size_t(my) * b.width + mx];
        return bDark ? ink : paper;
    }, _w, _h, _img, _mask);
}

void Render(const Sheet &_s, int _w, int _h, std::vector<float> &_img, std::vector<uint8_t> &_mask) {
    RenderQuad(_s.outline, Inverse(_s.toFrame), 2, [&](double _x, double _y) { return _s.raster.At(_x, _y); }, _w, _h,
               _img, _mask);
}

} // namespace

const std::vector<Symbology> &AllSymbologies() {
    // The order matters beyond this list: MakeScene takes symbologies from it in turn and Preset
    // starts at an entry given by the seed, so a reorder changes existing scenes.
    static const std::vector<Symbology> v = {Symbology::kEan13,   Symbology::kEan8,          Symbology::kUpcA,
                                             Symbology::kUpcE,    Symbology::kQrCode,        Symbology::kDataMatrix,
                                             Symbology::kGs1DataMatrix, Symbology::kCode39, Symbology::kCode128,
                                             Symbology::kGs1_128};
    return v;
}

// ExpectedText writes these names into its lines, so changing one changes that file's format.
const char *SymbologyName(Symbology _enSym) {
    switch (_enSym) {
    case Symbology::kEan13: return "EAN-13";
    case Symbology::kEan8: return "EAN-8";
    case Symbology::kUpcA: return "UPC-A";
    case Symbology::kUpcE: return "UPC-E";
    case Symbology::kQrCode: return "QRCode";
    case Symbology::kDataMatrix: return "DataMatrix";
    case Symbology::kGs1DataMatrix: return "GS1-DataMatrix";
    case Symbology::kCode39: return "Code39";
    case Symbology::kCode128: return "Code128";
    case Symbology::kGs1_128: return "GS1-128";
    }
    return "?";
}

// Works by exclusion: a new two-dimensional symbology must be named here, or it gets the linear
// module range.
bool IsLinear(Symbology _enSym) {
    return _enSym != Symbology::kQrCode && _enSym != Symbology::kDataMatrix && _enSym != Symbology::kGs1DataMatrix;
}

Scene MakeScene(const SceneOptions &_o) {
    // The product is taken in 64 bits so that it cannot overflow an int before the test. 16384 x
    // 16384 is exactly the limit and still passes.
    if (_o.width < 16 || _o.height < 16 || static_cast<int64_t>(_o.width) * _o.height > (int64_t(1) << 28))
        throw std::invalid_argument("scene size out of range");
    std::mt19937 rng(_o.seed);
    std::vector<CodeSpec> specs = _o.codes;
    const std::vector<Symbology> &syms = _o.symbologies.empty() ? AllSymbologies() : _o.symbologies;
    for (int i = 0; i < _o.codeCount; ++i) {
        CodeSpec stSpec;
        stSpec.symbology = syms[i % syms.size()];
        specs.push_back(stSpec);
    }
    // Encode first, then place the largest labels first so that the small ones fill the gaps.
    std::vector<std::pair<size_t, SymbolBitmap>> bitmaps;
    for (size_t i = 0; i < specs.size(); ++i) {
        const CodeSpec &spec = specs[i];
        if (!spec.content.empty()) {
            bitmaps.emplace_back(i, EncodeSymbol(spec.symbology, spec.content));
            continue;
        }
        // Some random contents are not valid for their symbology (UPC-E zero suppression):
        // draw again.
        for (int attempt = 0;; ++attempt) {
            try {
                bitmaps.emplace_back(i, EncodeSymbol(spec.symbology, RandomContent(spec.symbology, rng)));
                break;
            } catch (const std::invalid_argument &) {
                if (attempt >= 50) throw;
            }
        }
    }
    // The real size is drawn later in Place, so the middle of the range stands in for it. With the
    // default 2D range that is 3.25: 21 x 21 modules with a quiet zone of 4 count as (29 *
    // 3.25)^2, about 8883 pixels.
    auto area = [&](const std::pair<size_t, SymbolBitmap> &_e) {
        const SymbolBitmap &b = _e.second;
        const double s = specs[_e.first].moduleSize > 0 ? specs[_e.first].moduleSize
                         : IsLinear(specs[_e.first].symbology) ? (_o.minModule1D + _o.maxModule1D) / 2
                                                               : (_o.minModule2D + _o.maxModule2D) / 2;
        return (b.width + 2.0 * b.quietX) * (b.height + 2.0 * b.quietY) * s * s;
    };
    // A stable sort keeps equal areas in the order of specs, so the outcome does not hang on the
    // library's sorting method. The codes of the scene come out in this order, not in the order
    // asked.
    std::stable_sort(bitmaps.begin(), bitmaps.end(), [&](const auto &_a, const auto &_b) { return area(_a) > area(_b); });
    std::vector<Placement> placed;
    // The result of Place is ignored on purpose of the loop going on: a symbol without a free
    // place is simply missing from placed, and so from the picture and the expected codes alike.
    for (auto &e : bitmaps) Place(_o, specs[e.first], std::move(e.second), rng, placed);

    Scene stScene;
    stScene.width = _o.width;
    stScene.height = _o.height;
    std::vector<float> img;
    MakeBackground(_o.width, _o.height, rng, img);
    // Sized from img, so the background must be made first.
    std::vector<uint8_t> mask(img.size(), 0);
    const std::vector<Sheet> sheets = _o.clutterCount > 0 ? PlaceClutter(_o, rng, placed) : std::vector<Sheet>();
    // Sheets go before labels because RenderQuad overwrites what is there; the other way round a
    // sheet under a code would hide it.
    for (const Sheet &sh : sheets) Render(sh, _o.width, _o.height, img, mask);
    for (const Placement &p : placed) Render(p, _o.maxSurfaceTiltDeg > 0 ? 3 : 2, _o.width, _o.height, img, mask);
    for (size_t i = 0; i < placed.size(); ++i) {
        const Placement &p = placed[i];
        PlacedCode stCode;
        stCode.symbology = p.symbology;
        stCode.data = p.bitmap.data;
        stCode.type = p.bitmap.type;
        stCode.aimCode = p.bitmap.aimCode;
        stCode.aimModifier = p.bitmap.aimModifier;
        const double w = p.bitmap.width, h = p.bitmap.height;
        stCode.corners = {p.toFrame.Apply(0, 0), p.toFrame.Apply(w, 0), p.toFrame.Apply(w, h), p.toFrame.Apply(0, h)};
        const Point &c0 = stCode.corners[0], &c1 = stCode.corners[1];
        // The minus turns the downward y axis round: if the top edge runs straight up the screen,
        // c1.y - c0.y is negative and the angle is +90.
        stCode.angleDeg = std::atan2(-(c1.y - c0.y), c1.x - c0.x) * 180 / kPi;
        // Without a surface tilt the length of the top edge is shared out over the modules: 190
        // pixels across 95 modules give 2.0.
        stCode.moduleSize = p.moduleSize > 0 ? p.moduleSize : std::hypot(c1.x - c0.x, c1.y - c0.y) / w;
        stCode.tiltDeg = p.tiltDeg;
        stScene.codes.push_back(stCode);
    }
    // Comes last, as it takes the finished image and mask; nothing before it sets the scene's
    // grey, bgr or jpeg.
    ApplyCamera(_o, rng, img, mask, stScene);
    return stScene;
}

const char *ClutterName(Clutter _enKind) {
    switch (_enKind) {
    case Clutter::kPaper: return "paper";
    case Clutter::kText: return "text";
    case Clutter::kTable: return "table";
    case Clutter::kStripes: return "stripes";
    case Clutter::kGrid: return "grid";
    }
    return "?";
}

namespace {

// The camera of a preset scene, drawn from its own generator so that the scene's stays as
// MakeScene uses it. _bHard: blur, noise and shadows of a poor camera in poor light.
void DrawCamera(SceneOptions &_o, bool _bHard) {
    // Reads the seed from _o, so Preset must set it before the call. The unsigned product simply
    // wraps for large seeds.
    std::mt19937 rng(_o.seed * 2654435761u + 97);
    _o.maxSurfaceTiltDeg = Uniform(rng, 25, 40);
    _o.fieldOfViewDeg = Uniform(rng, 70, 90);
    // Here and below each choice takes one draw in either branch, so hard and ordinary presets
    // stay in step through the sequence. An extra draw in one branch would shift the values after
    // it.
    _o.blurSigma = _bHard ? Uniform(rng, 0.9, 1.4) : Uniform(rng, 0.35, 0.7);
    _o.noiseSigma = _bHard ? Uniform(rng, 3, 5) : Uniform(rng, 1.5, 3);
    _o.shotNoise = _bHard ? Uniform(rng, 0.08, 0.16) : Uniform(rng, 0.03, 0.08);
    _o.lightFalloff = _bHard ? Uniform(rng, 0.3, 0.5) : Uniform(rng, 0.15, 0.35);
    // Gives 0 to 2 shadows, or 1 to 3 for a hard scene.
    _o.shadowCount = static_cast<int>(rng() % 3) + (_bHard ? 1 : 0);
    _o.shadowDepth = _bHard ? Uniform(rng, 0.35, 0.55) : Uniform(rng, 0.15, 0.3);
    _o.jpegQuality = static_cast<int>(_bHard ? 75 + rng() % 11 : 75 + rng() % 16);
    _o.colour = true;
}

} // namespace

SceneOptions Preset(std::string_view _szName, uint32_t _u32Seed) {
    SceneOptions o;
    o.seed = _u32Seed;
    static const std::pair<const char *, Clutter> kCodeFree[] = {{"paper", Clutter::kPaper},
                                                                 {"text", Clutter::kText},
                                                                 {"table", Clutter::kTable},
                                                                 {"stripes", Clutter::kStripes},
                                                                 {"grid", Clutter::kGrid}};
    bool bHard = false;
    if (_szName == "vga4") {
        o.width = 640, o.height = 480, o.codeCount = 4;
        o.minModule1D = 1.7, o.maxModule1D = 2.3; // long GS1-128 symbols must fit at any angle
        o.minModule2D = 2.4, o.maxModule2D = 3.5;
    } else if (_szName == "hd20") {
        o.width = 1920, o.height = 1080, o.codeCount = 20;
        o.minModule1D = 1.9, o.maxModule1D = 3.0, o.minModule2D = 2.4, o.maxModule2D = 4.0;
    } else if (_szName == "qsxga40") {
        o.width = 2592, o.height = 1944, o.codeCount = 40;
        o.minModule1D = 1.9, o.maxModule1D = 3.0, o.minModule2D = 2.4, o.maxModule2D = 4.0;
    } else if (_szName == "hard") {
        o.width = 1920, o.height = 1080, o.codeCount = 20;
        o.minModule1D = 1.3, o.maxModule1D = 2.0, o.minModule2D = 1.6, o.maxModule2D = 2.6;
        bHard = true;
    } else if (_szName == "docs") {
        // Six sheets for six codes: when all codes find a place, each gets one sheet of its own,
        // text and table in turn.
        o.width = 1920, o.height = 1080, o.codeCount = 6, o.clutterCount = 6, o.clutterUnderCodes = true;
        o.minModule2D = 1.8, o.maxModule2D = 2.6;
        o.clutter = {Clutter::kText, Clutter::kTable};
    } else if (_szName == "desk") {
        o.width = 1920, o.height = 1080, o.codeCount = 0, o.clutterCount = 8;
    } else {
        // The name is compared by its characters, as _szName is a string_view. Names that match
        // neither a branch above nor this table end in the exception.
        const auto *it = std::find_if(std::begin(kCodeFree), std::end(kCodeFree),
                                      [&](const auto &_e) { return _szName == _e.first; });
        if (it == std::end(kCodeFree)) throw std::invalid_argument("unknown preset");
        o.width = 1920, o.height = 1080, o.codeCount = 0, o.clutterCount = 6;
        o.clutter = {it->second};
    }
    DrawCamera(o, bHard);
    // Mixed symbologies, starting at a place given by the seed so small scenes differ; the
    // code-free desk starts its sheet kinds the same way.
    const std::vector<Symbology> &all = AllSymbologies();
    if (_szName == "docs")
        o.symbologies = {Symbology::kQrCode, Symbology::kDataMatrix, Symbology::kGs1DataMatrix};
    else
        for (size_t i = 0; i < all.size(); ++i) o.symbologies.push_back(all[(i + _u32Seed) % all.size()]);
    if (_szName == "desk")
        for (size_t i = 0; i < std::size(kCodeFree); ++i) o.clutter.push_back(kCodeFree[(i + _u32Seed) % std::size(kCodeFree)].second);
    return o;
}

// Kept apart from the branches in Preset, so a new preset has to be added in both places.
const std::vector<std::string> &PresetNames() {
    static const std::vector<std::string> v = {"vga4", "hd20", "qsxga40", "hard", "docs", "paper", "text",
                                               "table", "stripes", "grid", "desk"};
    return v;
}

std::vector<uint8_t> EncodeJpeg(const uint8_t *_pu8Pixels, int _s32Width, int _s32Height, int _s32Channels,
                                int _s32Quality) {
    // Lets the unique_ptr destroy the compressor on every way out of the function.
    struct TjDeleter {
        void operator()(void *_h) const noexcept { if (_h) tjDestroy(_h); }
    };
    std::vector<uint8_t> out;
    if (!_pu8Pixels || _s32Width <= 0 || _s32Height <= 0 || (_s32Channels != 1 && _s32Channels != 3)) return out;
    std::unique_ptr<void, TjDeleter> hJpeg{tjInitCompress()};
    if (!hJpeg) return out;
    // Null with size 0 makes TurboJPEG allocate the buffer itself, which must then be released
    // with tjFree.
    unsigned char *pJpeg = nullptr;
    unsigned long u32Size = 0;
    // The 0 after the width is the row pitch and means rows without padding.
    const int s32Ret = tjCompress2(hJpeg.get(), _pu8Pixels, _s32Width, 0, _s32Height,
                                   _s32Channels == 1 ? TJPF_GRAY : TJPF_BGR, &pJpeg, &u32Size,
                                   _s32Channels == 1 ? TJSAMP_GRAY : TJSAMP_420,
                                   std::clamp(_s32Quality, 1, 100), TJFLAG_ACCURATEDCT);
    // The bytes are copied before the buffer is released; if compression fails, out stays empty.
    if (s32Ret == 0) out.assign(pJpeg, pJpeg + u32Size);
    tjFree(pJpeg);
    return out;
}

bool WritePgm(const std::string &_strPath, const uint8_t *_pu8Grey, int _s32Width, int _s32Height) {
    std::FILE *pFile = std::fopen(_strPath.c_str(), "wb");
    if (!pFile) return false;
    const size_t n = static_cast<size_t>(_s32Width) * _s32Height;
    bool bOk = std::fprintf(pFile, "P5\n%d %d\n255\n", _s32Width, _s32Height) > 0 &&
               std::fwrite(_pu8Grey, 1, n, pFile) == n;
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts too, since buffered data may reach the disk only then.
    bOk = std::fclose(pFile) == 0 && bOk;
    return bOk;
}

std::string ExpectedText(const Scene &_stScene) {
    // Holds one short piece at a time; the data grows in out byte by byte, so its length is not
    // bound by this buffer.
    char sz[128];
    std::snprintf(sz, sizeof sz, "# %d %d %zu\n", _stScene.width, _stScene.height, _stScene.codes.size());
    std::string out = sz;
    for (const PlacedCode &c : _stScene.codes) {
        out += SymbologyName(c.symbology);
        std::snprintf(sz, sizeof sz, "\t%c\t]%c%c\t", c.type, c.aimCode, c.aimModifier);
        out += sz;
        // The unsigned type matters for bytes from 0x80 up: where char is signed, 0x81 would print
        // as ffffff81 instead of 81.
        for (unsigned char ch : c.data) {
            std::snprintf(sz, sizeof sz, "%02x", ch);
            out += sz;
        }
        for (int i = 0; i < 4; ++i) {
            // A tab precedes the first corner and a space each later one, so the four corners
            // together form a single tab-separated field.
            std::snprintf(sz, sizeof sz, "%c%.1f,%.1f", i ? ' ' : '\t', c.corners[i].x, c.corners[i].y);
            out += sz;
        }
        out += '\n';
    }
    return out;
}

} // namespace scenegen
