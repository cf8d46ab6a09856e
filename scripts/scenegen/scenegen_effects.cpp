/*
 * Simulates the camera on a float grey image and writes the result into the scene as 8-bit pixels.
 * MakeBackground fills an image with smooth texture; ApplyCamera then applies uneven light,
 * shadows, blur and noise in place, converts to bytes and finally runs the JPEG round trip. Values
 * stay unrounded and may leave 0 to 255 until that conversion. An effect whose option is zero is
 * skipped along with its random draws, which shifts the draws of the effects after it.
 */
#include "scripts/scenegen/scenegen_effects.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace scenegen {
namespace {

// Lets a unique_ptr release the TurboJPEG handle, an untyped pointer, on every way out of
// JpegRoundTrip.
struct TjDeleter {
    void operator()(void *_h) const noexcept {
        if (_h) tjDestroy(_h);
    }
};

// The two-dimensional Gaussian is split into a row pass into tmp and a column pass back, which
// costs two short sums per pixel instead of a full square. _dSigma must be above zero because it
// is a divisor; ApplyCamera checks that.
void GaussianBlur(std::vector<float> &_img, int _w, int _h, double _dSigma) {
    // The kernel is cut at 2.5 sigma: a sigma of 1.2 gives r = 3 and 7 weights.
    const int r = std::max(1, static_cast<int>(std::ceil(2.5 * _dSigma)));
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = static_cast<float>(std::exp(-i * i / (2 * _dSigma * _dSigma)));
    // Scaling the weights to a sum of 1 keeps flat areas at their brightness despite the cut-off
    // tails.
    for (float &v : k) v /= sum;
    std::vector<float> tmp(_img.size());
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) {
            float acc = 0;
            // Positions beyond the frame repeat the edge pixel, so the borders do not darken.
            for (int i = -r; i <= r; ++i) acc += k[i + r] * _img[size_t(y) * _w + std::clamp(x + i, 0, _w - 1)];
            tmp[size_t(y) * _w + x] = acc;
        }
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) {
            float acc = 0;
            for (int i = -r; i <= r; ++i) acc += k[i + r] * tmp[size_t(std::clamp(y + i, 0, _h - 1)) * _w + x];
            _img[size_t(y) * _w + x] = acc;
        }
}

// Noise and the cardboard tint can push values out of range; clamping before the cast stops them
// from wrapping round.
uint8_t Clamp8(float _f) { return static_cast<uint8_t>(std::clamp(std::lround(_f), 0L, 255L)); }

// Compresses and decompresses the frame as a camera's MJPG stream and the decode stage would.
void JpegRoundTrip(Scene &_s, int _s32Quality) {
    const bool bColour = !_s.bgr.empty();
    std::vector<uint8_t> jpeg = EncodeJpeg(bColour ? _s.bgr.data() : _s.grey.data(), _s.width, _s.height,
                                           bColour ? 3 : 1, _s32Quality);
    std::unique_ptr<void, TjDeleter> hJpeg{tjInitDecompress()};
    // On failure the frame keeps its uncompressed pixels and _s.jpeg is left as it was.
    if (jpeg.empty() || !hJpeg) return;
    _s.jpeg = jpeg;
    // Grey and colour are both decoded from the same JPEG, over the pixels it was made from. The
    // buffers must already have their full size; a pitch of 0 means rows without padding.
    tjDecompress2(hJpeg.get(), jpeg.data(), jpeg.size(), _s.grey.data(), _s.width, 0, _s.height, TJPF_GRAY,
                  TJFLAG_ACCURATEDCT);
    if (bColour)
        tjDecompress2(hJpeg.get(), jpeg.data(), jpeg.size(), _s.bgr.data(), _s.width, 0, _s.height, TJPF_BGR,
                      TJFLAG_ACCURATEDCT);
}

// Soft shadows: each darkens the light beyond a line (a box edge) or inside an ellipse (an arm
// or a hand), with an edge a few tens of pixels wide.
void SoftShadows(const SceneOptions &_o, std::mt19937 &_rng, std::vector<float> &_img) {
    std::uniform_real_distribution<double> u(0, 1);
    const int w = _o.width, h = _o.height;
    const double side = std::min(w, h);
    for (int i = 0; i < _o.shadowCount; ++i) {
        const bool bEdge = _rng() % 2 == 0;
        const double cx = w * u(_rng), cy = h * u(_rng), a = 6.283185307179586 * u(_rng);
        const double rx = side * (0.2 + 0.5 * u(_rng)), ry = rx * (0.25 + 0.5 * u(_rng));
        const double soft = side * (0.02 + 0.08 * u(_rng));
        const double depth = _o.shadowDepth * (0.6 + 0.4 * u(_rng));
        const double ca = std::cos(a), sa = std::sin(a);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Turns the offset into the shadow's own axes, so that px runs across a straight
                // edge or along the ellipse's rx.
                const double dx = x - cx, dy = y - cy, px = dx * ca + dy * sa, py = -dx * sa + dy * ca;
                // Signed distance into the shadow, roughly in pixels.
                const double d = bEdge ? px : (1 - std::hypot(px / rx, py / ry)) * ry;
                // The outline itself gets half the depth. With soft = 20 the shadow starts at d =
                // -10, is half strength at 0 and full at 10, and the cubic flattens both ends.
                const double t = std::clamp(d / soft + 0.5, 0.0, 1.0), smooth = t * t * (3 - 2 * t);
                // Shadows multiply, so overlaps get darker: two of depth 0.5 leave a quarter of
                // the light.
                _img[size_t(y) * w + x] *= static_cast<float>(1 - depth * smooth);
            }
    }
}

} // namespace

void MakeBackground(int _w, int _h, std::mt19937 &_rng, std::vector<float> &_img) {
    // Value noise on a coarse grid, bilinearly interpolated.
    const int cell = 48, gw = _w / cell + 2, gh = _h / cell + 2;
    // The two extra points per axis cover the right and lower neighbours: at width 640 there are
    // 15 columns, and pixel 639 reads columns 13 and 14.
    std::vector<float> grid(size_t(gw) * gh);
    std::uniform_real_distribution<float> d(110, 170);
    for (float &v : grid) v = d(_rng);
    _img.assign(size_t(_w) * _h, 0);
    for (int y = 0; y < _h; ++y)
        for (int x = 0; x < _w; ++x) {
            const float fx = float(x) / cell, fy = float(y) / cell;
            const int ix = int(fx), iy = int(fy);
            const float tx = fx - ix, ty = fy - iy;
            const float *g = &grid[size_t(iy) * gw + ix];
            _img[size_t(y) * _w + x] = (g[0] * (1 - tx) + g[1] * tx) * (1 - ty) + (g[gw] * (1 - tx) + g[gw + 1] * tx) * ty;
        }
}

// The order matters: blur comes before noise, so the grain stays sharp from pixel to pixel. _img
// and _mask must hold one entry for each pixel of the frame size in _o.
void ApplyCamera(const SceneOptions &_o, std::mt19937 &_rng, std::vector<float> &_img,
                 const std::vector<uint8_t> &_mask, Scene &_s) {
    const int w = _o.width, h = _o.height;
    if (_o.lightFalloff > 0) {
        // Light from one side: a linear ramp across the frame and a mild vignette.
        const double a = std::uniform_real_distribution<double>(0, 6.283185307179586)(_rng);
        const double ca = std::cos(a), sa = std::sin(a), half = std::hypot(w, h) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = x - w / 2.0, dy = y - h / 2.0;
                const double ramp = ((dx * ca + dy * sa) / half + 1) / 2;
                const double vig = (dx * dx + dy * dy) / (half * half);
                // ramp and vig both stay within 0 to 1 and their weights sum to 1, so no pixel
                // loses more than the lightFalloff share. At the centre ramp is 0.5 and vig 0, so
                // a falloff of 0.4 leaves 0.86 there.
                _img[size_t(y) * w + x] *= static_cast<float>(1 - _o.lightFalloff * (0.7 * ramp + 0.3 * vig));
            }
    }
    if (_o.shadowCount > 0) SoftShadows(_o, _rng, _img);
    if (_o.blurSigma > 0) GaussianBlur(_img, w, h, _o.blurSigma);
    if (_o.shotNoise > 0) {
        // Read noise and shot noise: the variance grows with the light a pixel gathers.
        std::normal_distribution<float> n(0, 1);
        const float read2 = static_cast<float>(_o.noiseSigma * _o.noiseSigma), shot = static_cast<float>(_o.shotNoise);
        // Variances add, not deviations: noiseSigma 3, shotNoise 0.5 and a pixel at 110 give 9 +
        // 55 = 64, a deviation of 8. The max keeps a negative pixel from lowering the variance.
        for (float &v : _img) v += n(_rng) * std::sqrt(read2 + shot * std::max(v, 0.0f));
    } else if (_o.noiseSigma > 0) {
        std::normal_distribution<float> n(0, static_cast<float>(_o.noiseSigma));
        for (float &v : _img) v += n(_rng);
    }
    _s.grey.resize(_img.size());
    if (_o.colour) {
        // Brown cardboard around neutral labels; grey is the colour frame's luma.
        _s.bgr.resize(_img.size() * 3);
        for (size_t i = 0; i < _img.size(); ++i) {
            const float v = _img[i];
            // Unmasked pixels are tinted: 100 becomes blue 72, green 93 and red 112, with a grey
            // of 96. On labels all channels are equal and the luma weights sum to 1, so grey stays
            // v.
            const float b = _mask[i] ? v : v * 0.72f, g = _mask[i] ? v : v * 0.93f, r = _mask[i] ? v : v * 1.12f;
            _s.bgr[3 * i] = Clamp8(b), _s.bgr[3 * i + 1] = Clamp8(g), _s.bgr[3 * i + 2] = Clamp8(r);
            _s.grey[i] = Clamp8(0.114f * b + 0.587f * g + 0.299f * r);
        }
    } else {
        for (size_t i = 0; i < _img.size(); ++i) _s.grey[i] = Clamp8(_img[i]);
    }
    if (_o.jpegQuality > 0) JpegRoundTrip(_s, _o.jpegQuality);
}

} // namespace scenegen
