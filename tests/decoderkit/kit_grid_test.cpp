// The module fit of a located 2D symbol, the QR finder search and the test of whether an area is
// worth an enlarged look, on symbols drawn here: turned,
// about two pixels per module and blurred by a Gaussian of 1.2 pixels, so that a module's own
// grey level says less than its neighbours'.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "decoderkit/kit_finders.h"
#include "decoderkit/kit_grid.h"
#include "decoderkit/kit_profile.h"

namespace {

using decoderkit::GreyView;
using decoderkit::GridKind;

constexpr int kFrame = 160;

// An n x n symbol: its fixed patterns (the Data Matrix L and timing, or the three QR finders with
// their separators, the timing and the alignment pattern) and random modules elsewhere; 1 dark.
std::vector<uint8_t> Symbol(GridKind _enKind, int _n, uint32_t _u32Seed) {
    std::mt19937 rng(_u32Seed);
    std::vector<uint8_t> m(static_cast<size_t>(_n) * _n);
    for (uint8_t &v : m) v = rng() & 1;
    auto set = [&](int _x, int _y, int _v) {
        if (_x >= 0 && _y >= 0 && _x < _n && _y < _n) m[static_cast<size_t>(_y) * _n + _x] = static_cast<uint8_t>(_v);
    };
    if (_enKind == GridKind::kDataMatrix) {
        for (int i = 0; i < _n; ++i) set(0, i, 1), set(i, _n - 1, 1), set(i, 0, i % 2 == 0), set(_n - 1, i, (_n - 1 - i) % 2 == 0);
        return m;
    }
    for (const auto &[x0, y0] : {std::pair{0, 0}, std::pair{_n - 7, 0}, std::pair{0, _n - 7}})
        for (int y = -1; y <= 7; ++y)
            for (int x = -1; x <= 7; ++x) {
                const int d = std::max(std::abs(x - 3), std::abs(y - 3));
                set(x0 + x, y0 + y, d != 2 && d != 4);
            }
    for (int i = 8; i < _n - 8; ++i) set(i, 6, i % 2 == 0), set(6, i, i % 2 == 0);
    if (_n >= 25) // the alignment pattern of versions from 2 on
        for (int y = -2; y <= 2; ++y)
            for (int x = -2; x <= 2; ++x) set(_n - 7 + x, _n - 7 + y, std::max(std::abs(x), std::abs(y)) != 1);
    return m;
}

// A frame of the symbol centred, _dModule pixels per module, turned _dAngleDeg, light 200 and
// dark 50, drawn with 4 x 4 samples per pixel and blurred by a Gaussian of _dSigma pixels.
// _quad gets the symbol's outer corners in its own order.
std::vector<uint8_t> Draw(const std::vector<uint8_t> &_modules, int _n, double _dModule, double _dAngleDeg, double _dSigma,
                          std::array<double, 8> &_quad) {
    const double a = _dAngleDeg * 3.14159265358979 / 180, c = std::cos(a), s = std::sin(a), mid = kFrame / 2.0;
    const double half = _n / 2.0;
    const double us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const double u = (us[i] * _n - half) * _dModule, v = (vs[i] * _n - half) * _dModule;
        _quad[2 * i] = mid + c * u - s * v, _quad[2 * i + 1] = mid + s * u + c * v;
    }
    std::vector<double> img(kFrame * kFrame);
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x) {
            double sum = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const double dx = x + (i + 0.5) / 4 - mid, dy = y + (j + 0.5) / 4 - mid;
                    const double u = (c * dx + s * dy) / _dModule + half, v = (-s * dx + c * dy) / _dModule + half;
                    const bool bIn = u >= 0 && v >= 0 && u < _n && v < _n;
                    sum += bIn && _modules[static_cast<size_t>(v) * _n + static_cast<size_t>(u)] ? 50 : 200;
                }
            img[static_cast<size_t>(y) * kFrame + x] = sum / 16;
        }
    const int r = static_cast<int>(std::ceil(3 * _dSigma));
    std::vector<double> k(2 * r + 1), tmp(img.size());
    double ks = 0;
    for (int i = -r; i <= r; ++i) ks += k[i + r] = std::exp(-0.5 * i * i / (_dSigma * _dSigma));
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i) v += k[i + r] * img[static_cast<size_t>(y) * kFrame + std::clamp(x + i, 0, kFrame - 1)];
            tmp[static_cast<size_t>(y) * kFrame + x] = v / ks;
        }
    std::vector<uint8_t> out(img.size());
    for (int y = 0; y < kFrame; ++y)
        for (int x = 0; x < kFrame; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i) v += k[i + r] * tmp[static_cast<size_t>(std::clamp(y + i, 0, kFrame - 1)) * kFrame + x];
            out[static_cast<size_t>(y) * kFrame + x] = static_cast<uint8_t>(std::lround(v / ks));
        }
    return out;
}

struct FitCase {
    GridKind kind;
    int n;
    double module, angle;
};

// The modules come back exactly, where thresholding the blurred frame would miss many.
TEST(KitGrid, RecoversTheModulesOfABlurredSymbol) {
    const FitCase cases[] = {{GridKind::kDataMatrix, 16, 2.2, 25}, {GridKind::kDataMatrix, 20, 2.0, -70},
                             {GridKind::kQrCode, 21, 2.2, 40},     {GridKind::kQrCode, 25, 2.0, 170}};
    for (const FitCase &c : cases) {
        const std::vector<uint8_t> truth = Symbol(c.kind, c.n, 7);
        std::array<double, 8> quad;
        const std::vector<uint8_t> frame = Draw(truth, c.n, c.module, c.angle, 1.2, quad);
        const GreyView view{frame.data(), kFrame, kFrame, kFrame};
        const std::vector<decoderkit::GreyImage> drawn = decoderkit::SampleModules(view, quad, c.kind, c.n, {1.2}, 1);
        ASSERT_EQ(drawn.size(), 1u) << c.n << " at " << c.angle;
        // Drawn with a quiet zone of two modules, one pixel per module, dark 0.
        const decoderkit::GreyImage &g = drawn.front();
        ASSERT_EQ(g.w, c.n + 4);
        int wrong = 0;
        for (int y = 0; y < c.n; ++y)
            for (int x = 0; x < c.n; ++x) wrong += (g.p[static_cast<size_t>(y + 2) * g.w + x + 2] == 0) != (truth[static_cast<size_t>(y) * c.n + x] != 0);
        EXPECT_EQ(wrong, 0) << c.n << " modules at " << c.angle << " degrees";
        EXPECT_LT(decoderkit::GridResidual(view, quad, c.kind, c.n, 1.2), 0.1);
    }
}

// A symbol whose quiet zone runs off the frame cannot be sampled: nothing comes back.
TEST(KitGrid, ASymbolOverTheFramesEdgeGivesNothing) {
    const std::vector<uint8_t> truth = Symbol(GridKind::kDataMatrix, 16, 3);
    std::array<double, 8> quad;
    const std::vector<uint8_t> frame = Draw(truth, 16, 2.2, 0, 1.2, quad);
    for (int i = 0; i < 8; i += 2) quad[i] -= 62; // the symbol's left edge at x = 0.4: its quiet zone lies outside
    const GreyView view{frame.data(), kFrame, kFrame, kFrame};
    EXPECT_TRUE(decoderkit::SampleModules(view, quad, GridKind::kDataMatrix, 16, {1.2}, 1).empty());
    EXPECT_LT(decoderkit::GridResidual(view, quad, GridKind::kDataMatrix, 16, 1.2), 0);
}

// Blurred QR finders are found: the outline for the symbol's size lies on its corners.
TEST(KitFinders, FindsTheFindersOfABlurredQrCode) {
    for (const double angle : {0.0, 30.0, -100.0}) {
        const std::vector<uint8_t> truth = Symbol(GridKind::kQrCode, 25, 11);
        std::array<double, 8> quad;
        const std::vector<uint8_t> frame = Draw(truth, 25, 2.2, angle, 1.2, quad);
        const GreyView view{frame.data(), kFrame, kFrame, kFrame};
        const std::vector<decoderkit::QrOutline> found = decoderkit::FindQrOutlines(view, 0, 0, kFrame, kFrame);
        ASSERT_FALSE(found.empty()) << angle;
        const std::array<double, 8> q = found.front().Quad(25);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(q[i], quad[i], 1.5) << "corner " << i / 2 << " at " << angle << " degrees";
    }
}

// Random modules without finders give no QR outline.
TEST(KitFinders, ARandomModuleGridHasNoFinders) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> modules(30 * 30);
        for (uint8_t &v : modules) v = rng() & 1;
        std::array<double, 8> quad;
        const std::vector<uint8_t> frame = Draw(modules, 30, 2.2, 15.0 * seed, 1.2, quad);
        const GreyView view{frame.data(), kFrame, kFrame, kFrame};
        EXPECT_TRUE(decoderkit::FindQrOutlines(view, 0, 0, kFrame, kFrame).empty()) << "seed " << seed;
    }
}

// Symbols of the module sizes the enlarged looks read, turned and blurred, are worth them over
// their area and a little quiet zone; grids of modules of 20 pixels and more, and paper crossed
// by one stroke, are not: a look at their size sees all there is.
TEST(KitEnlarging, SmallModulesAreWorthAnEnlargedLookLargeOnesAreNot) {
    struct Case {
        const char *what;
        GridKind kind;
        int n;
        bool bFixed; // the symbol's fixed patterns, or random modules only
        double module, angle;
        bool bWorth;
    } cases[] = {
        {"Data Matrix 10, 4 px", GridKind::kDataMatrix, 10, true, 4.0, 0, true},
        {"Data Matrix 16, 1.6 px", GridKind::kDataMatrix, 16, true, 1.6, 25, true},
        {"Data Matrix 24, 3 px", GridKind::kDataMatrix, 24, true, 3.0, -40, true},
        {"QR Code 21, 4 px", GridKind::kQrCode, 21, true, 4.0, 10, true},
        {"QR Code 25, 2 px", GridKind::kQrCode, 25, true, 2.0, 60, true},
        {"random modules, 20 px", GridKind::kDataMatrix, 7, false, 20.0, 0, false},
        {"random modules, 24 px turned", GridKind::kDataMatrix, 5, false, 24.0, 30, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> modules = Symbol(c.kind, c.n, 5);
        if (!c.bFixed) {
            std::mt19937 rng(9);
            for (uint8_t &v : modules) v = rng() & 1;
        }
        std::array<double, 8> quad;
        const std::vector<uint8_t> frame = Draw(modules, c.n, c.module, c.angle, 1.2, quad);
        const GreyView view{frame.data(), kFrame, kFrame, kFrame};
        double x0 = kFrame, y0 = kFrame, x1 = 0, y1 = 0;
        for (int i = 0; i < 4; ++i)
            x0 = std::min(x0, quad[2 * i]), x1 = std::max(x1, quad[2 * i]), y0 = std::min(y0, quad[2 * i + 1]), y1 = std::max(y1, quad[2 * i + 1]);
        const int m = 8; // half a structure cell of quiet zone around it
        EXPECT_EQ(decoderkit::WorthEnlarging(view, static_cast<int>(x0) - m, static_cast<int>(y0) - m, static_cast<int>(x1) + m,
                                             static_cast<int>(y1) + m),
                  c.bWorth)
            << c.what << ": mean run " << decoderkit::MeanRun(view, static_cast<int>(x0) - m, static_cast<int>(y0) - m,
                                                            static_cast<int>(x1) + m, static_cast<int>(y1) + m);
    }
    // Paper crossed by one dark stroke.
    std::vector<uint8_t> paper(kFrame * kFrame, 200);
    for (int y = 70; y < 76; ++y)
        for (int x = 0; x < kFrame; ++x) paper[static_cast<size_t>(y) * kFrame + x] = 40;
    const GreyView view{paper.data(), kFrame, kFrame, kFrame};
    EXPECT_FALSE(decoderkit::WorthEnlarging(view, 0, 0, kFrame, kFrame));
    // Too small an area to judge has no runs.
    EXPECT_EQ(decoderkit::MeanRun(view, 0, 0, 7, kFrame), 0);
}

} // namespace
