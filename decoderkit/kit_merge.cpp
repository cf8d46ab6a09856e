#include "decoderkit/kit_merge.h"

#include <algorithm>
#include <cmath>

namespace decoderkit {
namespace {

struct Shape {
    double cx = 0, cy = 0, len = 0, area = 0;
    std::array<double, 8> body{};  // the outline, thin 1D reads widened across their line
};

double PolyArea(const std::array<double, 8> &_q) {
    double a = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        a += _q[2 * i] * _q[2 * j + 1] - _q[2 * j] * _q[2 * i + 1];
    }
    return std::fabs(a) / 2;
}

} // namespace

std::array<double, 8> Widened(const std::array<double, 8> &_q, double _dShare) {
    const double lx = (_q[0] + _q[6]) / 2, ly = (_q[1] + _q[7]) / 2;
    const double rx = (_q[2] + _q[4]) / 2, ry = (_q[3] + _q[5]) / 2;
    const double len = std::hypot(rx - lx, ry - ly);
    const double height = std::hypot((_q[6] + _q[4] - _q[0] - _q[2]) / 2, (_q[7] + _q[5] - _q[1] - _q[3]) / 2);
    if (len <= 0 || height >= std::min(4.0, _dShare * len)) return _q;
    const double nx = -(ry - ly) / len, ny = (rx - lx) / len, hh = std::min(_dShare * len, 60.0) / 2;
    return {lx - nx * hh, ly - ny * hh, rx - nx * hh, ry - ny * hh, rx + nx * hh, ry + ny * hh, lx + nx * hh, ly + ny * hh};
}

namespace {

Shape ShapeOf(const Candidate &_c) {
    Shape s;
    for (int i = 0; i < 4; ++i) s.cx += _c.quad[2 * i] / 4, s.cy += _c.quad[2 * i + 1] / 4;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        s.len = std::max(s.len, std::hypot(_c.quad[2 * j] - _c.quad[2 * i], _c.quad[2 * j + 1] - _c.quad[2 * i + 1]));
    }
    s.body = Widened(_c.outline, 0.15);
    s.area = PolyArea(s.body);
    return s;
}

bool SameCode(const Candidate &_a, const Candidate &_b) {
    return _a.format == _b.format && _a.bytes == _b.bytes && _a.symbologyId == _b.symbologyId;
}

// Modules from the first bar to the last of the EAN/UPC symbols; 0 for other formats.
int EanUpcModules(ZXing::BarcodeFormat _f) {
    switch (_f) {
    case ZXing::BarcodeFormat::EAN13:
    case ZXing::BarcodeFormat::UPCA: return 95;
    case ZXing::BarcodeFormat::EAN8: return 67;
    case ZXing::BarcodeFormat::UPCE: return 51;
    default: return 0;
    }
}

} // namespace

bool NeedsTwoLooks(const Candidate &_c) {
    const int modules = EanUpcModules(_c.format);
    if (modules == 0) return false;
    // The read's length along its scan line, start to end of the bars.
    const double len = std::max(std::hypot(_c.quad[2] - _c.quad[0], _c.quad[3] - _c.quad[1]),
                                std::hypot(_c.quad[4] - _c.quad[6], _c.quad[5] - _c.quad[7]));
    const double module = len / modules;
    const bool bShort = _c.format == ZXing::BarcodeFormat::UPCE || _c.format == ZXing::BarcodeFormat::EAN8;
    return module < (bShort ? kMinShortEanModule : kMinEanModule);
}

bool InsideGrown(const std::array<double, 8> &_q, double _x, double _y, double _dMargin) {
    // Signed distance to each edge of the convex quad, either winding.
    const double area2 = (_q[2] - _q[0]) * (_q[5] - _q[1]) - (_q[3] - _q[1]) * (_q[4] - _q[0]);
    const double sign = area2 < 0 ? -1 : 1;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const double ex = _q[2 * j] - _q[2 * i], ey = _q[2 * j + 1] - _q[2 * i + 1];
        const double len = std::hypot(ex, ey);
        if (len <= 0) continue;
        const double cross = sign * (ex * (_y - _q[2 * i + 1]) - ey * (_x - _q[2 * i])) / len;
        if (cross < -_dMargin) return false;
    }
    return true;
}

std::vector<Candidate> MergeCandidates(std::vector<Candidate> _v) {
    // Best reads first: read most often, then the largest outline.
    std::vector<Shape> shapes;
    for (const Candidate &c : _v) shapes.push_back(ShapeOf(c));
    std::vector<size_t> order(_v.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return _v[a].hits != _v[b].hits ? _v[a].hits > _v[b].hits : shapes[a].area > shapes[b].area;
    });

    // One entry per content: a code read by several pieces of work, wherever along its bars
    // each read it, is delivered once, with the largest outline of its reads.
    std::vector<size_t> kept;
    std::vector<bool> small(_v.size(), false);
    for (size_t i : order) {
        small[i] = NeedsTwoLooks(_v[i]);
        bool bMerged = false;
        for (size_t k : kept) {
            if (!SameCode(_v[i], _v[k])) continue;
            const Shape &si = shapes[i];
            _v[k].hits += _v[i].hits;
            _v[k].firm = _v[k].firm || _v[i].firm;
            _v[k].enlarged = _v[k].enlarged || _v[i].enlarged;
            small[k] = small[k] && small[i];
            if (si.area > shapes[k].area) _v[k].quad = _v[i].quad, _v[k].outline = _v[i].outline, shapes[k] = si;
            bMerged = true;
            break;
        }
        if (!bMerged) kept.push_back(i);
    }
    // A read that is not firm counts only when two pieces of work agree on it; an EAN/UPC read
    // too small to trust only when an enlarged look is one of them.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](size_t i) {
                                  return ((!_v[i].firm || small[i]) && _v[i].hits < 2) || (small[i] && !_v[i].enlarged);
                              }),
               kept.end());

    // Two different reads at one place (either centre on the other's outline, give or take a
    // little for misreads across a corner of a rotated code) are one code: a part of it read as
    // a code of its own (EAN-8 or UPC-E inside EAN-13 or UPC-A), or the code read once right and
    // once wrong.
    auto samePlace = [&](size_t a, size_t b) {
        const Shape &sa = shapes[a], &sb = shapes[b];
        return InsideGrown(sb.body, sa.cx, sa.cy, std::min(0.05 * sb.len, 15.0)) ||
               InsideGrown(sa.body, sb.cx, sb.cy, std::min(0.05 * sa.len, 15.0));
    };
    std::vector<Candidate> out;
    for (size_t i : kept) {
        bool bInside = false;
        for (size_t k : kept) {
            if (k == i || !samePlace(i, k)) continue;
            // Much shorter: a part of the other code. Else the one read more often, then the
            // longer, then the larger stays; but of two contents of one format that as many
            // pieces of work read, neither: one of them is a misread, and no read beats a wrong one.
            const double li = shapes[i].len, lk = shapes[k].len;
            if (li < 0.75 * lk) bInside = true;
            else if (lk < 0.75 * li) continue;
            else if (_v[i].hits != _v[k].hits) bInside = bInside || _v[i].hits < _v[k].hits;
            else if (_v[i].format == _v[k].format) bInside = true;
            else if (li != lk) bInside = bInside || li < lk;
            else bInside = bInside || shapes[i].area < shapes[k].area || (shapes[i].area == shapes[k].area && i > k);
        }
        if (!bInside) out.push_back(_v[i]);
    }
    std::sort(out.begin(), out.end(), [](const Candidate &a, const Candidate &b) {
        const double ay = (a.quad[1] + a.quad[3] + a.quad[5] + a.quad[7]) / 4;
        const double by = (b.quad[1] + b.quad[3] + b.quad[5] + b.quad[7]) / 4;
        if (ay != by) return ay < by;
        return a.quad[0] + a.quad[2] + a.quad[4] + a.quad[6] < b.quad[0] + b.quad[2] + b.quad[4] + b.quad[6];
    });
    return out;
}

} // namespace decoderkit
