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

} // namespace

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

    // One entry per physical code: same content at the same place is one code.
    std::vector<size_t> kept;
    for (size_t i : order) {
        bool bMerged = false;
        for (size_t k : kept) {
            if (!SameCode(_v[i], _v[k])) continue;
            const Shape &sk = shapes[k], &si = shapes[i];
            if (InsideGrown(sk.body, si.cx, si.cy, 0.25 * sk.len) || InsideGrown(si.body, sk.cx, sk.cy, 0.25 * si.len)) {
                _v[k].hits += _v[i].hits;
                _v[k].firm = _v[k].firm || _v[i].firm;
                if (si.area > sk.area) _v[k].quad = _v[i].quad, _v[k].outline = _v[i].outline, shapes[k] = si;
                bMerged = true;
                break;
            }
        }
        if (!bMerged) kept.push_back(i);
    }
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](size_t i) { return !_v[i].firm && _v[i].hits < 2; }),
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
            // longer, then the larger stays.
            const double li = shapes[i].len, lk = shapes[k].len;
            if (li < 0.75 * lk) bInside = true;
            else if (lk < 0.75 * li) continue;
            else if (_v[i].hits != _v[k].hits) bInside = bInside || _v[i].hits < _v[k].hits;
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
