#include "decoderkit/kit_finders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace decoderkit {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kModules[] = {1.7, 2.1, 2.6}; // module sizes looked for, pixels
constexpr int kDirections = 16;        // rays from a candidate centre
constexpr int kTurns = 8;              // rotations of the square tried, over a quarter turn
constexpr double kMinRingShare = 0.08; // ring contrast, as a share of the crop's range
constexpr int kMinRays = 11;           // rays that must see core, light ring and dark ring
constexpr size_t kMaxCandidates = 24;  // darkest local minima scored
constexpr double kMaxLegRatio = 1.3;   // the two legs from the corner finder, longer to shorter
constexpr double kMaxSkew = 0.35;      // cosine of the angle between them, at most
constexpr size_t kMaxOutlines = 2;
constexpr size_t kMaxFinders = 12;
constexpr double kLightCircle = 2.3;   // modules from a finder's centre: in its light ring at any rotation     // best finders per module size paired into symbols
constexpr int kCoreBox = 2;            // half the side of the box averaged over a finder's core
constexpr int kCoreReach = 2;          // pixels within which a core's centre is the darkest

struct Finder {
    double x, y, module, score;
};

float At(const std::vector<float> &_f, int _w, int _h, double _x, double _y) {
    const double cx = std::clamp(_x, 0.0, _w - 1.001), cy = std::clamp(_y, 0.0, _h - 1.001);
    const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
    const double tx = cx - x0, ty = cy - y0;
    const float *r0 = &_f[static_cast<size_t>(y0) * _w + x0], *r1 = r0 + _w;
    return static_cast<float>((r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty);
}

// How well a finder of modules _m centred at (_x, _y) explains the grey levels: the light ring
// two modules out over the core and the dark ring three modules out, along rays stretched to
// the square's rings at its best rotation. 0 when too few rays see the rings.
double RingScore(const std::vector<float> &_f, int _w, int _h, double _x, double _y, double _m, double _dMinContrast) {
    // Each ray's direction, stretched to the square's rings at each rotation.
    struct Ray {
        double c, s;
    };
    static const std::vector<Ray> rays = [] {
        std::vector<Ray> v;
        for (int t = 0; t < kTurns; ++t)
            for (int k = 0; k < kDirections; ++k) {
                const double th = k * 2 * kPi / kDirections, a = th - t * (kPi / 2) / kTurns;
                const double stretch = 1 / std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a)));
                v.push_back({stretch * std::cos(th), stretch * std::sin(th)});
            }
        return v;
    }();
    const float core = At(_f, _w, _h, _x, _y);
    // First a test that needs no rotation: a circle of 2.3 modules lies in the light ring of a
    // square finder at any rotation.
    static const std::vector<Ray> circle = [] {
        std::vector<Ray> v;
        for (int k = 0; k < kDirections; ++k) v.push_back({std::cos(k * 2 * kPi / kDirections), std::sin(k * 2 * kPi / kDirections)});
        return v;
    }();
    int lighter = 0;
    for (const Ray &ray : circle)
        lighter += At(_f, _w, _h, _x + kLightCircle * _m * ray.c, _y + kLightCircle * _m * ray.s) > core + _dMinContrast;
    if (lighter < kMinRays) return 0;
    double best = 0;
    for (int t = 0; t < kTurns; ++t) {
        double sum = 0;
        int seen = 0;
        for (int k = 0; k < kDirections; ++k) {
            const double c = rays[t * kDirections + k].c * _m, s = rays[t * kDirections + k].s * _m;
            // The lightest of the light ring and the darkest of the dark ring a little in or out,
            // as the module size is known only roughly.
            float light = 0, dark = 255, apart = 0;
            for (double d : {-0.25, 0.0, 0.25}) {
                light = std::max(light, At(_f, _w, _h, _x + (2 + d) * c, _y + (2 + d) * s));
                dark = std::min(dark, At(_f, _w, _h, _x + (3 + d) * c, _y + (3 + d) * s));
                apart = std::max(apart, At(_f, _w, _h, _x + (4 + d) * c, _y + (4 + d) * s));
            }
            // The finder's own rings, and the light separator that sets it apart from the data.
            const double ring = std::min(light - std::max(core, dark), apart - dark);
            seen += ring > _dMinContrast;
            sum += light - 0.5 * (core + dark);
            // Stop once too many rays have missed the rings.
            if (k + 1 - seen > kDirections - kMinRays) break;
        }
        if (seen >= kMinRays) best = std::max(best, sum / kDirections);
    }
    return best;
}

// The crop's grey levels lightly smoothed (for the rings), smoothed over a finder's core (for
// its centre), and its range.
struct Prepared {
    int w = 0, h = 0;
    std::vector<float> f, core;
    float lo = 0, hi = 0;
    std::vector<std::pair<float, int>> minima; // grey level, index
    // The frame's [x0, x0 + w) x [y0, y0 + h), inside it.
    Prepared(const GreyView &_img, int _x0, int _y0, int _w, int _h) : w(_w), h(_h), f(static_cast<size_t>(_w) * _h), core(f.size()) {
        // The crop with its edge repeated one pixel out, so that the 3 x 3 smoothing needs no
        // clamping.
        const int pw = w + 2;
        std::vector<uint8_t> pad(static_cast<size_t>(pw) * (h + 2));
        for (int y = -1; y <= h; ++y) {
            const uint8_t *src = _img.p + static_cast<size_t>(_y0 + std::clamp(y, 0, h - 1)) * _img.stride + _x0;
            uint8_t *dst = &pad[static_cast<size_t>(y + 1) * pw];
            dst[0] = src[0];
            std::copy(src, src + w, dst + 1);
            dst[w + 1] = src[w - 1];
        }
        // Smoothed by 1 2 1 along each axis; the range from the histogram of the crop; the
        // running sums for the mean over a core.
        std::array<int, 256> hist{};
        std::vector<int32_t> sum(static_cast<size_t>(w + 1) * (h + 1), 0);
        for (int y = 0; y < h; ++y) {
            const uint8_t *r0 = &pad[static_cast<size_t>(y) * pw + 1], *r1 = r0 + pw, *r2 = r1 + pw;
            float *out = &f[static_cast<size_t>(y) * w];
            int32_t *srow = &sum[static_cast<size_t>(y + 1) * (w + 1)], *sprev = srow - (w + 1);
            int32_t run = 0;
            for (int x = 0; x < w; ++x) {
                const int v = r0[x - 1] + 2 * r0[x] + r0[x + 1] + 2 * (r1[x - 1] + 2 * r1[x] + r1[x + 1]) + r2[x - 1] + 2 * r2[x] + r2[x + 1];
                out[x] = v * (1.0f / 16);
                ++hist[r1[x]];
                run += r1[x];
                srow[x + 1] = sprev[x + 1] + run;
            }
        }
        const size_t n = f.size();
        size_t seen = 0;
        int i = 0;
        for (; i < 255 && (seen += hist[i]) < n / 20; ++i) {}
        lo = static_cast<float>(i);
        for (seen = 0, i = 255; i > 0 && (seen += hist[i]) < n / 20; --i) {}
        hi = static_cast<float>(i);
        const int b = kCoreBox;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int xa = std::max(0, x - b), xb = std::min(w, x + b + 1), ya = std::max(0, y - b), yb = std::min(h, y + b + 1);
                const int32_t s = sum[static_cast<size_t>(yb) * (w + 1) + xb] - sum[static_cast<size_t>(ya) * (w + 1) + xb] -
                                  sum[static_cast<size_t>(yb) * (w + 1) + xa] + sum[static_cast<size_t>(ya) * (w + 1) + xa];
                core[static_cast<size_t>(y) * w + x] = static_cast<float>(s) / ((xb - xa) * (yb - ya));
            }
        // Finder cores: points of the smoothed crop darker than mid grey and than every point
        // within kCoreReach pixels; the darkest first.
        const int r = kCoreReach;
        const float mid = 0.5f * (lo + hi);
        for (int y = r; y < h - r; ++y)
            for (int x = r; x < w - r; ++x) {
                const float v = core[static_cast<size_t>(y) * w + x];
                if (v >= mid) continue;
                bool bMin = true;
                for (int dy = -r; dy <= r && bMin; ++dy)
                    for (int dx = -r; dx <= r; ++dx)
                        if ((dx || dy) && core[static_cast<size_t>(y + dy) * w + x + dx] < v) {
                            bMin = false;
                            break;
                        }
                if (bMin) minima.emplace_back(v, y * w + x);
            }
        std::sort(minima.begin(), minima.end());
        if (minima.size() > kMaxCandidates) minima.resize(kMaxCandidates);
    }
};

std::vector<Finder> Finders(const Prepared &_p, double _m) {
    const int w = _p.w, h = _p.h;
    const double minContrast = kMinRingShare * (_p.hi - _p.lo);
    if (minContrast <= 0) return {};
    const std::vector<std::pair<float, int>> &minima = _p.minima;
    std::vector<Finder> out;
    for (const auto &[v, i] : minima) {
        const double x = i % w, y = i / w;
        const double score = RingScore(_p.f, w, h, x, y, _m, minContrast);
        if (score > 0) out.push_back({x, y, _m, score});
    }
    std::sort(out.begin(), out.end(), [](const Finder &_a, const Finder &_b) { return _a.score > _b.score; });
    if (out.size() > kMaxFinders) out.resize(kMaxFinders);
    return out;
}

} // namespace

std::array<double, 8> QrOutline::Quad(int _n) const {
    const double tlx = centres[0], tly = centres[1], ux = centres[2] - tlx, uy = centres[3] - tly, vx = centres[4] - tlx,
                 vy = centres[5] - tly;
    // Finder centres lie n - 7 modules apart.
    const double share = 3.5 / std::max(1, _n - 7);
    const double ex = share * ux, ey = share * uy, fx = share * vx, fy = share * vy;
    return {tlx - ex - fx,           tly - ey - fy,           tlx + ux + ex - fx,      tly + uy + ey - fy,
            tlx + ux + vx + ex + fx, tly + uy + vy + ey + fy, tlx + vx - ex + fx,      tly + vy - ey + fy};
}

std::vector<QrOutline> FindQrOutlines(const GreyView &_img, int _x0, int _y0, int _x1, int _y1) {
    std::vector<QrOutline> outlines;
    _x0 = std::max(0, _x0), _y0 = std::max(0, _y0), _x1 = std::min(_x1, _img.w), _y1 = std::min(_y1, _img.h);
    if (_x1 - _x0 < 24 || _y1 - _y0 < 24) return outlines;
    std::vector<std::pair<double, QrOutline>> found;
    const Prepared prepared(_img, _x0, _y0, _x1 - _x0, _y1 - _y0);
    for (double m : kModules) {
        const std::vector<Finder> fs = Finders(prepared, m);
        // The corner finder and its two neighbours: legs of about one length, about square.
        for (size_t a = 0; a < fs.size(); ++a)
            for (size_t b = 0; b < fs.size(); ++b)
                for (size_t c = b + 1; c < fs.size(); ++c) {
                    if (a == b || a == c) continue;
                    const double bx = fs[b].x - fs[a].x, by = fs[b].y - fs[a].y, cx = fs[c].x - fs[a].x, cy = fs[c].y - fs[a].y;
                    const double lb = std::hypot(bx, by), lc = std::hypot(cx, cy);
                    // From version 1 (14 modules between finder centres) up.
                    if (std::min(lb, lc) < 13 * m || std::max(lb, lc) > kMaxLegRatio * std::min(lb, lc)) continue;
                    if (std::fabs(bx * cx + by * cy) > kMaxSkew * lb * lc) continue;
                    // With rows down the frame, the top-right finder lies clockwise of the
                    // bottom-left one as seen from the corner.
                    const bool bFirst = bx * cy - by * cx > 0;
                    const Finder &tl = fs[a], &tr = bFirst ? fs[b] : fs[c], &bl = bFirst ? fs[c] : fs[b];
                    QrOutline o;
                    o.centres = {tl.x + _x0, tl.y + _y0, tr.x + _x0, tr.y + _y0, bl.x + _x0, bl.y + _y0};
                    o.module = m;
                    found.emplace_back(fs[a].score + fs[b].score + fs[c].score, o);
                }
    }
    std::sort(found.begin(), found.end(), [](const auto &l, const auto &r) { return l.first > r.first; });
    for (const auto &[score, o] : found) {
        if (outlines.size() >= kMaxOutlines) break;
        // One outline per symbol: skip those whose corner lies near one already taken.
        bool bNear = false;
        for (const QrOutline &t : outlines) bNear |= std::hypot(t.centres[0] - o.centres[0], t.centres[1] - o.centres[1]) < 8;
        if (!bNear) outlines.push_back(o);
    }
    return outlines;
}

} // namespace decoderkit
