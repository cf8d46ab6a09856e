#include "decoderkit/kit_finders.h"

#include <algorithm>
#include <cmath>

#include "decoderkit/kit_enhance.h"

namespace decoderkit {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kModules[] = {1.6, 1.9, 2.2, 2.5, 2.8}; // module sizes looked for, pixels
constexpr int kDirections = 16;        // rays from a candidate centre
constexpr int kTurns = 8;              // rotations of the square tried, over a quarter turn
constexpr double kMinRingShare = 0.08; // ring contrast, as a share of the crop's range
constexpr int kMinRays = 11;           // rays that must see core, light ring and dark ring
constexpr size_t kMaxCandidates = 48;  // darkest local minima scored per module size
constexpr double kMaxLegRatio = 1.3;   // the two legs from the corner finder, longer to shorter
constexpr double kMaxSkew = 0.35;      // cosine of the angle between them, at most
constexpr size_t kMaxOutlines = 3;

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
    const float core = At(_f, _w, _h, _x, _y);
    double best = 0;
    for (int t = 0; t < kTurns; ++t) {
        const double phi = t * (kPi / 2) / kTurns;
        double sum = 0;
        int rays = 0;
        for (int k = 0; k < kDirections; ++k) {
            const double th = k * 2 * kPi / kDirections, a = th - phi;
            const double stretch = 1 / std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a)));
            const double c = std::cos(th), s = std::sin(th);
            // The lightest of the light ring and the darkest of the dark ring a little in or out,
            // as the module size is known only roughly.
            float light = 0, dark = 255;
            for (double d : {-0.25, 0.0, 0.25}) {
                light = std::max(light, At(_f, _w, _h, _x + (2 + d) * _m * stretch * c, _y + (2 + d) * _m * stretch * s));
                dark = std::min(dark, At(_f, _w, _h, _x + (3 + d) * _m * stretch * c, _y + (3 + d) * _m * stretch * s));
            }
            const double ring = light - std::max(core, dark);
            rays += ring > _dMinContrast;
            sum += light - 0.5 * (core + dark);
        }
        if (rays >= kMinRays) best = std::max(best, sum / kDirections);
    }
    return best;
}

std::vector<Finder> Finders(const GreyImage &_crop, double _m) {
    const int w = _crop.w, h = _crop.h;
    const std::vector<float> f = Smoothed(_crop, 0.5);
    std::vector<float> sorted(f);
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 20, sorted.end());
    const float lo = sorted[sorted.size() / 20];
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 19 / 20, sorted.end());
    const float hi = sorted[sorted.size() * 19 / 20];
    const double minContrast = kMinRingShare * (hi - lo);
    if (minContrast <= 0) return {};
    // The core's centre is the darkest point within a module and a half.
    const std::vector<float> core = Smoothed(_crop, _m);
    const int r = std::max(1, static_cast<int>(std::lround(1.5 * _m)));
    const float mid = 0.5f * (lo + hi);
    std::vector<std::pair<float, int>> minima;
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
    std::vector<Finder> out;
    for (const auto &[v, i] : minima) {
        const double x = i % w, y = i / w;
        const double score = RingScore(f, w, h, x, y, _m, minContrast);
        if (score > 0) out.push_back({x, y, _m, score});
    }
    return out;
}

} // namespace

std::vector<std::array<double, 8>> FindQrOutlines(const GreyView &_img, int _x0, int _y0, int _x1, int _y1) {
    std::vector<std::array<double, 8>> outlines;
    GreyImage crop = EnlargeCubic(_img, _x0, _y0, _x1, _y1, 1.0);
    if (crop.w < 24 || crop.h < 24) return outlines;
    _x0 = std::max(0, _x0), _y0 = std::max(0, _y0);
    std::vector<std::pair<double, std::array<double, 8>>> found;
    for (double m : kModules) {
        const std::vector<Finder> fs = Finders(crop, m);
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
                    const double ux = (tr.x - tl.x), uy = (tr.y - tl.y), vx = (bl.x - tl.x), vy = (bl.y - tl.y);
                    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
                    // Finder centres lie 3.5 modules in from the symbol's outer edges.
                    const double ex = 3.5 * m * ux / lu, ey = 3.5 * m * uy / lu, fx = 3.5 * m * vx / lv, fy = 3.5 * m * vy / lv;
                    std::array<double, 8> q = {tl.x - ex - fx, tl.y - ey - fy, tr.x + ex - fx, tr.y + ey - fy,
                                               tr.x + vx + ex + fx, tr.y + vy + ey + fy, bl.x - ex + fx, bl.y - ey + fy};
                    for (int i = 0; i < 4; ++i) q[2 * i] += _x0, q[2 * i + 1] += _y0;
                    found.emplace_back(fs[a].score + fs[b].score + fs[c].score, q);
                }
    }
    std::sort(found.begin(), found.end(), [](const auto &l, const auto &r) { return l.first > r.first; });
    for (const auto &[score, q] : found) {
        if (outlines.size() >= kMaxOutlines) break;
        // One outline per symbol: skip those whose corner lies near one already taken.
        bool bNear = false;
        for (const auto &o : outlines) bNear |= std::hypot(o[0] - q[0], o[1] - q[1]) < 8;
        if (!bNear) outlines.push_back(q);
    }
    return outlines;
}

} // namespace decoderkit
