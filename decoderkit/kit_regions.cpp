#include "decoderkit/kit_regions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace decoderkit {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMinEnergy = 250.0f;     // mean squared gradient of a cell worth looking at
constexpr float kMinCoherence = 0.6f;    // one dominant direction: bars
constexpr float kMinAlternation = 0.55f; // edges of both signs: bars or modules, not one edge
// Radians bars may slant against a long field's axis: at the corners of a wide-angle frame the
// bars of a steeply tilted label lean 60 degrees and more from square.
constexpr float kMaxSlant = 1.25f;
constexpr float kMinSlant = 0.1f;       // less slant is taken as square
constexpr float kMaxAngleStep = 0.2f;    // radians between a bar field's cells and its seed

// Sums of one cell's gradients; integers, so that the row loops vectorise. A cell of up to
// 64 x 64 pixels cannot overflow them.
struct CellSums {
    int32_t jxx = 0, jyy = 0, jxy = 0, sx = 0, sy = 0, l1 = 0, n = 0, grey = 0;
    int lo = 255, hi = 0;
};

#ifdef __SSE2__
// The sum of the two 64-bit lanes of a sum of absolute differences.
int32_t Total(__m128i _v) { return _mm_cvtsi128_si32(_v) + _mm_cvtsi128_si32(_mm_srli_si128(_v, 8)); }
// The sum of four 32-bit lanes.
int32_t Total32(__m128i _v) {
    _v = _mm_add_epi32(_v, _mm_srli_si128(_v, 8));
    return _mm_cvtsi128_si32(_mm_add_epi32(_v, _mm_srli_si128(_v, 4)));
}
#endif

void SumRun(const uint8_t *_p, ptrdiff_t _stride, int _x0, int _x1, CellSums &_s) {
    int32_t jxx = 0, jyy = 0, jxy = 0, sx = 0, sy = 0, l1 = 0, grey = 0;
    int lo = _s.lo, hi = _s.hi;
    for (int x = _x0; x < _x1; ++x) {
        const int32_t gx = _p[x + 1] - _p[x - 1];
        const int32_t gy = _p[x + _stride] - _p[x - _stride];
        jxx += gx * gx, jyy += gy * gy, jxy += gx * gy;
        sx += gx, sy += gy, l1 += std::abs(gx) + std::abs(gy);
        grey += _p[x], lo = std::min<int>(lo, _p[x]), hi = std::max<int>(hi, _p[x]);
    }
    _s.jxx += jxx, _s.jyy += jyy, _s.jxy += jxy, _s.sx += sx, _s.sy += sy, _s.l1 += l1, _s.n += _x1 - _x0;
    _s.grey += grey, _s.lo = lo, _s.hi = hi;
}

#ifdef __SSE2__
// The sums of a whole cell of 16 columns, every other row from _y0 to _y1, in 16 lanes at once:
// the same integers as SumRun gives, gradient products by pairs of 16-bit lanes, absolute
// differences and plain sums by byte lanes.
void SumCell16(const uint8_t *_p, ptrdiff_t _stride, int _y0, int _y1, CellSums &_s) {
    const __m128i zero = _mm_setzero_si128();
    __m128i jxx = zero, jyy = zero, jxy = zero, l1 = zero, sr = zero, sl = zero, sd = zero, su = zero, sc = zero;
    __m128i lo = _mm_set1_epi8(-1), hi = zero;
    int n = 0;
    for (int y = _y0; y < _y1; y += 2) {
        const uint8_t *p = _p + y * _stride;
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - _stride));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + _stride));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i gx0 = _mm_sub_epi16(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(l, zero));
        const __m128i gx1 = _mm_sub_epi16(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(l, zero));
        const __m128i gy0 = _mm_sub_epi16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(u, zero));
        const __m128i gy1 = _mm_sub_epi16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(u, zero));
        jxx = _mm_add_epi32(jxx, _mm_add_epi32(_mm_madd_epi16(gx0, gx0), _mm_madd_epi16(gx1, gx1)));
        jyy = _mm_add_epi32(jyy, _mm_add_epi32(_mm_madd_epi16(gy0, gy0), _mm_madd_epi16(gy1, gy1)));
        jxy = _mm_add_epi32(jxy, _mm_add_epi32(_mm_madd_epi16(gx0, gy0), _mm_madd_epi16(gx1, gy1)));
        // Byte sums of 16 lanes, in two 64-bit halves: |gx| + |gy|, and the sums of r, l, d, u
        // and c, from which sx, sy and grey follow.
        const __m128i adx = _mm_or_si128(_mm_subs_epu8(r, l), _mm_subs_epu8(l, r));
        const __m128i ady = _mm_or_si128(_mm_subs_epu8(d, u), _mm_subs_epu8(u, d));
        l1 = _mm_add_epi64(l1, _mm_add_epi64(_mm_sad_epu8(adx, zero), _mm_sad_epu8(ady, zero)));
        sr = _mm_add_epi64(sr, _mm_sad_epu8(r, zero)), sl = _mm_add_epi64(sl, _mm_sad_epu8(l, zero));
        sd = _mm_add_epi64(sd, _mm_sad_epu8(d, zero)), su = _mm_add_epi64(su, _mm_sad_epu8(u, zero));
        sc = _mm_add_epi64(sc, _mm_sad_epu8(c, zero));
        lo = _mm_min_epu8(lo, c), hi = _mm_max_epu8(hi, c);
        n += 16;
    }
    _s.jxx += Total32(jxx), _s.jyy += Total32(jyy), _s.jxy += Total32(jxy), _s.l1 += Total(l1);
    _s.sx += Total(sr) - Total(sl), _s.sy += Total(sd) - Total(su), _s.grey += Total(sc), _s.n += n;
    alignas(16) uint8_t los[16], his[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(los), lo), _mm_store_si128(reinterpret_cast<__m128i *>(his), hi);
    for (int i = 0; i < 16; ++i) _s.lo = std::min<int>(_s.lo, los[i]), _s.hi = std::max<int>(_s.hi, his[i]);
}
#endif

// One row of cells: their sums over every other frame row (half the work, and still every
// direction and both signs of edges), then their kinds.
void ClassifyRow(const GreyView &_img, int _cy, CellMap &_map, std::vector<CellSums> &sums) {
    const int c = _map.cell;
    sums.assign(static_cast<size_t>(_map.cw), CellSums{});
    const int y0 = std::max(1, _cy * c), y1 = std::min(_img.h - 1, (_cy + 1) * c);
    for (int cx = 0; cx < _map.cw; ++cx) {
        const int x0 = std::max(1, cx * c), x1 = std::min(_img.w - 1, (cx + 1) * c);
#ifdef __SSE2__
        // A whole cell of 16 inside the frame: its loads of 16 bytes either side stay inside.
        if (x1 - x0 == 16 && x0 == cx * c && x1 + 1 <= _img.w) {
            SumCell16(_img.p + x0, _img.stride, y0, y1, sums[cx]);
            continue;
        }
#endif
        for (int y = y0; y < y1; y += 2) SumRun(_img.p + static_cast<size_t>(y) * _img.stride, _img.stride, x0, x1, sums[cx]);
    }
    for (int cx = 0; cx < _map.cw; ++cx) {
        const CellSums &s = sums[cx];
        const size_t i = static_cast<size_t>(_cy) * _map.cw + cx;
        _map.kind[i] = kCellFlat;
        if (s.n <= 0) continue;
        const double jxx = s.jxx, jyy = s.jyy, jxy = s.jxy;
        const double sum = jxx + jyy;
        _map.energy[i] = static_cast<float>(sum / s.n);
        // Where the mean lies between the darkest and lightest pixel: the share of ink.
        if (s.hi > s.lo) _map.ink[i] = static_cast<float>((s.hi - static_cast<double>(s.grey) / s.n) / (s.hi - s.lo));
        double a = std::atan2(2 * jxy, jxx - jyy) / 2;
        if (a < 0) a += kPi;
        _map.angle[i] = static_cast<float>(a);
        if (_map.energy[i] < kMinEnergy) continue;
        const double coherence = std::sqrt((jxx - jyy) * (jxx - jyy) + 4 * jxy * jxy) / sum;
        const double alternation = 1 - (std::fabs(static_cast<double>(s.sx)) + std::fabs(static_cast<double>(s.sy))) / s.l1;
        if (alternation < kMinAlternation) continue;
        _map.kind[i] = coherence >= kMinCoherence ? kCellBars : kCellTexture;
    }
}

float AngleDiff(float _a, float _b) {
    float d = std::fabs(_a - _b);
    return std::min(d, kPi - d);
}

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int Find(int x) {
        while (parent[x] != x) x = parent[x] = parent[parent[x]];
        return x;
    }
    void Join(int a, int b) { parent[Find(a)] = Find(b); }
};

// Groups the cells accepted by _fnIn, neighbours joined when _fnJoin allows; returns groups.
template <typename In, typename Join>
std::vector<std::vector<int>> Group(const CellMap &_map, In _fnIn, Join _fnJoin) {
    UnionFind uf(_map.kind.size());
    for (int y = 0; y < _map.ch; ++y)
        for (int x = 0; x < _map.cw; ++x) {
            const int i = y * _map.cw + x;
            if (!_fnIn(i)) continue;
            const int nb[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
            for (const auto &d : nb) {
                const int nx = x + d[0], ny = y + d[1];
                if (nx < 0 || nx >= _map.cw || ny >= _map.ch) continue;
                const int j = ny * _map.cw + nx;
                if (_fnIn(j) && _fnJoin(i, j)) uf.Join(i, j);
            }
        }
    std::vector<std::vector<int>> groups;
    std::vector<int> index(_map.kind.size(), -1);
    for (int i = 0; i < static_cast<int>(_map.kind.size()); ++i) {
        if (!_fnIn(i)) continue;
        const int r = uf.Find(i);
        if (index[r] < 0) index[r] = static_cast<int>(groups.size()), groups.emplace_back();
        groups[index[r]].push_back(i);
    }
    std::sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });
    return groups;
}

// The oriented box around the bar cells of a group, with quiet zones along its length.
OrientedBox BoxOf(const CellMap &_map, const std::vector<int> &_cells) {
    double c2 = 0, s2 = 0;
    for (int i : _cells) {
        if (_map.kind[i] != kCellBars) continue;
        c2 += _map.energy[i] * std::cos(2 * _map.angle[i]);
        s2 += _map.energy[i] * std::sin(2 * _map.angle[i]);
    }
    double a = std::atan2(s2, c2) / 2;
    // The scan line must follow the code's axis; under perspective the bars lean, so for a long
    // field take the axis from the shape of its cells when it roughly agrees with the gradient.
    double mx = 0, my = 0, n = 0;
    for (int i : _cells)
        if (_map.kind[i] == kCellBars) mx += i % _map.cw, my += i / _map.cw, n += 1;
    mx /= n, my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (int i : _cells) {
        if (_map.kind[i] != kCellBars) continue;
        const double dx = i % _map.cw - mx, dy = i / _map.cw - my;
        sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
    }
    const double tr = sxx + syy, det = sxx * syy - sxy * sxy, disc = std::sqrt(std::max(0.0, tr * tr / 4 - det));
    const double l1 = tr / 2 + disc, l2 = tr / 2 - disc;
    const double axis = std::atan2(2 * sxy, sxx - syy) / 2;
    // Under strong perspective the bars slant against the axis: the scan follows the axis and
    // the mean along the bars follows the bars.
    const double across = a;
    const float slant = AngleDiff(static_cast<float>(axis < 0 ? axis + kPi : axis), static_cast<float>(a < 0 ? a + kPi : a));
    if (n >= 6 && l1 > 6 * std::max(l2, 0.05) && slant < kMaxSlant) a = axis;
    OrientedBox b;
    b.ux = std::cos(a), b.uy = std::sin(a);
    if (a != across && slant > kMinSlant) b.bx = -std::sin(across), b.by = std::cos(across);
    double umin = 1e18, umax = -1e18, vmin = 1e18, vmax = -1e18;
    for (int i : _cells) {
        if (_map.kind[i] != kCellBars) continue;
        const double x = (i % _map.cw + 0.5) * _map.cell, y = (i / _map.cw + 0.5) * _map.cell;
        const double u = x * b.ux + y * b.uy, v = -x * b.uy + y * b.ux;
        umin = std::min(umin, u), umax = std::max(umax, u), vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    }
    const double half = 0.75 * _map.cell, len = umax - umin + 2 * half;
    const double uc = (umin + umax) / 2, vc = (vmin + vmax) / 2;
    b.cx = uc * b.ux - vc * b.uy, b.cy = uc * b.uy + vc * b.ux;
    b.halfLen = len / 2 + std::max<double>(_map.cell, 0.12 * len);
    b.halfHeight = (vmax - vmin) / 2 + half;
    return b;
}

} // namespace

void ComputeCells(const GreyView &_img, int _s32Cell, WorkerPool &_pool, CellMap &_map) {
    _map.cell = _s32Cell;
    _map.cw = (_img.w + _s32Cell - 1) / _s32Cell;
    _map.ch = (_img.h + _s32Cell - 1) / _s32Cell;
    const size_t n = static_cast<size_t>(_map.cw) * _map.ch;
    _map.kind.assign(n, kCellFlat);
    _map.angle.assign(n, 0.0f);
    _map.energy.assign(n, 0.0f);
    _map.ink.assign(n, 0.0f);
    if (_img.w < 3 || _img.h < 3) return;
    // A few bands of cell rows per thread: the pieces stay large against what handing one out
    // costs, and small enough that the threads finish together.
    const size_t nBands = std::min<size_t>(static_cast<size_t>(_map.ch), 2 * (_pool.Threads() + 1));
    _pool.Run(nBands, [&](size_t _band) {
        std::vector<CellSums> sums;
        const int cy0 = static_cast<int>(_band * _map.ch / nBands), cy1 = static_cast<int>((_band + 1) * _map.ch / nBands);
        for (int cy = cy0; cy < cy1; ++cy) ClassifyRow(_img, cy, _map, sums);
    });
}

std::vector<OrientedBox> FindBarRegions(const CellMap &_map, size_t _nMax) {
    // Grow each bar field from its strongest cell, taking 8-neighbours whose direction is
    // within kMaxAngleStep of the seed's, so that two touching codes of different angles stay apart.
    std::vector<int> seeds;
    for (int i = 0; i < static_cast<int>(_map.kind.size()); ++i)
        if (_map.kind[i] == kCellBars) seeds.push_back(i);
    std::stable_sort(seeds.begin(), seeds.end(), [&](int a, int b) { return _map.energy[a] > _map.energy[b]; });
    std::vector<uint8_t> taken(_map.kind.size(), 0);
    std::vector<std::vector<int>> groups;
    for (int seed : seeds) {
        if (taken[seed]) continue;
        std::vector<int> g{seed};
        taken[seed] = 1;
        // A wide bar or space can leave a cell without edges: along the field's direction the
        // growth also jumps one cell.
        const double ux = std::cos(_map.angle[seed]), uy = std::sin(_map.angle[seed]);
        for (size_t k = 0; k < g.size(); ++k) {
            const int x = g[k] % _map.cw, y = g[k] / _map.cw;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    if ((std::abs(dx) == 2 || std::abs(dy) == 2) && std::fabs(dx * ux + dy * uy) < 0.9 * std::hypot(dx, dy))
                        continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= _map.cw || ny >= _map.ch) continue;
                    const int j = ny * _map.cw + nx;
                    if (taken[j] || _map.kind[j] != kCellBars || AngleDiff(_map.angle[j], _map.angle[seed]) >= kMaxAngleStep)
                        continue;
                    taken[j] = 1;
                    g.push_back(j);
                }
        }
        if (g.size() >= 3) groups.push_back(std::move(g));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto &a, const auto &b) { return a.size() > b.size(); });
    std::vector<OrientedBox> boxes;
    for (const auto &g : groups) {
        if (boxes.size() >= _nMax) break;
        boxes.push_back(BoxOf(_map, g));
    }
    return boxes;
}

std::vector<Blob> FindBlobs(const CellMap &_map, const std::vector<uint8_t> &_covered, CellKind _enKind,
                            int _s32MaxSide, size_t _nMax) {
    auto groups = Group(
        _map, [&](int i) { return _map.kind[i] == _enKind && !_covered[i]; }, [](int, int) { return true; });
    std::vector<Blob> blobs;
    for (const auto &g : groups) {
        if (g.size() < 2 || blobs.size() >= _nMax) break;
        int x0 = _map.cw, y0 = _map.ch, x1 = 0, y1 = 0, nBars = 0;
        for (int i : g) {
            const int x = i % _map.cw, y = i / _map.cw;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            nBars += _map.kind[i] == kCellBars;
        }
        Blob b;
        b.x0 = std::max(0, (x0 - 1) * _map.cell), b.y0 = std::max(0, (y0 - 1) * _map.cell);
        b.x1 = (x1 + 1) * _map.cell, b.y1 = (y1 + 1) * _map.cell;
        if (b.x1 - b.x0 > _s32MaxSide || b.y1 - b.y0 > _s32MaxSide) continue;
        b.cells = static_cast<int>(g.size());
        b.bars = nBars > 0;
        for (int i : g) b.ink += _map.ink[i] / g.size();
        if (b.bars) b.box = BoxOf(_map, g);
        double mx = 0, my = 0;
        for (int i : g) mx += (i % _map.cw + 0.5) * _map.cell, my += (i / _map.cw + 0.5) * _map.cell;
        mx /= g.size(), my /= g.size();
        b.coreSide = std::max(4 * _map.cell, static_cast<int>(2.2 * std::sqrt(static_cast<double>(g.size())) * _map.cell));
        b.coreX0 = std::max(0, static_cast<int>(mx) - b.coreSide / 2), b.coreY0 = std::max(0, static_cast<int>(my) - b.coreSide / 2);
        blobs.push_back(b);
    }
    return blobs;
}

} // namespace decoderkit
