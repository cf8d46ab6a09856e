#include "decoderkit/kit_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace decoderkit {
namespace {

constexpr int kQuiet = 2;        // modules of quiet zone sampled (and drawn) around the symbol
constexpr int kSweeps = 4;       // rounds of fitting the light and choosing the modules
constexpr int kCoarseSweeps = 2; // the same while the grid's place is searched
constexpr double kCoarseStep = 0.25; // module widths between the places tried first
constexpr double kScaleStep = 0.02; // share by which the grid is scaled either way
constexpr int kMaxMoves = 3;
constexpr int kRelaxSteps = 6;
constexpr double kHopelessMisfit = 0.3; // fixed-pattern misfit, as a share of the contrast, not searched further      // rounds of the first estimate with modules between 0 and 1        // steps the grid may move from where it was located
constexpr double kSubOffset = 0.2; // module widths from the centre of the four extra samples

// The perspective map of the unit square onto a quad (corners in the order (0,0), (1,0), (1,1),
// (0,1)).
struct SquareToQuad {
    double a, b, c, d, e, f, g, h;
    explicit SquareToQuad(const std::array<double, 8> &_q) {
        const double x0 = _q[0], y0 = _q[1], x1 = _q[2], y1 = _q[3], x2 = _q[4], y2 = _q[5], x3 = _q[6], y3 = _q[7];
        const double dx1 = x1 - x2, dx2 = x3 - x2, dx3 = x0 - x1 + x2 - x3;
        const double dy1 = y1 - y2, dy2 = y3 - y2, dy3 = y0 - y1 + y2 - y3;
        const double den = dx1 * dy2 - dx2 * dy1;
        g = den != 0 ? (dx3 * dy2 - dx2 * dy3) / den : 0;
        h = den != 0 ? (dx1 * dy3 - dx3 * dy1) / den : 0;
        a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, c = x0;
        d = y1 - y0 + g * y1, e = y3 - y0 + h * y3, f = y0;
    }
    void Map(double _u, double _v, double &_x, double &_y) const {
        const double w = g * _u + h * _v + 1;
        _x = (a * _u + b * _v + c) / w, _y = (d * _u + e * _v + f) / w;
    }
};

double Bilinear(const GreyView &_img, double _x, double _y) {
    const int x0 = static_cast<int>(std::floor(_x)), y0 = static_cast<int>(std::floor(_y));
    const double tx = _x - x0, ty = _y - y0;
    const uint8_t *r0 = _img.p + static_cast<size_t>(y0) * _img.stride + x0, *r1 = r0 + _img.stride;
    return (r0[0] * (1 - tx) + r0[1] * tx) * (1 - ty) + (r1[0] * (1 - tx) + r1[1] * tx) * ty;
}

// Solves the 4 x 4 system _m x = _r in place (partial pivoting); false when singular.
bool Solve4(double _m[4][4], double _r[4]) {
    for (int col = 0; col < 4; ++col) {
        int piv = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(_m[r][col]) > std::fabs(_m[piv][col])) piv = r;
        if (std::fabs(_m[piv][col]) < 1e-9) return false;
        std::swap(_m[piv], _m[col]), std::swap(_r[piv], _r[col]);
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double k = _m[r][col] / _m[col][col];
            for (int c = col; c < 4; ++c) _m[r][c] -= k * _m[col][c];
            _r[r] -= k * _r[col];
        }
    }
    for (int i = 0; i < 4; ++i) _r[i] /= _m[i][i];
    return true;
}

// Known modules of an n x n symbol, row by row: -1 unknown, 0 light, 1 dark.
std::vector<int8_t> FixedModules(GridKind _enKind, int _n) {
    std::vector<int8_t> k(static_cast<size_t>(_n) * _n, -1);
    auto set = [&](int _x, int _y, int _v) {
        if (_x >= 0 && _y >= 0 && _x < _n && _y < _n) k[static_cast<size_t>(_y) * _n + _x] = static_cast<int8_t>(_v);
    };
    if (_enKind == GridKind::kDataMatrix) {
        // The solid L along the left and bottom edges, the alternating timing along the top and
        // right edges (dark at the top-left and bottom-right corners).
        for (int i = 0; i < _n; ++i) {
            set(0, i, 1), set(i, _n - 1, 1);
            set(i, 0, i % 2 == 0), set(_n - 1, i, (_n - 1 - i) % 2 == 0);
        }
        return k;
    }
    // Three finders with their separators, the timing row and column, and for versions from 2 on
    // the alignment pattern nearest the bottom-right corner.
    auto finder = [&](int _x0, int _y0) {
        for (int y = -1; y <= 7; ++y)
            for (int x = -1; x <= 7; ++x) {
                const int d = std::max(std::abs(x - 3), std::abs(y - 3));
                set(_x0 + x, _y0 + y, d != 2 && d != 4);
            }
    };
    finder(0, 0), finder(_n - 7, 0), finder(0, _n - 7);
    for (int i = 8; i < _n - 8; ++i) set(i, 6, i % 2 == 0), set(6, i, i % 2 == 0);
    if (_n >= 25) {
        const int c = _n - 7;
        for (int y = -2; y <= 2; ++y)
            for (int x = -2; x <= 2; ++x) set(c + x, c + y, std::max(std::abs(x), std::abs(y)) != 1);
    }
    return k;
}


// The quad of the grid moved by (_du, _dv) module widths along the symbol's axes and scaled
// by _dScaleU and _dScaleV along them about its centre.
std::array<double, 8> Moved(const std::array<double, 8> &_q, int _n, double _du, double _dv, double _dScaleU, double _dScaleV) {
    const SquareToQuad map(_q);
    std::array<double, 8> out;
    const double us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        map.Map(0.5 + (us[i] - 0.5) * _dScaleU + _du / _n, 0.5 + (vs[i] - 0.5) * _dScaleV + _dv / _n, out[2 * i], out[2 * i + 1]);
    return out;
}

// Fits the modules of the grid _quad: _dark gets (n + 2 kQuiet)^2 values, quiet zone included.
// Each module is sampled at its centre, or with _bFine also at four points around it.
// Returns the residual per sample, or -1 (see SampleModules).
double Fit(const GreyView &_img, const std::array<double, 8> &_quad, const std::vector<int8_t> &_fixed, int _n,
           double _dSigma, int _s32Sweeps, bool _bFine, std::vector<uint8_t> &_dark, double *_pKnownResid = nullptr) {
    const double side = (std::hypot(_quad[2] - _quad[0], _quad[3] - _quad[1]) + std::hypot(_quad[4] - _quad[2], _quad[5] - _quad[3]) +
                         std::hypot(_quad[6] - _quad[4], _quad[7] - _quad[5]) + std::hypot(_quad[0] - _quad[6], _quad[1] - _quad[7])) / 4;
    const double module = side / _n;
    if (_n < 8 || module < 1.0 || _dSigma <= 0) return -1;
    const int m = _n + 2 * kQuiet;
    const SquareToQuad map(_quad);
    // The samples: each module's centre and four points around it, averaged.
    std::vector<double> v(static_cast<size_t>(m) * m);
    const double off = kSubOffset / _n;
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            const double u = (i - kQuiet + 0.5) / _n, w = (j - kQuiet + 0.5) / _n;
            double sum = 0;
            const double du[5] = {0, -off, off, -off, off}, dv[5] = {0, -off, -off, off, off};
            const int samples = _bFine ? 5 : 1;
            for (int k = 0; k < samples; ++k) {
                double x, y;
                map.Map(u + du[k], w + dv[k], x, y);
                if (!(x >= 0 && y >= 0 && x < _img.w - 1 && y < _img.h - 1)) return -1;
                sum += Bilinear(_img, x, y);
            }
            v[static_cast<size_t>(j) * m + i] = sum / samples;
        }
    // The blur's weights between neighbouring modules (separable: a module's box blurred by a
    // Gaussian, seen at the centres of itself and of its neighbours).
    const double s = std::sqrt(2.0) * _dSigma;
    const double k0 = std::erf(module / (2 * s)), k1 = 0.5 * (std::erf(3 * module / (2 * s)) - k0);
    const double kw[3] = {k1, k0, k1};
    double kern[3][3];
    for (int b = 0; b < 3; ++b)
        for (int a = 0; a < 3; ++a) kern[b][a] = kw[a] * kw[b];
    // Start: dark where the sample is below the mean of its 5 x 5 neighbourhood; the quiet zone
    // stays light.
    auto known = [&](int _i, int _j) { return _fixed[static_cast<size_t>(_j - kQuiet) * _n + (_i - kQuiet)]; };
    std::vector<uint8_t> &dark = _dark;
    dark.assign(v.size(), 0);
    for (int j = kQuiet; j < m - kQuiet; ++j)
        for (int i = kQuiet; i < m - kQuiet; ++i) {
            if (known(i, j) >= 0) {
                dark[static_cast<size_t>(j) * m + i] = static_cast<uint8_t>(known(i, j));
                continue;
            }
            double sum = 0;
            int cnt = 0;
            for (int b = std::max(0, j - 2); b <= std::min(m - 1, j + 2); ++b)
                for (int a = std::max(0, i - 2); a <= std::min(m - 1, i + 2); ++a) sum += v[static_cast<size_t>(b) * m + a], ++cnt;
            dark[static_cast<size_t>(j) * m + i] = v[static_cast<size_t>(j) * m + i] < sum / cnt;
        }
    std::vector<double> cover(v.size()), resid(v.size());
    double fit[4] = {0, 0, 0, 0}; // light level, its gradient along x and y, minus the contrast
    double kern2 = 0;
    for (const auto &row : kern)
        for (double k : row) kern2 += k * k;
    // How much of each sample's neighbourhood is dark, through the blur.
    auto Cover = [&] {
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                double c = 0;
                for (int b = -1; b <= 1; ++b)
                    for (int a = -1; a <= 1; ++a) {
                        const int x = i + a, y = j + b;
                        if (x >= 0 && y >= 0 && x < m && y < m && dark[static_cast<size_t>(y) * m + x]) c += kern[b + 1][a + 1];
                    }
                cover[static_cast<size_t>(j) * m + i] = c;
            }
    };
    auto Resid = [&] {
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                const size_t p = static_cast<size_t>(j) * m + i;
                resid[p] = v[p] - (fit[0] + fit[1] * (i - m / 2.0) / m + fit[2] * (j - m / 2.0) / m + fit[3] * cover[p]);
            }
    };
    double err = 0;
    for (int sweep = 0; sweep < _s32Sweeps; ++sweep) {
        Cover();
        // Least squares: sample = light + gx x + gy y + fit[3] cover.
        double nm[4][4] = {}, r[4] = {};
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                const size_t p = static_cast<size_t>(j) * m + i;
                const double f[4] = {1, (i - m / 2.0) / m, (j - m / 2.0) / m, cover[p]};
                for (int a = 0; a < 4; ++a) {
                    r[a] += f[a] * v[p];
                    for (int b = 0; b < 4; ++b) nm[a][b] += f[a] * f[b];
                }
            }
        if (!Solve4(nm, r) || r[3] >= 0) return -1; // dark must be darker
        std::copy(r, r + 4, fit);
        Resid();
        if (sweep == 0) {
            // A first estimate that lets modules take values between light and dark: the least
            // squares under the blur, a module at a time, then each taken as the nearer.
            std::vector<double> x(v.size());
            for (size_t p = 0; p < v.size(); ++p) x[p] = dark[p];
            for (int step = 0; step < kRelaxSteps; ++step)
                for (int j = kQuiet; j < m - kQuiet; ++j)
                    for (int i = kQuiet; i < m - kQuiet; ++i) {
                        if (known(i, j) >= 0) continue;
                        const size_t p = static_cast<size_t>(j) * m + i;
                        double g = 0;
                        for (int b = -1; b <= 1; ++b)
                            for (int a = -1; a <= 1; ++a) g += kern[b + 1][a + 1] * resid[static_cast<size_t>(j + b) * m + (i + a)];
                        const double nx = std::clamp(x[p] + g / (fit[3] * kern2), 0.0, 1.0), d = nx - x[p];
                        x[p] = nx;
                        for (int b = -1; b <= 1; ++b)
                            for (int a = -1; a <= 1; ++a) resid[static_cast<size_t>(j + b) * m + (i + a)] -= fit[3] * kern[b + 1][a + 1] * d;
                    }
            for (int j = kQuiet; j < m - kQuiet; ++j)
                for (int i = kQuiet; i < m - kQuiet; ++i)
                    if (known(i, j) < 0) dark[static_cast<size_t>(j) * m + i] = x[static_cast<size_t>(j) * m + i] > 0.5;
            Cover();
            Resid();
        }
        // Each module in turn takes the value that leaves the smaller error around it.
        for (int j = kQuiet; j < m - kQuiet; ++j)
            for (int i = kQuiet; i < m - kQuiet; ++i) {
                if (known(i, j) >= 0) continue;
                const size_t p = static_cast<size_t>(j) * m + i;
                const double sign = dark[p] ? -1 : 1; // the change of cover when flipped
                double delta = 0;
                for (int b = -1; b <= 1; ++b)
                    for (int a = -1; a <= 1; ++a) {
                        const size_t q = static_cast<size_t>(j + b) * m + (i + a);
                        const double nr = resid[q] - fit[3] * sign * kern[b + 1][a + 1];
                        delta += nr * nr - resid[q] * resid[q];
                    }
                if (delta >= 0) continue;
                dark[p] = !dark[p];
                for (int b = -1; b <= 1; ++b)
                    for (int a = -1; a <= 1; ++a) {
                        const size_t q = static_cast<size_t>(j + b) * m + (i + a);
                        resid[q] -= fit[3] * sign * kern[b + 1][a + 1];
                        cover[q] += sign * kern[b + 1][a + 1];
                    }
            }
        err = 0;
        for (double e : resid) err += e * e;
    }
    if (_pKnownResid) {
        // Over the quiet zone and the fixed patterns alone: a wrong size cannot fit them by
        // choosing its free modules.
        double sum = 0;
        int cnt = 0;
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                const bool bQuiet = i < kQuiet || j < kQuiet || i >= m - kQuiet || j >= m - kQuiet;
                if (!bQuiet && known(i, j) < 0) continue;
                const double e = resid[static_cast<size_t>(j) * m + i];
                sum += e * e, ++cnt;
            }
        // As a share of the contrast between light and dark modules.
        *_pKnownResid = cnt ? std::sqrt(sum / cnt) / -fit[3] : 0;
    }
    return std::sqrt(err / v.size());
}


// The modules drawn _s32Scale pixels each, dark 0 and light 255.
GreyImage Drawn(const std::vector<uint8_t> &_dark, int _m, int _s32Scale) {
    GreyImage out;
    const int scale = std::max(1, _s32Scale);
    out.w = out.h = _m * scale;
    out.p.assign(static_cast<size_t>(out.w) * out.h, 255);
    for (int j = 0; j < _m; ++j)
        for (int i = 0; i < _m; ++i)
            if (_dark[static_cast<size_t>(j) * _m + i])
                for (int y = j * scale; y < (j + 1) * scale; ++y)
                    std::fill_n(&out.p[static_cast<size_t>(y) * out.w + i * scale], scale, uint8_t{0});
    return out;
}

// Moves the grid to where the model explains the samples best: from the located place in
// steps of kCoarseStep, then of half that, then scaled a little (the located corners may be off
// by a fraction of a module). Returns the residual there, or -1; _pMoved gets the moved quad.
double Place(const GreyView &_img, const std::array<double, 8> &_quad, const std::vector<int8_t> &_fixed, int _n,
             double _dSigma, std::array<double, 8> *_pMoved, double *_pKnownResid = nullptr) {
    std::vector<uint8_t> dark;
    double best = -1, bu = 0, bv = 0, bsu = 1, bsv = 1;
    auto tryAt = [&](double _du, double _dv, double _dScaleU, double _dScaleV) {
        double known = 0;
        const double r = Fit(_img, Moved(_quad, _n, _du, _dv, _dScaleU, _dScaleV), _fixed, _n, _dSigma, kCoarseSweeps, false, dark, &known);
        if (r >= 0 && (best < 0 || r < best)) {
            best = r, bu = _du, bv = _dv, bsu = _dScaleU, bsv = _dScaleV;
            if (_pKnownResid) *_pKnownResid = known;
        }
    };
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) tryAt(i * kCoarseStep, j * kCoarseStep, 1, 1);
    if (best < 0) return -1;
    if (_pMoved) {
        // Further while the fit improves, then in half steps, then scaled along each axis.
        for (double step : {kCoarseStep, kCoarseStep / 2})
            for (int k = 0; k < kMaxMoves; ++k) {
                const double cu = bu, cv = bv;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        if (i != 0 || j != 0) tryAt(cu + i * step, cv + j * step, 1, 1);
                if (cu == bu && cv == bv) break;
            }
        for (double su : {1 - kScaleStep, 1.0, 1 + kScaleStep})
            for (double sv : {1 - kScaleStep, 1.0, 1 + kScaleStep})
                if (su != 1 || sv != 1) tryAt(bu, bv, su, sv);
        *_pMoved = Moved(_quad, _n, bu, bv, bsu, bsv);
    }
    return best;
}

} // namespace

double GridResidual(const GreyView &_img, const std::array<double, 8> &_quad, GridKind _enKind, int _n, double _dSigma) {
    if (_n < 8) return -1;
    const std::vector<int8_t> fixed = FixedModules(_enKind, _n);
    // Where the grid stands as located, a misfit far beyond a symbol's needs no search.
    std::vector<uint8_t> dark;
    double known = -1;
    if (Fit(_img, _quad, fixed, _n, _dSigma, 1, false, dark, &known) < 0) return -1;
    if (known > kHopelessMisfit) return known;
    return Place(_img, _quad, fixed, _n, _dSigma, nullptr, &known) < 0 ? -1 : known;
}

std::vector<GreyImage> SampleModules(const GreyView &_img, const std::array<double, 8> &_quad, GridKind _enKind, int _n,
                                     const std::vector<double> &_vSigmas, int _s32Scale) {
    std::vector<GreyImage> images;
    if (_n < 8 || _vSigmas.empty()) return images;
    const std::vector<int8_t> fixed = FixedModules(_enKind, _n);
    std::array<double, 8> placed;
    if (Place(_img, _quad, fixed, _n, _vSigmas.front(), &placed) < 0) return images;
    for (double sigma : _vSigmas) {
        std::vector<uint8_t> dark;
        if (Fit(_img, placed, fixed, _n, sigma, kSweeps, true, dark) < 0) continue;
        images.push_back(Drawn(dark, _n + 2 * kQuiet, _s32Scale));
    }
    return images;
}

} // namespace decoderkit
