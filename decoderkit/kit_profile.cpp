#include "decoderkit/kit_profile.h"

#include <algorithm>
#include <cstdlib>

namespace decoderkit {
namespace {

// Widest to narrowest bar-and-space pair (a tenth from each end) of a periodic pattern. Along
// a code the pairs span 2 to 7 modules (Code 39: narrow and wide pairs), at least 1.5 to 1;
// camera noise keeps a printed stripe pattern well under 1.3.
constexpr double kMaxPeriodicSpread = 1.3;

} // namespace

int EdgeThreshold(const std::vector<int> &_vGradient) {
    int peak = 0;
    for (int g : _vGradient) peak = std::max(peak, std::abs(g));
    return std::max(6, peak / 5);
}

std::vector<double> EdgePeaks(const std::vector<int> &_vGradient, int _s32Threshold) {
    const std::vector<int> &g = _vGradient;
    std::vector<double> at;
    int sign = 0, strength = 0;
    const int n = static_cast<int>(g.size());
    for (int i = 0; i < n;) {
        if (std::abs(g[i]) < _s32Threshold) {
            ++i;
            continue;
        }
        const int s = g[i] > 0 ? 1 : -1;
        int best = i;
        for (; i < n && std::abs(g[i]) >= _s32Threshold && (g[i] > 0 ? 1 : -1) == s; ++i)
            if (std::abs(g[i]) > std::abs(g[best])) best = i;
        double x = best;
        if (best > 0 && best + 1 < n) {
            const double a = std::abs(g[best - 1]), b = std::abs(g[best]), c = std::abs(g[best + 1]);
            if (a - 2 * b + c != 0) x += 0.5 * (a - c) / (a - 2 * b + c);
        }
        if (s != sign) at.push_back(x), sign = s, strength = std::abs(g[best]);
        else if (std::abs(g[best]) > strength) at.back() = x, strength = std::abs(g[best]);
    }
    return at;
}

bool Periodic(const std::vector<double> &_vEdges) {
    if (_vEdges.size() < 8) return false;
    std::vector<double> pairs;
    for (size_t i = 2; i < _vEdges.size(); ++i) pairs.push_back(_vEdges[i] - _vEdges[i - 2]);
    std::sort(pairs.begin(), pairs.end());
    const double narrow = std::max(0.5, pairs[pairs.size() / 10]), wide = pairs[pairs.size() * 9 / 10];
    return wide < kMaxPeriodicSpread * narrow;
}

} // namespace decoderkit
