#include "decoderkit/kit_profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace decoderkit {
namespace {

// Mean run length (pixels) from which an area is not worth enlarging. A 2D code of modules
// small enough to gain from enlarging (1.6 to 4 pixels under the camera's blur and noise), with
// its quiet zone, stays under about 20; module grids and print of larger modules, and paper,
// run longer.
constexpr double kMaxEnlargedRun = 26;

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

double MeanRun(const GreyView &_img, int _x0, int _y0, int _x1, int _y1) {
    _x0 = std::max(0, _x0), _y0 = std::max(0, _y0), _x1 = std::min(_x1, _img.w), _y1 = std::min(_y1, _img.h);
    if (_x1 - _x0 < 8 || _y1 - _y0 < 8) return 0;
    auto at = [&](int _x, int _y) { return _img.p[static_cast<size_t>(_y) * _img.stride + _x]; };
    uint64_t sum = 0;
    for (int y = _y0; y < _y1; ++y)
        for (int x = _x0; x < _x1; ++x) sum += at(x, y);
    const int mean = static_cast<int>(sum / (static_cast<uint64_t>(_x1 - _x0) * (_y1 - _y0)));
    uint64_t runs = 0, scanned = 0;
    for (int y = _y0; y < _y1; y += 2) {
        ++runs, scanned += static_cast<uint64_t>(_x1 - _x0);
        for (int x = _x0 + 1; x < _x1; ++x) runs += (at(x, y) > mean) != (at(x - 1, y) > mean);
    }
    for (int x = _x0; x < _x1; x += 2) {
        ++runs, scanned += static_cast<uint64_t>(_y1 - _y0);
        for (int y = _y0 + 1; y < _y1; ++y) runs += (at(x, y) > mean) != (at(x, y - 1) > mean);
    }
    return static_cast<double>(scanned) / static_cast<double>(runs);
}

bool WorthEnlarging(const GreyView &_img, int _x0, int _y0, int _x1, int _y1) {
    return MeanRun(_img, _x0, _y0, _x1, _y1) < kMaxEnlargedRun;
}

} // namespace decoderkit
