// Edges along a line across a bar field and the periodic-pattern check: every 1D symbology,
// down to the narrowest bars the kit reads, must pass as not periodic; stripes of one bar and
// one space width must not, through the blur and noise of a camera. (Finer stripes than about
// 2 pixels a bar blur past telling; they are then taken as possible codes, which only costs a look.)
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "decoderkit/kit_profile.h"
#include "scripts/scenegen/scenegen.h"
#include "scripts/scenegen/scenegen_symbols.h"

namespace {

using decoderkit::EdgePeaks;
using decoderkit::EdgeThreshold;
using decoderkit::Periodic;
using scenegen::Symbology;

// Runs of dark (true) and light, in pixels.
using Runs = std::vector<std::pair<double, bool>>;

// The edge line the kit computes across a field: three camera lines (grey on paper, Gaussian
// blur _dBlur, noise of 2 grey levels) summed, and the difference two pixels apart.
std::vector<int> EdgeLineOf(const Runs &_runs, double _dBlur, uint32_t _u32Seed) {
    const double quiet = 24;
    double len = 2 * quiet;
    for (const auto &r : _runs) len += r.first;
    const int n = static_cast<int>(std::ceil(len));
    // Dark coverage of each pixel, sampled 16 times per pixel.
    std::vector<double> ink(static_cast<size_t>(n), 0);
    double x = quiet;
    for (const auto &r : _runs) {
        if (r.second)
            for (int i = static_cast<int>(x); i < n && i <= static_cast<int>(x + r.first); ++i)
                for (int k = 0; k < 16; ++k) {
                    const double s = i + (k + 0.5) / 16;
                    if (s >= x && s < x + r.first) ink[i] += 1.0 / 16;
                }
        x += r.first;
    }
    std::vector<double> blurred(static_cast<size_t>(n), 0);
    const int reach = static_cast<int>(std::ceil(3 * _dBlur));
    for (int i = 0; i < n; ++i) {
        double sum = 0, weight = 0;
        for (int d = -reach; d <= reach; ++d) {
            const int j = std::clamp(i + d, 0, n - 1);
            const double wgt = std::exp(-d * d / (2 * _dBlur * _dBlur));
            sum += wgt * ink[j], weight += wgt;
        }
        blurred[i] = sum / weight;
    }
    std::mt19937 rng(_u32Seed);
    std::normal_distribution<double> noise(0, 2);
    std::vector<int> sum(static_cast<size_t>(n), 0);
    for (int line = 0; line < 3; ++line)
        for (int i = 0; i < n; ++i) sum[i] += static_cast<int>(std::lround(210 - 160 * blurred[i] + noise(rng)));
    std::vector<int> g(static_cast<size_t>(n), 0);
    for (int i = 1; i + 1 < n; ++i) g[i] = sum[i + 1] - sum[i - 1];
    return g;
}

// The middle row of a symbol as runs of _dModule pixels per module.
Runs SymbolRuns(Symbology _enSym, const std::string &_strContent, double _dModule) {
    const scenegen::SymbolBitmap b = scenegen::EncodeSymbol(_enSym, _strContent);
    const uint8_t *row = &b.modules[static_cast<size_t>(b.height / 2) * b.width];
    Runs runs;
    for (int i = 0; i < b.width; ++i) {
        if (!runs.empty() && runs.back().second == (row[i] != 0)) runs.back().first += _dModule;
        else runs.emplace_back(_dModule, row[i] != 0);
    }
    return runs;
}

bool LineIsPeriodic(const Runs &_runs, double _dBlur, uint32_t _u32Seed) {
    const std::vector<int> g = EdgeLineOf(_runs, _dBlur, _u32Seed);
    return Periodic(EdgePeaks(g, EdgeThreshold(g)));
}

TEST(KitProfile, EdgePeaksFindEachEdgeOnceToAFractionOfAPixel) {
    // Bars of 3, 5 and 2 pixels with spaces of 4 and 6 between them, from 24.3 pixels on: pixel i
    // spans [i, i + 1), so an edge at 24.3 lies 23.8 pixels from the first pixel's centre.
    Runs runs = {{0.3, false}, {3, true}, {4, false}, {5, true}, {6, false}, {2, true}};
    const std::vector<int> g = EdgeLineOf(runs, 0.8, 1);
    const std::vector<double> at = EdgePeaks(g, EdgeThreshold(g));
    const std::vector<double> want = {23.8, 26.8, 30.8, 35.8, 41.8, 43.8};
    ASSERT_EQ(at.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(at[i], want[i], 0.4) << "edge " << i;
}

TEST(KitProfile, OfTwoRunsOfOneSignTheStrongerIsTheEdge) {
    // A weak rise, a strong rise, then a fall: two edges, the rise at the strong run.
    std::vector<int> g(40, 0);
    g[10] = 20, g[11] = 30, g[12] = 20;
    g[20] = 60, g[21] = 90, g[22] = 60;
    g[30] = -90;
    const std::vector<double> at = EdgePeaks(g, 15);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0], 21, 1e-9);
    EXPECT_NEAR(at[1], 30, 1e-9);
}

TEST(KitProfile, NoLinearSymbologyIsTakenForAPeriodicPattern) {
    const Symbology linear[] = {Symbology::kEan13, Symbology::kEan8,   Symbology::kUpcA,
                                Symbology::kUpcE,  Symbology::kCode39, Symbology::kCode128,
                                Symbology::kGs1_128};
    std::mt19937 rng(16);
    for (Symbology sym : linear)
        for (int k = 0; k < 4; ++k) {
            const std::string content = scenegen::RandomContent(sym, rng);
            for (double module : {1.3, 1.6, 2.0, 3.0, 4.5})
                for (double blur : {0.7, 1.2})
                    EXPECT_FALSE(LineIsPeriodic(SymbolRuns(sym, content, module), blur, static_cast<uint32_t>(k)))
                        << scenegen::SymbologyName(sym) << " \"" << content << "\" at " << module << " px, blur " << blur;
        }
}

TEST(KitProfile, StripesOfOneBarAndOneSpaceWidthArePeriodic) {
    const struct {
        double bar, space;
    } kCases[] = {{2.2, 2.2}, {2, 3}, {3, 2}, {2.5, 2.5}, {4, 4}, {5.5, 2.5}, {6, 6}, {1.8, 5.5}};
    for (const auto &c : kCases)
        for (double blur : {0.7, 1.2}) {
            Runs runs;
            for (int i = 0; i < 40; ++i) runs.emplace_back(c.bar, true), runs.emplace_back(c.space, false);
            runs.pop_back();
            EXPECT_TRUE(LineIsPeriodic(runs, blur, 3)) << c.bar << " px bars, " << c.space << " px spaces, blur " << blur;
        }
}

TEST(KitProfile, FewEdgesOrMixedWidthsAreNotPeriodic) {
    EXPECT_FALSE(Periodic({}));
    EXPECT_FALSE(Periodic({10, 14, 18, 22, 26, 30, 34}));  // seven edges: too few to say
    EXPECT_TRUE(Periodic({10, 14, 18, 22, 26, 30, 34, 38}));
    // Bars of 1 and 3 modules in turn: pairs of 2 to 6 modules.
    std::vector<double> mixed;
    double x = 10;
    for (int i = 0; i < 30; ++i) mixed.push_back(x), x += (i % 4 < 2 ? 2 : 6);
    EXPECT_FALSE(Periodic(mixed));
}

} // namespace
