/*
 * Resamples and sharpens small grey images in floating point, going back to bytes only at the end
 * of each operation. Enlarging works out the source samples and weights for each axis, filters the
 * needed rows along x, then combines four of those rows for each output row. Both sharpeners
 * change the image in place and share one normalised kernel and one two-pass blur; an empty image
 * is left as it is. No state outlives a call.
 */
#include "decoderkit/kit_enhance.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace decoderkit {
namespace {

// Catmull-Rom weights of the four source samples around a point _t (0..1) past the second.
std::array<float, 4> CubicWeights(double _t) {
    // The four weights sum to 1: _t = 0 gives 0, 1, 0, 0 and _t = 0.5 gives -0.0625, 0.5625,
    // 0.5625, -0.0625.
    const double t2 = _t * _t, t3 = t2 * _t;
    return {static_cast<float>((-t3 + 2 * t2 - _t) / 2), static_cast<float>((3 * t3 - 5 * t2 + 2) / 2),
            static_cast<float>((-3 * t3 + 4 * t2 + _t) / 2), static_cast<float>((t3 - t2) / 2)};
}

// For each output index along one axis: the first of its four source samples and their weights.
struct Taps {
    // May lie before the image or run past its end, so whoever reads the samples must clamp the
    // index.
    std::vector<int> first;
    std::vector<std::array<float, 4>> w;
};

Taps AxisTaps(int _s32Out, int _s32Origin, double _k) {
    Taps t;
    t.first.resize(static_cast<size_t>(_s32Out));
    t.w.resize(static_cast<size_t>(_s32Out));
    for (int i = 0; i < _s32Out; ++i) {
        // Pixel centres sit at half positions. With origin 10 and _k = 2, output 0 maps to 9.75,
        // so its samples are 8 to 11 and the fraction is 0.75.
        const double src = _s32Origin + (i + 0.5) / _k - 0.5;
        const double f = std::floor(src);
        t.first[i] = static_cast<int>(f) - 1;
        t.w[i] = CubicWeights(src - f);
    }
    return t;
}

// Negative cubic weights and sharpening both overshoot the byte range; without the clamp, 260
// would wrap to 4.
uint8_t ToByte(float _v) { return static_cast<uint8_t>(std::clamp(std::lround(_v), 0L, 255L)); }

std::vector<float> GaussianKernel(double _dSigma) {
    // Three sigmas to each side, and at least one pixel: sigma 1 gives 7 weights, sigma 0.2 gives
    // 3.
    const int r = std::max(1, static_cast<int>(std::ceil(3 * _dSigma)));
    std::vector<float> k(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = static_cast<float>(std::exp(-0.5 * i * i / (_dSigma * _dSigma)));
    // Weights that sum to 1 keep a flat area at its own grey level.
    for (float &v : k) v = static_cast<float>(v / sum);
    return k;
}

// Separable Gaussian blur of a w x h float image, edges repeated.
void Blur(const std::vector<float> &_src, int _w, int _h, const std::vector<float> &_k, std::vector<float> &_tmp,
          std::vector<float> &_dst) {
    const int r = static_cast<int>(_k.size() / 2);
    _tmp.resize(_src.size());
    _dst.resize(_src.size());
    for (int y = 0; y < _h; ++y) {
        const float *row = &_src[static_cast<size_t>(y) * _w];
        float *out = &_tmp[static_cast<size_t>(y) * _w];
        for (int x = 0; x < _w; ++x) {
            float s = 0;
            for (int i = -r; i <= r; ++i) s += _k[i + r] * row[std::clamp(x + i, 0, _w - 1)];
            out[x] = s;
        }
    }
    // The pass down the columns adds whole weighted rows, so memory is still read in row order.
    for (int y = 0; y < _h; ++y) {
        float *out = &_dst[static_cast<size_t>(y) * _w];
        std::fill(out, out + _w, 0.0f);
        for (int i = -r; i <= r; ++i) {
            const float *row = &_tmp[static_cast<size_t>(std::clamp(y + i, 0, _h - 1)) * _w];
            const float k = _k[i + r];
            for (int x = 0; x < _w; ++x) out[x] += k * row[x];
        }
    }
}

} // namespace

GreyImage EnlargeCubic(const GreyView &_img, int _x0, int _y0, int _x1, int _y1, double _k) {
    GreyImage out;
    _x0 = std::max(0, _x0), _y0 = std::max(0, _y0), _x1 = std::min(_x1, _img.w), _y1 = std::min(_y1, _img.h);
    if (_x1 <= _x0 || _y1 <= _y0 || _k <= 0) return out;
    // Fractions are dropped: 5 pixels enlarged 1.5 times give 7.
    out.w = static_cast<int>((_x1 - _x0) * _k), out.h = static_cast<int>((_y1 - _y0) * _k);
    if (out.w < 1 || out.h < 1) return {};
    const Taps tx = AxisTaps(out.w, _x0, _k), ty = AxisTaps(out.h, _y0, _k);
    // Rows of the source that the output needs, each enlarged along x once.
    const int r0 = std::max(0, ty.first.front()), r1 = std::min(_img.h - 1, ty.first.back() + 3);
    std::vector<float> rows(static_cast<size_t>(r1 - r0 + 1) * out.w);
    for (int y = r0; y <= r1; ++y) {
        const uint8_t *src = _img.p + static_cast<size_t>(y) * _img.stride;
        float *dst = &rows[static_cast<size_t>(y - r0) * out.w];
        for (int x = 0; x < out.w; ++x) {
            float s = 0;
            // Clamped to the image and not to the crop, so pixels just outside the crop still
            // shape its border.
            for (int j = 0; j < 4; ++j) s += tx.w[x][j] * src[std::clamp(tx.first[x] + j, 0, _img.w - 1)];
            dst[x] = s;
        }
    }
    out.p.resize(static_cast<size_t>(out.w) * out.h);
    for (int y = 0; y < out.h; ++y) {
        const float *src[4];
        // Sample rows only ascend with y, so this clamp takes effect only at the image's top and
        // bottom edges.
        for (int j = 0; j < 4; ++j) src[j] = &rows[static_cast<size_t>(std::clamp(ty.first[y] + j, r0, r1) - r0) * out.w];
        uint8_t *dst = &out.p[static_cast<size_t>(y) * out.w];
        const std::array<float, 4> &w = ty.w[y];
        for (int x = 0; x < out.w; ++x) dst[x] = ToByte(w[0] * src[0][x] + w[1] * src[1][x] + w[2] * src[2][x] + w[3] * src[3][x]);
    }
    return out;
}

void UnsharpMask(GreyImage &_img, double _dSigma, double _dAmount) {
    if (_img.p.empty()) return;
    std::vector<float> f(_img.p.begin(), _img.p.end()), tmp, blurred;
    Blur(f, _img.w, _img.h, GaussianKernel(_dSigma), tmp, blurred);
    const float a = static_cast<float>(_dAmount);
    // With an amount of 1, a pixel of 100 over a blurred 80 becomes 120. Reading from the copy f
    // keeps pixels already written out of the result.
    for (size_t i = 0; i < f.size(); ++i) _img.p[i] = ToByte(f[i] + a * (f[i] - blurred[i]));
}

void Deconvolve(GreyImage &_img, double _dSigma, int _n) {
    if (_img.p.empty()) return;
    const std::vector<float> k = GaussianKernel(_dSigma);
    // Grey levels lifted by one so that black pixels keep a ratio.
    std::vector<float> seen(_img.p.size()), est, conv, ratio, back, tmp;
    for (size_t i = 0; i < seen.size(); ++i) seen[i] = _img.p[i] + 1.0f;
    est = seen;
    for (int step = 0; step < _n; ++step) {
        Blur(est, _img.w, _img.h, k, tmp, conv);
        ratio.resize(seen.size());
        // Above 1 where the blurred estimate is darker than the image seen: 101 against 50.5 gives
        // 2. The floor of 1 keeps the divisor away from zero.
        for (size_t i = 0; i < seen.size(); ++i) ratio[i] = seen[i] / std::max(conv[i], 1.0f);
        Blur(ratio, _img.w, _img.h, k, tmp, back);
        // The kernel is symmetric, so the same blur also serves to spread the ratios back before
        // they correct the estimate.
        for (size_t i = 0; i < est.size(); ++i) est[i] *= back[i];
    }
    // Takes off the lift of one; estimates that fell below 1 end as black.
    for (size_t i = 0; i < est.size(); ++i) _img.p[i] = ToByte(est[i] - 1.0f);
}

} // namespace decoderkit
