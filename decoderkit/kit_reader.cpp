#include "decoderkit/kit_reader.h"

#include <ZXing/ReadBarcode.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "decoderkit/kit_enhance.h"
#include "decoderkit/kit_finders.h"
#include "decoderkit/kit_grid.h"
#include "decoderkit/kit_merge.h"
#include "decoderkit/kit_profile.h"

// Loops over whole rows and lines also have a version for processors with AVX2 (256-bit
// vectors), picked at run time, not by the loader (sanitizers cannot run the loader's pick).
// The values are the same to the bit: each lane multiplies and adds as before (AVX2 holds no
// fused multiply-add).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KIT_WIDE_VECTORS 1
#else
#define KIT_WIDE_VECTORS 0
#endif

namespace decoderkit {
namespace {

#if KIT_WIDE_VECTORS
bool WideVectors() {
    static const bool bWide = __builtin_cpu_supports("avx2");
    return bWide;
}
#endif

using ZXing::BarcodeFormat;
using ZXing::BarcodeFormats;

constexpr int kTile = 640;            // tile side at full resolution
constexpr int kOverlap = 192;         // tiles overlap by the largest 2D code they must hold whole
constexpr int kSmallestTile = 300;    // smaller frames are read as one tile
constexpr int kCell = 16;             // structure cell side
constexpr size_t kMaxRegions = 160;   // bar fields read straightened per frame
constexpr size_t kMaxBlobs = 32;      // second looks per frame
constexpr size_t kMaxAreas = 192;     // textured areas read per frame (more than 128 codes)
constexpr double kNearAxisDeg = 15;   // bar fields also read as they stand
constexpr double kMaxJoinTurn = 0.26;  // radians between two fields read as one code
constexpr double kMaxJoinGap = 120;    // pixels between two fields read as one code
constexpr double kTurn = 0.26;        // radians a second look turns a bar field either way
constexpr int kAgreementPiece = 64;   // pixels of a line compared at one shift
constexpr double kMinAgreement = 0.5; // lines along a code's bars repeat one another at least this
// Lines across two bands of a tall field that repeat one another at least this cross the same bars.
constexpr double kMinBandAgreement = 0.5;
constexpr double kMinInk = 0.33;      // textured areas darker than this may hold 2D codes
constexpr int kMinDarkCells = 4;      // dark textured cells together in a large area: a 2D code
constexpr double kMinGroupInk = 0.4;  // their mean dark share
// Textured blobs whose rectangle is this much bar cells or more lie among bars, as low-contrast
// patches of a stripe sheet do; a 2D code lies on its quiet zone (at most a side beside bars).
constexpr double kMaxBlobBarShare = 0.3;
constexpr int kMaxSmallCodeSide = 224; // largest textured area enlarged by a second look
constexpr int kMinHalfScaleSide = 128; // smallest textured area a second look reads at half scale
constexpr double kBlurredScale = 2.0;  // enlargement of a located symbol's crop
constexpr double kBlurSigma = 1.4;     // frame pixels: the blur an unsharp mask undoes
constexpr double kBlurredSharpen = 1.5; // its amount
constexpr double kDeconvolveSigma = 1.1; // frame pixels: the blur deconvolution undoes
constexpr int kDeconvolveSteps = 5;
constexpr double kMinGridModule = 1.2;  // frame pixels per module of a located symbol's sizes tried
constexpr double kMaxGridModule = 3.5;
const std::vector<double> kGridSigmas = {1.2, 1.4, 1.0}; // blurs tried when estimating its modules
constexpr size_t kGridSizesRead = 4;    // sizes of best fit drawn and read
// The most that the fixed patterns and the quiet zone may miss the fit of a symbol's modules, as
// a share of its contrast: symbols fit them within 0.1, module grids without them from 0.25 on.
constexpr double kMaxFixedMisfit = 0.16;
constexpr double kMinModuleShare = 0.6; // of the module size QR finders were found at, either way
constexpr int kFirstQrSize = 25;        // the QR Code size whose outline stands for one found by its finders
constexpr int kGridScale = 3;           // pixels per module of the symbol drawn clean
constexpr int kMaxSecondBands = 3;    // bands of a tall field; its second look reads the middle one
constexpr size_t kMinEdges = 16;      // edges along a field that may be a code (UPC-E has 34)
constexpr double kMaxElementRatio = 6; // widest to narrowest bar or space (tenth from each end)
constexpr double kMaxLeanAgreement = 0.85; // fields whose lines agree less may have leaning bars
constexpr double kMaxSmallElement = 5.0; // bars and spaces this narrow (mean, pixels) get enlarged looks
// Blur merges the edges of the narrowest bars and spaces, so that a blurred field of narrow bars
// measures wider: up to this it gets the enlarged looks as well as every row.
constexpr double kMaxBlurredElement = 7.0;
constexpr double kMinWideToNarrow = 1.8; // fields whose widths vary less get no deblurred looks
constexpr double kMinDeblurAgreement = 0.75; // least agreement of the lines of a field worth deblurring
constexpr size_t kMinBlurredEdges = 12;      // edges left of a blurred small UPC-E
constexpr double kMaxBlurredElementRatio = 10; // widest to narrowest where blur merged the narrow ones
constexpr double kNormalReach = 20;   // frame pixels either side that set a row's local level
constexpr double kMinNormalSwing = 4; // grey levels: the least mean deviation a row is stretched by
// Fields this long (pixels) get rows normalised: along a long code the light changes most.
constexpr double kMinNormalisedLength = 400;
constexpr int kMaxBlobSide = 1200;    // a long 1D code missed at its size
constexpr int kMaxTextureSide = 480;  // larger unexplained textures are not 2D codes we missed
constexpr double kMaxCropPixels = 1.5e6; // largest enlarged crop of a second look
constexpr double kMaxHalfHeight = 48; // rows of a bar field worth reading
constexpr int kAlongBars = 2;         // frame pixels averaged along the bars on each side
constexpr double kFarReach = 16;      // pixels along the bars between the lines a profile compares
constexpr double kNearReach = 8;      // the same for fields whose bars fan out under perspective
constexpr int kMinAgreeingShare = 6;  // a firm plain read: at least one row in this many agree
constexpr double kRowStep = 2;        // frame pixels between the rows of a bar field's patch

const BarcodeFormats kLinear = BarcodeFormat::EAN13 | BarcodeFormat::EAN8 | BarcodeFormat::UPCA |
                               BarcodeFormat::UPCE | BarcodeFormat::Code39 | BarcodeFormat::Code128;
const BarcodeFormats kMatrix = BarcodeFormat::QRCode | BarcodeFormat::DataMatrix;

// Patch pixel (x, y) lies at frame point (a x + b y + c, d x + e y + f).
struct Affine {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};

ZXing::ReaderOptions Options(BarcodeFormats _formats, bool _bDownscale) {
    ZXing::ReaderOptions o;
    o.setFormats(_formats);
    o.setTryHarder(true);
    o.setTryRotate(true);
    o.setTryInvert(false);
    // Standard Code 39: "+", "%", "$" and "/" are data, not shifts of the full ASCII form.
    o.setTryCode39ExtendedMode(false);
    o.setTryDownscale(_bDownscale);
    o.setMaxNumberOfSymbols(255);
    return o;
}

// A symbol that zxing located (with options that return errors) but could not decode: its
// corners in frame pixels.
struct Located {
    BarcodeFormat format = BarcodeFormat::None;
    std::array<double, 8> quad{};
    int version = 0;  // QR Code version when zxing read it, else 0
    // Found by its finders in place of zxing: the quad depends on the symbol's size.
    bool byFinders = false;
    QrOutline finders;
};

std::array<double, 8> FrameQuad(const ZXing::Position &_pos, const Affine &_t) {
    std::array<double, 8> q;
    for (int i = 0; i < 4; ++i) {
        const double x = _pos[i].x, y = _pos[i].y;
        q[2 * i] = _t.a * x + _t.b * y + _t.c;
        q[2 * i + 1] = _t.d * x + _t.e * y + _t.f;
    }
    return q;
}

// Reads the image into _out; symbols located but not decoded go to *_pLocated when given.
void ReadInto(const uint8_t *_p, int _w, int _h, int _stride, const ZXing::ReaderOptions &_o, const Affine &_t,
              std::vector<Candidate> &_out, std::vector<Located> *_pLocated = nullptr) {
    if (_o.formats().empty() || _w < 1 || _h < 1) return;
    const ZXing::ImageView iv(_p, _w, _h, ZXing::ImageFormat::Lum, _stride);
    for (const ZXing::Barcode &r : ZXing::ReadBarcodes(iv, _o)) {
        if (!r.isValid()) {
            if (_pLocated && r.error() && r.format() != BarcodeFormat::None) {
                Located l;
                l.format = r.format(), l.quad = FrameQuad(r.position(), _t), l.version = std::atoi(r.version().c_str());
                _pLocated->push_back(l);
            }
            continue;
        }
        Candidate c;
        c.format = r.format();
        c.bytes.assign(reinterpret_cast<const char *>(r.bytes().data()), r.bytes().size());
        c.symbologyId = r.symbologyIdentifier();
        c.quad = FrameQuad(r.position(), _t);
        c.outline = c.quad;
        c.lines = r.lineCount();
        _out.push_back(std::move(c));
    }
}

#if KIT_WIDE_VECTORS
// SampleLine inside the frame, eight points at a time with AVX2: the same integer sums, the
// four pixels of each point gathered as two 32-bit words from two pixels before them (which
// lie in the frame's row: the caller keeps the line two pixels from the left edge). Positions
// _fx, _fy (16.16, every point's inside the frame) and the offsets fit 32 bits. Returns how many
// points it sampled, a multiple of eight.
__attribute__((target("avx2"))) int SampleInsideWide(const uint8_t *_p, int _s32Stride, int64_t _fx, int64_t _fy, int64_t _sx,
                                                      int64_t _sy, int _n, uint8_t *_pOut) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i fx = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(_fx)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(_sx))));
    __m256i fy = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(_fy)), _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(_sy))));
    const __m256i stepX = _mm256_set1_epi32(static_cast<int>(8 * _sx)), stepY = _mm256_set1_epi32(static_cast<int>(8 * _sy));
    const __m256i stride = _mm256_set1_epi32(_s32Stride), two = _mm256_set1_epi32(2), byte = _mm256_set1_epi32(0xff);
    const __m256i half = _mm256_set1_epi32(1 << 15);
    // Byte 0 of each 32-bit lane to the low four bytes of each 128-bit half.
    const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1);
    const int *base = reinterpret_cast<const int *>(_p);
    int i = 0;
    for (; i + 8 <= _n; i += 8) {
        const __m256i x0 = _mm256_srli_epi32(fx, 16), y0 = _mm256_srli_epi32(fy, 16);
        const __m256i tx = _mm256_and_si256(_mm256_srli_epi32(fx, 8), byte), ty = _mm256_and_si256(_mm256_srli_epi32(fy, 8), byte);
        const __m256i at = _mm256_sub_epi32(_mm256_add_epi32(_mm256_mullo_epi32(y0, stride), x0), two);
        const __m256i w0 = _mm256_i32gather_epi32(base, at, 1), w1 = _mm256_i32gather_epi32(base, _mm256_add_epi32(at, stride), 1);
        const __m256i a = _mm256_and_si256(_mm256_srli_epi32(w0, 16), byte), b = _mm256_srli_epi32(w0, 24);
        const __m256i c = _mm256_and_si256(_mm256_srli_epi32(w1, 16), byte), d = _mm256_srli_epi32(w1, 24);
        const __m256i top = _mm256_add_epi32(_mm256_slli_epi32(a, 8), _mm256_mullo_epi32(_mm256_sub_epi32(b, a), tx));
        const __m256i bottom = _mm256_add_epi32(_mm256_slli_epi32(c, 8), _mm256_mullo_epi32(_mm256_sub_epi32(d, c), tx));
        const __m256i v = _mm256_srli_epi32(
            _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), ty)), half), 16);
        const __m256i packed = _mm256_shuffle_epi8(v, pick);
        const int lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(packed)), hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1));
        std::memcpy(_pOut + i, &lo, 4), std::memcpy(_pOut + i + 4, &hi, 4);
        fx = _mm256_add_epi32(fx, stepX), fy = _mm256_add_epi32(fy, stepY);
    }
    return i;
}
#endif

// Samples _n points from (_x, _y) in steps of (_dx, _dy), bilinear in 8-bit fixed point, points
// outside the frame taken at its edge.
void SampleLine(const GreyView &_img, double _x, double _y, double _dx, double _dy, int _n, uint8_t *_pOut) {
    constexpr int kOne = 1 << 16;
    const int64_t xMax = static_cast<int64_t>(_img.w - 1) * kOne, yMax = static_cast<int64_t>(_img.h - 1) * kOne;
    int64_t fx = std::llround(_x * kOne), fy = std::llround(_y * kOne);
    const int64_t sx = std::llround(_dx * kOne), sy = std::llround(_dy * kOne);
    if (_n <= 0) return;
    // A line whose two ends lie inside the frame, short of its last row and column, lies inside
    // whole: no point needs clamping and every one has its right and lower neighbours.
    const int64_t ex = fx + sx * (_n - 1), ey = fy + sy * (_n - 1);
    if (std::min(fx, ex) >= 0 && std::max(fx, ex) < xMax && std::min(fy, ey) >= 0 && std::max(fy, ey) < yMax) {
        // a (256 - t) + b t as 256 a + (b - a) t: the same sum with one product.
        const size_t stride = static_cast<size_t>(_img.stride);
        int i = 0;
#if KIT_WIDE_VECTORS
        if (WideVectors() && std::min(fx, ex) >= 2 * kOne && xMax < (int64_t{1} << 31) && yMax < (int64_t{1} << 31) &&
            static_cast<int64_t>(_img.stride) * _img.h < (int64_t{1} << 31) &&
            std::llabs(sx) < (int64_t{1} << 27) && std::llabs(sy) < (int64_t{1} << 27)) {
            i = SampleInsideWide(_img.p, _img.stride, fx, fy, sx, sy, _n, _pOut);
            fx += sx * i, fy += sy * i;
        }
#endif
        for (; i < _n; ++i, fx += sx, fy += sy) {
            const uint8_t *r0 = _img.p + static_cast<size_t>(fy >> 16) * stride + static_cast<size_t>(fx >> 16), *r1 = r0 + stride;
            const int tx = static_cast<int>((fx >> 8) & 0xff), ty = static_cast<int>((fy >> 8) & 0xff);
            const int top = (r0[0] << 8) + (r0[1] - r0[0]) * tx, bottom = (r1[0] << 8) + (r1[1] - r1[0]) * tx;
            _pOut[i] = static_cast<uint8_t>(((top << 8) + (bottom - top) * ty + (1 << 15)) >> 16);
        }
        return;
    }
    for (int i = 0; i < _n; ++i, fx += sx, fy += sy) {
        const int64_t cx = std::clamp<int64_t>(fx, 0, xMax), cy = std::clamp<int64_t>(fy, 0, yMax);
        const int x0 = static_cast<int>(cx >> 16), y0 = static_cast<int>(cy >> 16);
        const int tx = static_cast<int>((cx >> 8) & 0xff), ty = static_cast<int>((cy >> 8) & 0xff);
        const int x1 = x0 + (x0 + 1 < _img.w), y1 = y0 + (y0 + 1 < _img.h);
        const uint8_t *r0 = _img.p + static_cast<size_t>(y0) * _img.stride, *r1 = _img.p + static_cast<size_t>(y1) * _img.stride;
        const int top = r0[x0] * (256 - tx) + r0[x1] * tx, bottom = r1[x0] * (256 - tx) + r1[x1] * tx;
        _pOut[i] = static_cast<uint8_t>((top * (256 - ty) + bottom * ty + (1 << 15)) >> 16);
    }
}

// Blur of the hard camera scenes, frame pixels: the Gaussian that an enlarged look undoes.
constexpr double kDeblurSigma = 1.3;
constexpr int kDeblurSteps = 10;      // steps of the deconvolution: more brings back noise

// The row filter of a regularised deconvolution of Gaussian blur of _dSigma patch pixels: ten
// steps of Van Cittert's iteration f += p - g * f from f = p, which is linear, so one kernel
// does them all. It restores contrast of narrow bars that blur has greyed to a few levels,
// gaining up to eleven times at the finest widths; rows averaged along the bars keep the noise
// it brings back small.
std::vector<float> DeblurKernel(double _dSigma) {
    const int r = static_cast<int>(std::ceil(3 * _dSigma));
    std::vector<double> g(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += g[static_cast<size_t>(i + r)] = std::exp(-0.5 * i * i / (_dSigma * _dSigma));
    for (double &v : g) v /= sum;
    const int reach = r * kDeblurSteps;
    std::vector<double> f(static_cast<size_t>(2 * reach + 1), 0.0), blurred(f.size());
    f[static_cast<size_t>(reach)] = 1;
    for (int step = 0; step < kDeblurSteps; ++step) {
        for (int x = -reach; x <= reach; ++x) {
            double a = 0;
            for (int i = std::max(-r, -reach - x); i <= std::min(r, reach - x); ++i)
                a += g[static_cast<size_t>(i + r)] * f[static_cast<size_t>(x + i + reach)];
            blurred[static_cast<size_t>(x + reach)] = a;
        }
        for (int x = -reach; x <= reach; ++x) f[static_cast<size_t>(x + reach)] += (x == 0) - blurred[static_cast<size_t>(x + reach)];
    }
    // Taps beyond the last one above a thousandth of the centre do nothing a grey level shows.
    int keep = reach;
    while (keep > 0 && std::fabs(f[static_cast<size_t>(reach + keep)]) < 1e-3 * f[static_cast<size_t>(reach)]) --keep;
    return std::vector<float>(f.begin() + (reach - keep), f.begin() + (reach + keep + 1));
}

// Unsharp mask whose side taps lie _dReach patch pixels either side of the centre, each split
// between the two nearest pixels where that is no whole number: one frame pixel in an enlarged
// patch, the reach of the camera's blur, at any enlargement. Brings back narrow bars and spaces
// that blur has greyed; a reach rounded up to 1.2 or 1.33 frame pixels turns bars of 1.75
// pixels per module into others.
std::vector<float> SharpenKernel(double _dReach) {
    const double reach = std::max(1.0, _dReach);
    const int r = static_cast<int>(std::ceil(reach)), lo = static_cast<int>(std::floor(reach));
    const float share = static_cast<float>(reach - lo);
    std::vector<float> k(static_cast<size_t>(2 * r + 1), 0.0f);
    k[static_cast<size_t>(r)] = 3;
    k[static_cast<size_t>(r - lo)] -= 1 - share, k[static_cast<size_t>(r + lo)] -= 1 - share;
    k.front() -= share, k.back() -= share;
    return k;
}

// _pAcc[x] += _fWeight * _pSrc[x] for x below _n: apart from its callers' loops, so that the
// compiler vectorises it.
[[gnu::always_inline]] inline void MultiplyAddLoop(float *__restrict _pAcc, const float *__restrict _pSrc, float _fWeight, int _n) {
    for (int x = 0; x < _n; ++x) _pAcc[x] += _fWeight * _pSrc[x];
}

// _pOut[x] = _pIn[x] clamped to 0..255, for x below _n.
[[gnu::always_inline]] inline void ToGreyLoop(const float *__restrict _pIn, uint8_t *__restrict _pOut, int _n) {
    for (int x = 0; x < _n; ++x) _pOut[x] = static_cast<uint8_t>(static_cast<int>(std::clamp(_pIn[x], 0.0f, 255.0f)));
}

[[gnu::noinline]] void MultiplyAddPlain(float *__restrict _pAcc, const float *__restrict _pSrc, float _fWeight, int _n) {
    MultiplyAddLoop(_pAcc, _pSrc, _fWeight, _n);
}

[[gnu::noinline]] void ToGreyPlain(const float *__restrict _pIn, uint8_t *__restrict _pOut, int _n) { ToGreyLoop(_pIn, _pOut, _n); }

#if KIT_WIDE_VECTORS
[[gnu::noinline]] __attribute__((target("avx2"))) void MultiplyAddWide(float *__restrict _pAcc, const float *__restrict _pSrc,
                                                                        float _fWeight, int _n) {
    MultiplyAddLoop(_pAcc, _pSrc, _fWeight, _n);
}

[[gnu::noinline]] __attribute__((target("avx2"))) void ToGreyWide(const float *__restrict _pIn, uint8_t *__restrict _pOut, int _n) {
    ToGreyLoop(_pIn, _pOut, _n);
}
#endif

void MultiplyAdd(float *__restrict _pAcc, const float *__restrict _pSrc, float _fWeight, int _n) {
#if KIT_WIDE_VECTORS
    if (WideVectors()) return MultiplyAddWide(_pAcc, _pSrc, _fWeight, _n);
#endif
    MultiplyAddPlain(_pAcc, _pSrc, _fWeight, _n);
}

void ToGrey(const float *__restrict _pIn, uint8_t *__restrict _pOut, int _n) {
#if KIT_WIDE_VECTORS
    if (WideVectors()) return ToGreyWide(_pIn, _pOut, _n);
#endif
    ToGreyPlain(_pIn, _pOut, _n);
}

// Makes _v hold at least _n values. A buffer kept from call to call only grows: its values are
// all written before they are read, and a vector grown anew would be zeroed first.
template <typename T>
void Fit(std::vector<T> &_v, size_t _n) {
    if (_v.size() < _n) _v.resize(_n);
}

// _h rows of _w values, each convolved with _kernel (odd length, centred; rows' ends taken at
// their edge value) into 8-bit patch rows.
void FilterRows(const std::vector<float> &_rows, int _w, int _h, const std::vector<float> &_kernel, std::vector<uint8_t> &_patch) {
    const int r = static_cast<int>(_kernel.size() / 2);
    std::vector<std::pair<int, float>> taps;
    for (int i = 0; i <= 2 * r; ++i)
        if (_kernel[static_cast<size_t>(i)] != 0) taps.emplace_back(i, _kernel[static_cast<size_t>(i)]);
    std::vector<float> src(static_cast<size_t>(_w + 2 * r)), acc(static_cast<size_t>(_w));
    Fit(_patch, static_cast<size_t>(_w) * _h);
    for (int y = 0; y < _h; ++y) {
        const float *in = &_rows[static_cast<size_t>(y) * _w];
        std::fill(src.begin(), src.begin() + r, in[0]);
        std::copy(in, in + _w, src.begin() + r);
        std::fill(src.begin() + r + _w, src.end(), in[_w - 1]);
        std::fill(acc.begin(), acc.end(), 0.5f);
        // Tap by tap over the whole row.
        for (const auto &tap : taps) MultiplyAdd(acc.data(), &src[static_cast<size_t>(tap.first)], tap.second, _w);
        ToGrey(acc.data(), &_patch[static_cast<size_t>(y) * _w], _w);
    }
}

// A read on a few rows of a bar field: outline it along the read by the field's bar height,
// unless the read is already that high or the field is higher than the read is long. A read
// of rows _bSlanted across the bars (a look turned off the field's axis) spans the field's
// height along its length: its height says nothing, its ends along the axis do. A read shorter
// along the axis than _dMinSpan keeps its own outline.
void OutlineFromField(const OrientedBox &_box, double _dBarsHalfHeight, bool _bSlanted, double _dMinSpan, Candidate &_c) {
    // Where the bars lean against the axis, the field's cells say little about their length:
    // the rows that read, sheared along the bars, outline the code better.
    if (_box.bx != 0 || _box.by != 0) return;
    const double vx = -_box.uy, vy = _box.ux;
    double u0 = 1e18, u1 = -1e18, v0 = 1e18, v1 = -1e18;
    for (int j = 0; j < 4; ++j) {
        const double dx = _c.quad[2 * j] - _box.cx, dy = _c.quad[2 * j + 1] - _box.cy;
        const double u = dx * _box.ux + dy * _box.uy, v = dx * vx + dy * vy;
        u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
    }
    if ((!_bSlanted && v1 - v0 >= _dBarsHalfHeight) || _dBarsHalfHeight > 0.5 * (u1 - u0) || u1 - u0 < _dMinSpan) return;
    const double h = _dBarsHalfHeight, us[4] = {u0, u1, u1, u0}, vs[4] = {-h, -h, h, h};
    // Keep the read's own corner order: its first corner starts the reading direction.
    const bool bForward = (_c.quad[2] - _c.quad[0]) * _box.ux + (_c.quad[3] - _c.quad[1]) * _box.uy >= 0;
    for (int j = 0; j < 4; ++j) {
        const int src = bForward ? j : (j + 2) % 4;
        _c.outline[2 * j] = _box.cx + us[src] * _box.ux + vs[src] * vx;
        _c.outline[2 * j + 1] = _box.cy + us[src] * _box.uy + vs[src] * vy;
    }
}

// How a bar field's patch is made: k patch pixels per frame pixel along the field, rows
// rowStep (whole) frame pixels apart, each the mean of 2 along + 1 lines one frame pixel apart
// along the bars, then filtered. A look that confirms runs only when the last look before it
// that does not confirm read something: it is the second piece of work that a read of filtered
// rows needs, and a field without a code does not pay for it.
struct BoxLook {
    enum Rows { kPlain, kSharpened, kDeblurred, kNormalised };
    double k = 1.0, rowStep = kRowStep;
    Rows rows = kPlain;
    int along = kAlongBars;
    bool confirms = false;
};

// Each row brought to one mean and contrast along it: its mean and mean deviation over
// _s32Reach patch pixels either side set to the middle grey and a fixed swing. zxing
// thresholds a bar row by one histogram for the whole row; across a shadow or the light's
// falloff along a long code, the spaces in the dark part fall below it.
void NormaliseRows(std::vector<float> &_rows, int _w, int _h, int _s32Reach) {
    std::vector<double> sum(static_cast<size_t>(_w + 1)), dev(static_cast<size_t>(_w + 1));
    std::vector<float> mean(static_cast<size_t>(_w));
    for (int y = 0; y < _h; ++y) {
        float *row = &_rows[static_cast<size_t>(y) * _w];
        for (int x = 0; x < _w; ++x) sum[static_cast<size_t>(x + 1)] = sum[static_cast<size_t>(x)] + row[x];
        auto window = [&](int _x) { return std::pair<int, int>(std::max(0, _x - _s32Reach), std::min(_w, _x + _s32Reach + 1)); };
        for (int x = 0; x < _w; ++x) {
            const auto [a, b] = window(x);
            mean[static_cast<size_t>(x)] = static_cast<float>((sum[static_cast<size_t>(b)] - sum[static_cast<size_t>(a)]) / (b - a));
            dev[static_cast<size_t>(x + 1)] = dev[static_cast<size_t>(x)] + std::fabs(row[x] - mean[static_cast<size_t>(x)]);
        }
        for (int x = 0; x < _w; ++x) {
            const auto [a, b] = window(x);
            // A floor on the swing: flat paper stays flat instead of showing its noise as bars.
            const double d = std::max(kMinNormalSwing, (dev[static_cast<size_t>(b)] - dev[static_cast<size_t>(a)]) / (b - a));
            row[x] = static_cast<float>(128 + 60 * (row[x] - mean[static_cast<size_t>(x)]) / d);
        }
    }
}

// Samples the oriented box with its length along patch rows as each of _looks says, and reads
// each patch: rows as sampled with _oPlain, filtered ones with _oFiltered. The frame is sampled
// once, at the largest scale and over the longest run of the looks; each look takes its rows
// from those lines. Reads are outlined along _pField where the box is that field turned. A box
// _bJoined over two fields in line runs along the line through their centres, which may cross
// the bars of either at a slant: a read of one field alone keeps its own outline there.
void ReadBox(const GreyView &_img, OrientedBox _box, const std::vector<BoxLook> &_looks, const ZXing::ReaderOptions &_oPlain,
             const ZXing::ReaderOptions &_oFiltered, std::vector<Candidate> &_out, const OrientedBox *_pField = nullptr,
             bool _bJoined = false, std::vector<Located> *_pLocated = nullptr) {
    if (_looks.empty()) return;
    const OrientedBox field = _pField ? *_pField : _box;
    const double barsHalfHeight = std::max(1.0, field.halfHeight - 0.75 * kCell);
    const bool bWholeField = field.halfHeight <= kMaxHalfHeight;
    _box.halfHeight = std::min(_box.halfHeight, kMaxHalfHeight);
    const double kMax = 3000.0 / (2 * _box.halfLen);
    // Looks that confirm run only after a read, which few fields give: the frame is sampled at
    // the largest scale of the others, and again at a confirming look's when one runs larger.
    double kFine = 0;
    int maxAlong = 0;
    for (const BoxLook &l : _looks) {
        if (!l.confirms) kFine = std::max(kFine, std::min(l.k, kMax));
        maxAlong = std::max(maxAlong, l.along);
    }
    if (kFine == 0) return;
    // Patch rows lie rowStep frame pixels apart and each averages a run of 2 along + 1 pixels
    // along the bars: noise and JPEG blocks fade, the edges between bars stay sharp. The first
    // look's rows are centred as its own step places them; the others take the same lines.
    auto stepOf = [](const BoxLook &_l) { return std::max(1, static_cast<int>(std::lround(_l.rowStep))); };
    auto rowsOf = [&](const BoxLook &_l) { return static_cast<int>(std::ceil(2 * _box.halfHeight / stepOf(_l))); };
    int span = 0;
    for (const BoxLook &l : _looks) span = std::max(span, (rowsOf(l) - 1) * stepOf(l));
    const double firstStep = stepOf(_looks.front());
    int wFine = static_cast<int>(std::ceil(2 * _box.halfLen * kFine));
    if (wFine < 16 || rowsOf(_looks.front()) < 4) return;
    const Across across(_box);
    const double vx = across.x, vy = across.y;
    const double x0 = _box.cx - _box.halfLen * _box.ux - (_box.halfHeight - firstStep / 2) * vx;
    const double y0 = _box.cy - _box.halfLen * _box.uy - (_box.halfHeight - firstStep / 2) * vy;
    // The frame is sampled once per fine pixel of a line through it, lines one frame pixel
    // apart across the bars, summed up line by line so that a run of any length is one
    // difference.
    const int nLines = span + 2 * maxAlong + 1;
    // The buffers of a worker thread's bar fields, a few megabytes, kept from field to field.
    thread_local std::vector<uint8_t> line, patch;
    thread_local std::vector<int> sums, interpAt, interpNext;
    thread_local std::vector<float> rows, interpShare;
    auto sample = [&] {
        Fit(line, static_cast<size_t>(wFine));
        // Row 0 is the empty sum; every other row is written below.
        Fit(sums, static_cast<size_t>(nLines + 1) * wFine);
        std::fill(sums.begin(), sums.begin() + wFine, 0);
        for (int m = 0; m < nLines; ++m) {
            const double off = m - maxAlong;
            SampleLine(_img, x0 + off * vx, y0 + off * vy, _box.ux / kFine, _box.uy / kFine, wFine, line.data());
            const int *prev = &sums[static_cast<size_t>(m) * wFine];
            int *cur = &sums[static_cast<size_t>(m + 1) * wFine];
            for (int x = 0; x < wFine; ++x) cur[x] = prev[x] + line[x];
        }
    };
    sample();
    bool bGateRead = false;
    for (const BoxLook &look : _looks) {
        if (look.confirms && !bGateRead) continue;
        const size_t nFirst = _out.size();
        if (!look.confirms) bGateRead = false;
        const double k = std::min(look.k, kMax);
        if (k > kFine) kFine = k, wFine = static_cast<int>(std::ceil(2 * _box.halfLen * kFine)), sample();
        const int w = look.k >= kFine ? wFine : static_cast<int>(std::ceil(2 * _box.halfLen * k));
        if (w < 16) continue;
        const int run = 2 * look.along + 1, step = stepOf(look), h = rowsOf(look);
        if (h < 4) continue;
        const float scale = 1.0f / static_cast<float>(run);
        const double ratio = kFine / k;
        if (look.rows == BoxLook::kPlain && w == wFine) {
            // Rows as sampled: the mean of each run straight into the patch.
            Fit(patch, static_cast<size_t>(w) * h);
            for (int y = 0; y < h; ++y) {
                const int first = y * step + maxAlong - look.along;
                const int *lo = &sums[static_cast<size_t>(first) * wFine], *hi = &sums[static_cast<size_t>(first + run) * wFine];
                uint8_t *row = &patch[static_cast<size_t>(y) * w];
                // (hi - lo) / run, by a multiplication that is exact for sums of up to 64 lines.
                const uint32_t m = ((1u << 20) + run - 1) / run;
                for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>((static_cast<uint32_t>(hi[x] - lo[x]) * m) >> 20);
            }
        } else {
        Fit(rows, static_cast<size_t>(w) * h); // every value is written below
        if (w != wFine) {
            // A coarser look: linear between the fine samples around each of its own, the same
            // two samples and weights on every row.
            Fit(interpAt, static_cast<size_t>(w)), Fit(interpNext, static_cast<size_t>(w)), Fit(interpShare, static_cast<size_t>(w));
            for (int x = 0; x < w; ++x) {
                const double f = std::min(x * ratio, wFine - 1.0);
                const int i = static_cast<int>(f);
                interpAt[static_cast<size_t>(x)] = i, interpNext[static_cast<size_t>(x)] = std::min(i + 1, wFine - 1);
                interpShare[static_cast<size_t>(x)] = static_cast<float>(f - i);
            }
        }
        for (int y = 0; y < h; ++y) {
            const int first = y * step + maxAlong - look.along;
            const int *lo = &sums[static_cast<size_t>(first) * wFine], *hi = &sums[static_cast<size_t>(first + run) * wFine];
            float *row = &rows[static_cast<size_t>(y) * w];
            if (w == wFine) {
                for (int x = 0; x < w; ++x) row[x] = static_cast<float>(hi[x] - lo[x]) * scale;
                continue;
            }
            for (int x = 0; x < w; ++x) {
                const int i = interpAt[static_cast<size_t>(x)], j = interpNext[static_cast<size_t>(x)];
                const float u = interpShare[static_cast<size_t>(x)];
                row[x] = (static_cast<float>(hi[i] - lo[i]) * (1 - u) + static_cast<float>(hi[j] - lo[j]) * u) * scale;
            }
        }
        const std::vector<float> kernel = look.rows == BoxLook::kSharpened   ? SharpenKernel(k)
                                          : look.rows == BoxLook::kDeblurred ? DeblurKernel(kDeblurSigma * k)
                                                                             : std::vector<float>{1.0f};
        if (look.rows == BoxLook::kNormalised) NormaliseRows(rows, w, h, static_cast<int>(std::lround(kNormalReach * k)));
        FilterRows(rows, w, h, kernel, patch);
        }
        Affine t;
        t.a = _box.ux / k, t.b = vx * step, t.c = x0;
        t.d = _box.uy / k, t.e = vy * step, t.f = y0;
        const bool bPlain = look.rows == BoxLook::kPlain;
        const ZXing::ReaderOptions &o = bPlain ? _oPlain : _oFiltered;
        ReadInto(patch.data(), w, h, w, o, t, _out, _pLocated);
        bGateRead = bGateRead || _out.size() > nFirst;
        // Reads on fewer agreeing rows, or of filtered rows, need a second piece of work to agree.
        // A plain read that few of the patch's rows agree on is suspect too: where most rows read
        // nothing, a few that pass the check digit can be a misread of a code at the edge of
        // what the look resolves.
        for (size_t i = nFirst; i < _out.size(); ++i)
            _out[i].firm = bPlain && o.minLineCount() >= 3 && _out[i].lines * kMinAgreeingShare >= h,
            _out[i].enlarged = k > 1;
        if (bWholeField)
            for (size_t i = nFirst; i < _out.size(); ++i)
                OutlineFromField(field, barsHalfHeight, _pField != nullptr, _bJoined ? field.halfLen : 0.0, _out[i]);
    }
}

void ReadBox(const GreyView &_img, const OrientedBox &_box, const BoxLook &_look, const ZXing::ReaderOptions &_o,
             std::vector<Candidate> &_out, const OrientedBox *_pField = nullptr, bool _bJoined = false) {
    ReadBox(_img, _box, std::vector<BoxLook>{_look}, _o, _o, _out, _pField, _bJoined);
}

// A bar field's patch with every row of the frame.
const BoxLook kEveryRow{1.0, 1.0, BoxLook::kPlain, kAlongBars};
// Looks at narrow bars: sharpened at four scales, then deblurred, with longer runs along the
// bars against the noise that the deconvolution brings back, at two scales and runs confirming
// the first, so that two of them can agree on a read.
const std::vector<BoxLook> kSharpenedLooks = {
    {1.5, 1.0, BoxLook::kSharpened, kAlongBars}, {2.0, 1.0, BoxLook::kSharpened, kAlongBars},
    {2.5, 1.0, BoxLook::kSharpened, kAlongBars}, {3.0, 1.0, BoxLook::kSharpened, kAlongBars}};
// The sharpened look that probes a field of narrow bars before the others.
const BoxLook kProbeLook = kSharpenedLooks[2];
const std::vector<BoxLook> kDeblurredLooks = {
    {3.0, 1.0, BoxLook::kDeblurred, 5}, {2.0, 1.0, BoxLook::kDeblurred, 8, true}, {3.0, 1.0, BoxLook::kDeblurred, 8, true}};
// The looks that probe a field of narrow bars that also gets the deblurred looks.
const std::vector<BoxLook> kNarrowDeblurProbe = {kProbeLook, kDeblurredLooks.front()};
// Looks at wider bars: every row as sampled, then rows normalised against shadows at two
// scales, the second confirming the first.
const std::vector<BoxLook> kWideBarLooks = {
    kEveryRow, {1.0, 1.0, BoxLook::kNormalised, kAlongBars}, {2.0, 1.0, BoxLook::kNormalised, kAlongBars, true}};
// Rows normalised at narrow bars: enlarged as the sharpened looks are, the second confirming the
// first (at their own size, narrow bars under the camera's blur read on a few rows only).
const std::vector<BoxLook> kNarrowNormalisedLooks = {{2.0, 1.0, BoxLook::kNormalised, kAlongBars},
                                                     {3.0, 1.0, BoxLook::kNormalised, kAlongBars, true}};

std::vector<BoxLook> Concat(std::vector<BoxLook> _a, const std::vector<BoxLook> &_b) {
    _a.insert(_a.end(), _b.begin(), _b.end());
    return _a;
}

// What three lines across a bar field, a few pixels apart along its bars, show.
struct FieldProfile {
    bool barsRunOn = false;  // the lines repeat one another, as a code's bars do
    bool codeLike = false;   // many bars and spaces, of widths a symbology uses (1 to 4 modules)
    double element = 0;      // mean width of its bars and spaces along the middle line, pixels
    double agreement = 0;    // how well the lines repeat one another, 0 to 1
    double narrow = 0, wide = 0; // tenth and ninetieth percentile of the widths, pixels
    size_t edges = 0;
    bool periodic = false;   // bars and spaces of one width each, as stripes have
    std::vector<int> line;   // the edge line along the middle of the field

    bool Worth() const { return barsRunOn && codeLike; }
    // Where blur has merged the narrowest bars and spaces of a code into grey, the edges left
    // are fewer and lie further apart: a code of narrow bars may profile so.
    bool BlurredCode() const {
        return barsRunOn && !periodic && edges >= kMinBlurredEdges && element <= kMaxBlurredElement &&
               wide <= kMaxBlurredElementRatio * narrow && Deblurrable();
    }
    // Every symbology mixes narrow and wide bars and spaces; even blurred, the widest of a code
    // measure about twice its narrowest. Stripes of one width do not.
    bool MixedWidths() const { return wide >= kMinWideToNarrow * narrow; }
    // Worth deblurring: the widths of a code, along bars that run on straight. Printed text,
    // table rules and desk clutter that pass as bar fields repeat one another less.
    bool Deblurrable() const { return MixedWidths() && agreement >= kMinDeblurAgreement; }
};

// Edge profile of a line across the field at _dOffset along the bars: three lines averaged.
std::vector<int> EdgeLine(const GreyView &_img, const OrientedBox &_b, double _dOffset, int _w) {
    const Across across(_b);
    const double vx = across.x, vy = across.y;
    std::vector<uint8_t> line(static_cast<size_t>(_w));
    std::vector<int> sum(static_cast<size_t>(_w), 0);
    for (int k = -1; k <= 1; ++k) {
        const double o = _dOffset + k;
        SampleLine(_img, _b.cx - _b.halfLen * _b.ux + o * vx, _b.cy - _b.halfLen * _b.uy + o * vy, _b.ux, _b.uy, _w, line.data());
        for (int x = 0; x < _w; ++x) sum[x] += line[x];
    }
    std::vector<int> g(static_cast<size_t>(_w), 0);
    for (int x = 1; x + 1 < _w; ++x) g[x] = sum[x + 1] - sum[x - 1];
    return g;
}

// Normalised correlation of two edge lines, each piece of kAgreementPiece pixels at its best
// shift up to _s32Shift pixels: under perspective the bars lean differently along a long code.
double Agreement(const std::vector<int> &_a, const std::vector<int> &_b, int _s32Shift) {
    const int n = static_cast<int>(_a.size());
    double ab = 0, aa = 0, bb = 0;
    for (int x0 = 0; x0 < n; x0 += kAgreementPiece) {
        const int x1 = std::min(n, x0 + kAgreementPiece);
        double pa = 0, best = 0, bestB = 0;
        for (int x = x0; x < x1; ++x) pa += static_cast<double>(_a[x]) * _a[x];
        for (int s = -_s32Shift; s <= _s32Shift; ++s) {
            double pab = 0, pbb = 0;
            for (int x = std::max(x0, -s); x < std::min(x1, n - s); ++x) {
                const double v = _b[x + s];
                pab += _a[x] * v, pbb += v * v;
            }
            if (pbb > 0 && pab / std::sqrt(pbb) > (bestB > 0 ? best / std::sqrt(bestB) : 0)) best = pab, bestB = pbb;
        }
        ab += best, aa += pa, bb += bestB > 0 ? bestB : 0;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// A code's bars run on across the field: lines apart along them (up to _dMaxReach pixels on
// either side of the middle) repeat one another, shifted a little where the bars lean under
// perspective. Lines of text, table rules and texture do not repeat; they are not read as bar
// fields.
FieldProfile Profile(const GreyView &_img, const OrientedBox &_b, double _dMaxReach = kFarReach) {
    FieldProfile p;
    const int w = static_cast<int>(std::ceil(2 * _b.halfLen));
    if (w < 16) return p;
    const double d = std::clamp(0.5 * (_b.halfHeight - 0.75 * kCell), 2.0, _dMaxReach);
    std::vector<int> mid = EdgeLine(_img, _b, 0, w);
    const int shift = static_cast<int>(std::ceil(0.3 * d)) + 1;
    p.agreement = std::min(Agreement(mid, EdgeLine(_img, _b, -d, w), shift), Agreement(mid, EdgeLine(_img, _b, d, w), shift));
    p.barsRunOn = p.agreement >= kMinAgreement;
    // Edges of alternating sign along the middle line: their mean spacing.
    const int t = EdgeThreshold(mid);
    int sign = 0;
    std::vector<int> at;
    for (int x = 0; x < w; ++x) {
        if (std::abs(mid[x]) < t) continue;
        const int s = mid[x] > 0 ? 1 : -1;
        if (s == sign) continue;
        sign = s, at.push_back(x);
    }
    const size_t edges = at.size();
    if (edges < 2) return p;
    p.element = static_cast<double>(at.back() - at.front()) / (edges - 1);
    // Table rules and the like: few edges, or thin lines far apart.
    std::vector<int> widths;
    for (size_t i = 1; i < edges; ++i) widths.push_back(at[i] - at[i - 1]);
    std::sort(widths.begin(), widths.end());
    const double narrow = std::max(1, widths[widths.size() / 10]), wide = widths[widths.size() * 9 / 10];
    // Stripes of one width each (ruled tape, blinds, a grille) profile like a code but are none.
    p.periodic = Periodic(EdgePeaks(mid, t));
    p.codeLike = edges >= kMinEdges && wide <= kMaxElementRatio * narrow && !p.periodic;
    p.narrow = narrow, p.wide = wide, p.edges = edges;
    p.line = std::move(mid);
    return p;
}

// An edge line across a tall field, _dAt pixels from its axis along its bars.
struct BandLine {
    double at = 0;
    std::vector<int> line;
};

// Whether the bars across a band of a tall field, _dAt pixels from its axis, are bars already
// looked at: its middle edge line (_mid) and lines near its top and bottom each repeat the
// nearest line of _seen, the lines of the bands before it, which the band's lines then join.
// Bars that run on through the field are one code's, or a sheet's stripes; codes one above the
// other have bars of their own, and a band that reaches into another code is read.
bool SameBars(const GreyView &_img, const OrientedBox &_band, double _dAt, std::vector<int> &_mid, std::vector<BandLine> &_seen) {
    const double edge = std::max(0.0, _band.halfHeight - kAlongBars - 1);
    const int w = static_cast<int>(_mid.size());
    BandLine lines[3];
    lines[0].at = _dAt, lines[0].line = std::move(_mid);
    lines[1].at = _dAt - edge, lines[1].line = EdgeLine(_img, _band, -edge, w);
    lines[2].at = _dAt + edge, lines[2].line = EdgeLine(_img, _band, edge, w);
    bool bSame = !_seen.empty();
    for (const BandLine &l : lines) {
        if (!bSame) break;
        const BandLine *nearest = &_seen.front();
        for (const BandLine &s : _seen)
            if (std::fabs(s.at - l.at) < std::fabs(nearest->at - l.at)) nearest = &s;
        const int shift = static_cast<int>(std::ceil(0.3 * std::fabs(nearest->at - l.at))) + 1;
        bSame = nearest->line.size() == l.line.size() && Agreement(l.line, nearest->line, shift) >= kMinBandAgreement;
    }
    for (BandLine &l : lines) _seen.push_back(std::move(l));
    return bSame;
}

// The box turned by _dAngle radians about its centre, long enough to still span the field.
OrientedBox Turned(const OrientedBox &_b, double _dAngle) {
    OrientedBox t = _b;
    const double c = std::cos(_dAngle), s = std::sin(_dAngle);
    t.ux = _b.ux * c - _b.uy * s, t.uy = _b.ux * s + _b.uy * c;
    t.halfLen = _b.halfLen + _b.halfHeight * std::fabs(s);
    return t;
}

// The w x h patch whose pixel (x, y) is frame point (a x + c, e y + f), bilinear as SampleLine
// samples it, pixel for pixel; but separably: each frame row is interpolated along x once,
// then two such rows are blended per patch row.
void ScaleCrop(const GreyView &_img, const Affine &_t, int _w, int _h, uint8_t *_pOut) {
    constexpr int kOne = 1 << 16;
    const int64_t xMax = static_cast<int64_t>(_img.w - 1) * kOne, yMax = static_cast<int64_t>(_img.h - 1) * kOne;
    std::vector<int> xs0(static_cast<size_t>(_w)), xs1(static_cast<size_t>(_w)), txs(static_cast<size_t>(_w));
    const int64_t fx0 = std::llround(_t.c * kOne), sx = std::llround(_t.a * kOne);
    for (int x = 0; x < _w; ++x) {
        const int64_t cx = std::clamp<int64_t>(fx0 + sx * x, 0, xMax);
        xs0[x] = static_cast<int>(cx >> 16), txs[x] = static_cast<int>((cx >> 8) & 0xff);
        xs1[x] = xs0[x] + (xs0[x] + 1 < _img.w);
    }
    // Two frame rows interpolated along x, with the frame row each holds.
    std::vector<int> rows[2] = {std::vector<int>(static_cast<size_t>(_w)), std::vector<int>(static_cast<size_t>(_w))};
    int held[2] = {-1, -1};
    auto row = [&](int _y) -> const std::vector<int> & {
        for (int i = 0; i < 2; ++i)
            if (held[i] == _y) return rows[i];
        const int i = held[0] == _y - 1 ? 1 : 0; // keep the row above, which the next patch row may use
        const uint8_t *src = _img.p + static_cast<size_t>(_y) * _img.stride;
        for (int x = 0; x < _w; ++x) rows[i][x] = src[xs0[x]] * (256 - txs[x]) + src[xs1[x]] * txs[x];
        held[i] = _y;
        return rows[i];
    };
    for (int y = 0; y < _h; ++y) {
        const int64_t cy = std::clamp<int64_t>(std::llround((_t.e * y + _t.f) * kOne), 0, yMax);
        const int y0 = static_cast<int>(cy >> 16), ty = static_cast<int>((cy >> 8) & 0xff);
        const int y1 = y0 + (y0 + 1 < _img.h);
        const std::vector<int> &top = row(y0), &bottom = row(y1);
        uint8_t *out = _pOut + static_cast<size_t>(y) * _w;
        for (int x = 0; x < _w; ++x) out[x] = static_cast<uint8_t>((top[x] * (256 - ty) + bottom[x] * ty + (1 << 15)) >> 16);
    }
}

// Crops [x0, x1) x [y0, y1) and reads it enlarged _k times (not when that exceeds kMaxCropPixels).
void ReadCrop(const GreyView &_img, int _x0, int _y0, int _x1, int _y1, double _k, const ZXing::ReaderOptions &_o,
              std::vector<Candidate> &_out, std::vector<Located> *_pLocated = nullptr) {
    _x1 = std::min(_x1, _img.w), _y1 = std::min(_y1, _img.h);
    if (_x1 - _x0 < 8 || _y1 - _y0 < 8) return;
    const int w = static_cast<int>((_x1 - _x0) * _k), h = static_cast<int>((_y1 - _y0) * _k);
    if (static_cast<double>(w) * h > kMaxCropPixels) return;
    Affine t;
    t.a = 1.0 / _k, t.c = _x0, t.e = 1.0 / _k, t.f = _y0;
    // Every pixel is written below; the buffer stays with the thread from frame to frame, so
    // that a crop costs no fresh pages.
    static thread_local std::vector<uint8_t> patch;
    patch.resize(static_cast<size_t>(w) * h);
    if (_k == 0.5) {
        // Half scale: the mean of each 2 x 2 block.
        for (int y = 0; y < h; ++y) {
            const uint8_t *r0 = _img.p + static_cast<size_t>(_y0 + 2 * y) * _img.stride + _x0, *r1 = r0 + _img.stride;
            for (int x = 0; x < w; ++x)
                patch[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) / 4);
        }
    } else {
        ScaleCrop(_img, t, w, h, patch.data());
    }
    ReadInto(patch.data(), w, h, w, _o, t, _out, _pLocated);
}

// Tiles along one axis: their size and origins. A long axis gets tiles of kTile overlapping by
// at least kOverlap, the last one ending at the frame's edge; a short one (a small frame) two
// halves overlapping by kOverlap, so that the work still spreads; a tiny one a single tile.
struct TileAxis {
    int size = 0;
    std::vector<int> starts;
};

TileAxis Tiles(int _n) {
    TileAxis a;
    if (_n <= kTile + kTile / 4) {
        a.size = (_n + kOverlap + 1) / 2;
        if (a.size < kSmallestTile || a.size >= _n) return {_n, {0}};
        a.starts = {0, _n - a.size};
        return a;
    }
    a.size = kTile;
    const int count = (_n - kOverlap + (kTile - kOverlap) - 1) / (kTile - kOverlap);
    for (int i = 0; i < count; ++i) a.starts.push_back(static_cast<int>(static_cast<int64_t>(_n - kTile) * i / (count - 1)));
    return a;
}

// Cells explained by a read: inside its outline, grown by its quiet zone.
std::vector<uint8_t> Covered(const CellMap &_map, const std::vector<Candidate> &_reads) {
    std::vector<uint8_t> covered(_map.kind.size(), 0);
    for (const Candidate &c : _reads) {
        // A small EAN/UPC read still gets the enlarged looks that must confirm it.
        if (NeedsTwoLooks(c) && !c.enlarged) continue;
        const std::array<double, 8> q = Widened(c.quad, 0.15);
        double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
        for (int i = 0; i < 4; ++i)
            x0 = std::min(x0, q[2 * i]), x1 = std::max(x1, q[2 * i]), y0 = std::min(y0, q[2 * i + 1]),
            y1 = std::max(y1, q[2 * i + 1]);
        const double margin = 0.75 * _map.cell;
        const int cx0 = std::max(0, static_cast<int>((x0 - margin) / _map.cell));
        const int cy0 = std::max(0, static_cast<int>((y0 - margin) / _map.cell));
        const int cx1 = std::min(_map.cw - 1, static_cast<int>((x1 + margin) / _map.cell));
        const int cy1 = std::min(_map.ch - 1, static_cast<int>((y1 + margin) / _map.cell));
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                if (InsideGrown(q, (cx + 0.5) * _map.cell, (cy + 0.5) * _map.cell, margin))
                    covered[static_cast<size_t>(cy) * _map.cw + cx] = 1;
    }
    return covered;
}

// Two fields in line, of about one direction, with a short gap between them: one long code
// whose middle lost its bar cells (a wide space, a shadow, bars leaning under perspective). The
// box over both, along the line through their centres, is read as well.
std::vector<OrientedBox> Joined(const std::vector<OrientedBox> &_boxes) {
    std::vector<OrientedBox> out;
    for (size_t i = 0; i < _boxes.size(); ++i)
        for (size_t j = i + 1; j < _boxes.size(); ++j) {
            const OrientedBox &a = _boxes[i], &b = _boxes[j];
            if (std::fabs(a.ux * b.ux + a.uy * b.uy) < std::cos(kMaxJoinTurn)) continue;
            const double dx = b.cx - a.cx, dy = b.cy - a.cy, dist = std::hypot(dx, dy);
            if (dist <= 0) continue;
            const double ux = dx / dist, uy = dy / dist;
            // The line through the centres must run along both fields.
            if (std::fabs(ux * a.ux + uy * a.uy) < std::cos(kMaxJoinTurn) || std::fabs(ux * b.ux + uy * b.uy) < std::cos(kMaxJoinTurn))
                continue;
            const double gap = dist - a.halfLen - b.halfLen;
            if (gap > kMaxJoinGap || gap < -0.5 * std::min(a.halfLen, b.halfLen)) continue;
            OrientedBox m;
            m.ux = ux, m.uy = uy;
            const double lo = -a.halfLen, hi = dist + b.halfLen;
            m.cx = a.cx + ux * (lo + hi) / 2, m.cy = a.cy + uy * (lo + hi) / 2;
            m.halfLen = (hi - lo) / 2;
            m.halfHeight = std::max(a.halfHeight, b.halfHeight);
            out.push_back(m);
        }
    return out;
}

// A field taller than a patch (parallel codes side by side, or tall bars) is read in bands
// that overlap by half.
std::vector<OrientedBox> WithJoined(std::vector<OrientedBox> _boxes) {
    const std::vector<OrientedBox> joined = Joined(_boxes);
    _boxes.insert(_boxes.end(), joined.begin(), joined.end());
    return _boxes;
}

// At most _nMax bands per field, spread over it.
std::vector<OrientedBox> Bands(const std::vector<OrientedBox> &_boxes, int _nMax = 1 << 20) {
    std::vector<OrientedBox> bands;
    for (const OrientedBox &b : _boxes) {
        if (b.halfHeight <= kMaxHalfHeight) {
            bands.push_back(b);
            continue;
        }
        const int n = std::min(_nMax, static_cast<int>(std::ceil(2 * (b.halfHeight - kMaxHalfHeight) / kMaxHalfHeight)) + 1);
        for (int i = 0; i < n; ++i) {
            const double v = -b.halfHeight + kMaxHalfHeight + (2 * (b.halfHeight - kMaxHalfHeight)) * i / std::max(1, n - 1);
            OrientedBox band = b;
            band.cx = b.cx - v * b.uy, band.cy = b.cy + v * b.ux;
            band.halfHeight = kMaxHalfHeight + 0.01; // a part of a field: no field outline
            bands.push_back(band);
        }
    }
    return bands;
}

using Task = std::function<void(std::vector<Candidate> &)>;

std::vector<Candidate> RunTasks(WorkerPool &_pool, const std::vector<Task> &_tasks) {
    std::vector<std::vector<Candidate>> outs(_tasks.size());
    _pool.Run(_tasks.size(), [&](size_t i) { _tasks[i](outs[i]); });
    std::vector<Candidate> all;
    for (auto &v : outs) all.insert(all.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    return all;
}


// The reader options of one frame's pieces of work.
struct Looks {
    BarcodeFormats linear, matrix;
    ZXing::ReaderOptions matrixOnly, matrixLocate, half, bars, barsLocate, barsAgain, probe, axis;

    explicit Looks(BarcodeFormats _formats)
        : linear(_formats & kLinear), matrix(_formats & kMatrix), matrixOnly(Options(matrix, false)), half(Options(matrix, true)), bars(Options(linear, false)) {
        // A bar field's patch rows are straightened and averaged along the bars: a read must
        // agree on more rows than zxing's default two before it counts. Second looks need two
        // pieces of work to agree instead (see Candidate::firm).
        bars.setTryRotate(false);
        bars.setMinLineCount(3);
        barsAgain = bars;
        barsAgain.setMinLineCount(2);
        // The first look at a field also notes a symbol that fails its check.
        barsLocate = bars;
        barsLocate.setReturnErrors(true);
        // A probing look counts a symbol that fails its check as well as one read.
        probe = barsAgain;
        probe.setReturnErrors(true);
        // Near-axis fields as they stand: zxing's own scan, as one plain call would make it.
        axis = bars;
        axis.setMinLineCount(2);
        // A 2D symbol that zxing locates but cannot decode is evidence of a code worth the
        // looks that undo the camera's blur (see FrameReader::ReadBlurred).
        matrixLocate = matrixOnly;
        matrixLocate.setReturnErrors(true);
    }
};

// One frame's pieces of work; the tasks refer to this object, which must outlive their run.
class FrameReader {
public:
    FrameReader(const GreyView &_img, BarcodeFormats _formats, WorkerPool &_pool) : img_(_img), looks_(_formats) {
        ComputeCells(img_, kCell, _pool, map_);
    }

    // First looks go only where the cells show code-like structure: every bar field read
    // straightened, near-axis fields also as they stand at full resolution, and every textured
    // area read as it stands for 2D codes. Flat paper and background cost only the cells.
    std::vector<Task> FirstLooks() {
        std::vector<Task> tasks;
        if (!looks_.linear.empty()) {
            const std::vector<OrientedBox> regions = FindBarRegions(map_, kMaxRegions), boxes = WithJoined(regions);
            regions_ = regions, symbolSeen_.assign(regions.size(), 0);
            for (size_t i = 0; i < boxes.size(); ++i)
                tasks.push_back([this, nField = i, b = boxes[i], bJoined = i >= regions.size()](std::vector<Candidate> &out) {
                    if (!Profile(img_, b).Worth()) return;
                    // A tall field (a stripe sheet, or codes side by side) is read band by band;
                    // a band whose lines do not look like a code's is not read, nor one whose
                    // bars are those of a band already read: bars that run on from band to band
                    // are one code's (or a sheet's stripes), and its second look reads it again.
                    const std::vector<OrientedBox> bands = Bands({b});
                    std::vector<Located> located;
                    std::vector<BandLine> seen;
                    // A band of the same bars as one that read a code is still read: its own
                    // rows outline the code where the field's axis does not follow the code's.
                    bool bLastRead = false;
                    for (size_t i = 0; i < bands.size(); ++i) {
                        if (bands.size() > 1) {
                            FieldProfile p = Profile(img_, bands[i]);
                            const double at = (bands[i].cy - b.cy) * b.ux - (bands[i].cx - b.cx) * b.uy;
                            if (!p.Worth() || (SameBars(img_, bands[i], at, p.line, seen) && !bLastRead)) continue;
                        }
                        const size_t nBefore = out.size();
                        ReadBox(img_, bands[i], {BoxLook{}}, looks_.barsLocate, looks_.barsLocate, out, nullptr, bJoined, &located);
                        bLastRead = out.size() > nBefore;
                    }
                    if (nField < symbolSeen_.size() && !located.empty()) symbolSeen_[nField] = 1;
                    if (NearAxis(b)) ReadAxisCrop(b, out);
                });
        }
        if (!looks_.matrix.empty()) {
            std::vector<Area> large;
            for (const Area &area : TextureAreas()) {
                if (area.x1 - area.x0 <= kMaxTextureSide && area.y1 - area.y0 <= kMaxTextureSide) {
                    if (Ink(area) < kMinInk) continue;
                    tasks.push_back([this, area](std::vector<Candidate> &out) { ReadArea(area, looks_.matrixOnly, out); });
                    continue;
                }
                large.push_back(area);
            }
            // A large textured area: a sheet of print, or codes side by side. The modules of a
            // 2D code make a group of dark cells in it, which print, whose dark cells lie
            // scattered, rarely does (see DarkGroups): only the groups are read. A small one
            // holds a code of small modules: it is read enlarged, and where that reads nothing,
            // as it stands with two more cells around it (zxing's threshold blocks then fall
            // differently on its modules). A larger one is read as it stands (in windows that
            // hold any code up to their overlap whole where it is large), and at half scale for
            // a code of large modules.
            for (const Area &g : DarkGroups(large)) {
                const int side = std::max(g.x1 - g.x0, g.y1 - g.y0);
                if (side <= kMaxSmallCodeSide) {
                    tasks.push_back([this, g](std::vector<Candidate> &out) {
                        ReadCrop(img_, g.x0, g.y0, g.x1, g.y1, 1.5, looks_.matrixOnly, out);
                        if (out.empty())
                            ReadArea(Clipped(g.x0 - 2 * kCell, g.y0 - 2 * kCell, g.x1 + 2 * kCell, g.y1 + 2 * kCell), looks_.matrixOnly, out);
                    });
                    continue;
                }
                if (side <= kMaxTextureSide)
                    tasks.push_back([this, g](std::vector<Candidate> &out) { ReadArea(g, looks_.matrixOnly, out); });
                else
                    for (const Area &w : Windows(g))
                        tasks.push_back([this, w](std::vector<Candidate> &out) { ReadArea(w, looks_.matrixOnly, out); });
                tasks.push_back([this, g](std::vector<Candidate> &out) { ReadCrop(img_, g.x0, g.y0, g.x1, g.y1, 0.5, looks_.half, out); });
            }
        }
        return tasks;
    }

    // Second looks where the structure says "code" but nothing was read: bar fields
    // straightened, every row, then enlarged and sharpened; textures alone in a crop, enlarged.
    std::vector<Task> SecondLooks(const std::vector<Candidate> &_reads) {
        std::vector<Task> tasks;
        const std::vector<uint8_t> covered = Covered(map_, _reads);
        std::vector<OrientedBox> fields;
        if (!looks_.linear.empty())
            for (const Blob &bl : FindBlobs(map_, covered, kCellBars, kMaxBlobSide, kMaxBlobs)) fields.push_back(bl.box);
        // A field left unread after its first look is one code (a read one covers its cells),
        // whose bars cross the whole field: the middle band of a tall one is enough.
        std::vector<OrientedBox> boxes = WithJoined(fields);
        const size_t nBlobBoxes = boxes.size();
        if (!looks_.linear.empty())
            for (const OrientedBox &r : FieldsInMixedBlobs(fields, covered)) boxes.push_back(r);
        for (size_t n = 0; n < boxes.size(); ++n) {
            const std::vector<OrientedBox> bands = Bands({boxes[n]}, kMaxSecondBands);
            const bool bJoined = n >= fields.size() && n < nBlobBoxes, bOwn = n >= nBlobBoxes;
            // Enlarged and sharpened where bars are narrow, else every row at full size (and
            // normalised against the light in a long field); turned either way where the lines
            // agree less, as when the bars of one code lean differently under strong perspective.
            tasks.push_back([this, b = bands[bands.size() / 2], bJoined, bOwn](std::vector<Candidate> &out) {
                FieldProfile p = Profile(img_, b);
                // The bars of a steeply tilted code fan out: lines far apart along them no
                // longer repeat one another where lines closer together still do.
                if (!p.Worth() && p.codeLike) p = Profile(img_, b, kNearReach);
                if (!p.Worth() && bOwn) return;
                if (!p.Worth()) {
                    // Blur may have merged so many narrow bars that the field no longer
                    // profiles as a code: it still gets the deblurred looks.
                    if (p.BlurredCode()) ReadBox(img_, b, kDeblurredLooks, looks_.bars, looks_.barsAgain, out, nullptr, bJoined);
                    return;
                }
                // Blurred narrow bars also get deblurred looks where their widths vary as a
                // code's do and the lines along them agree.
                const bool bDeblur = p.element <= kMaxBlurredElement && p.Deblurrable();
                const bool bLong = 2 * b.halfLen >= kMinNormalisedLength;
                const bool bNarrow = p.element <= kMaxSmallElement;
                // Enlarged and deblurred looks are many: a probe goes first (the middle sharpened
                // look at narrow bars, the first deblurred look where the field gets those), and
                // only a field where it finds a symbol, decoded or failing its check, gets the
                // others. Random stripes show none.
                if (bNarrow && !ShowsSymbol(b, bDeblur ? kNarrowDeblurProbe : std::vector<BoxLook>{kProbeLook}, bJoined)) return;
                // Wider bars: every row, normalised against the light along a long field, probes
                // the field; the other looks run only where it finds a symbol.
                const bool bShown = bNarrow || ShowsSymbol(b, {bLong ? kWideBarLooks[1] : kEveryRow}, bJoined);
                std::vector<BoxLook> boxLooks;
                if (bShown) boxLooks = bNarrow ? kSharpenedLooks : bLong ? kWideBarLooks : std::vector<BoxLook>{kEveryRow};
                if (bDeblur && (bNarrow || ShowsSymbol(b, {kDeblurredLooks.front()}, bJoined)))
                    boxLooks = Concat(boxLooks, kDeblurredLooks);
                const size_t nBefore = out.size();
                ReadBox(img_, b, boxLooks, looks_.bars, looks_.barsAgain, out, nullptr, bJoined);
                // A long code of narrow bars where the probe found a symbol and those looks did
                // not read it twice: the light changes along it as along a long code of wide bars.
                if (bNarrow && bLong && out.size() < nBefore + 2)
                    ReadBox(img_, b, kNarrowNormalisedLooks, looks_.bars, looks_.barsAgain, out, nullptr, bJoined);
                if (bShown && p.agreement < kMaxLeanAgreement)
                    for (double turn : {-kTurn, kTurn}) {
                        const OrientedBox t = Turned(b, turn);
                        if (Profile(img_, t).Worth()) ReadBox(img_, t, kEveryRow, looks_.bars, out, &b);
                    }
            });
        }
        if (!looks_.matrix.empty())
            for (const Blob &bl : FindBlobs(map_, covered, kCellTexture, kMaxTextureSide, kMaxBlobs)) {
                if (bl.ink < kMinInk) continue;
                const bool bAmongBars = BarShare(bl) >= kMaxBlobBarShare;
                // Enlarging helps small modules only, and a 2D code of small modules is small:
                // a larger area that the first look did not read is not enlarged.
                const int side = std::max(bl.x1 - bl.x0, bl.y1 - bl.y0);
                const bool bSmall = side <= kMaxSmallCodeSide;
                // Nor is an area of long dark and light runs (large modules, or blank paper), nor
                // one among bars. Its two enlarged looks ask once: whichever runs first.
                struct Worth {
                    std::once_flag once;
                    bool value = false;
                };
                auto worth = std::make_shared<Worth>();
                auto worthEnlarging = [this, bl, bAmongBars, worth] {
                    std::call_once(worth->once, [&] {
                        worth->value = !bAmongBars && WorthEnlarging(img_, bl.coreX0, bl.coreY0, bl.coreX0 + bl.coreSide, bl.coreY0 + bl.coreSide);
                    });
                    return worth->value;
                };
                if (bSmall)
                    tasks.push_back([this, bl, worthEnlarging](std::vector<Candidate> &out) {
                        if (!worthEnlarging()) return;
                        std::vector<Located> located;
                        ReadCrop(img_, bl.x0, bl.y0, bl.x1, bl.y1, 2.0, looks_.matrixLocate, out, &located);
                        // Blur can merge a QR Code's finder rings so that zxing finds none.
                        if (out.empty() && located.empty() && looks_.matrix.testFlag(BarcodeFormat::QRCode))
                            for (const QrOutline &q : FindQrOutlines(img_, bl.x0 - kCell / 2, bl.y0 - kCell / 2, bl.x1 + kCell / 2,
                                                                     bl.y1 + kCell / 2)) {
                                Located l;
                                l.format = BarcodeFormat::QRCode, l.quad = q.Quad(kFirstQrSize), l.byFinders = true, l.finders = q;
                                located.push_back(l);
                            }
                        if (out.empty()) ReadBlurred(located, out);
                    });
                // A large code whose modules perspective stretches unevenly (a steep tilt):
                // zxing finds its pattern at half scale, where the modules even out.
                if (side >= kMinHalfScaleSide)
                    tasks.push_back([this, bl](std::vector<Candidate> &out) {
                        ReadCrop(img_, bl.x0, bl.y0, bl.x1, bl.y1, 0.5, looks_.matrixOnly, out);
                    });
                // The square its cells call for, without neighbours that joined the group,
                // where that square is small enough to hold a code of small modules: a larger
                // one the first look read as it stands.
                if (!bSmall && bl.coreSide > kMaxSmallCodeSide) continue;
                tasks.push_back([this, bl, bSmall, worthEnlarging](std::vector<Candidate> &out) {
                    if (!worthEnlarging()) return;
                    std::vector<Located> located;
                    ReadCrop(img_, bl.coreX0, bl.coreY0, bl.coreX0 + bl.coreSide, bl.coreY0 + bl.coreSide, 1.5,
                             bSmall ? looks_.matrixOnly : looks_.matrixLocate, out, &located);
                    if (out.empty()) ReadBlurred(located, out);
                });
            }
        return tasks;
    }

private:
    // The share of bar cells in the blob's rectangle.
    double BarShare(const Blob &_bl) const {
        int n = 0, bars = 0;
        for (int cy = std::max(0, _bl.y0 / kCell); cy < std::min(map_.ch, (_bl.y1 + kCell - 1) / kCell); ++cy)
            for (int cx = std::max(0, _bl.x0 / kCell); cx < std::min(map_.cw, (_bl.x1 + kCell - 1) / kCell); ++cx)
                ++n, bars += map_.kind[static_cast<size_t>(cy) * map_.cw + cx] == kCellBars;
        return n > 0 ? static_cast<double>(bars) / n : 0.0;
    }

    // Bar fields where the first look found a symbol failing its check, that no read explains
    // and whose cells joined a blob of another direction: a code touching another code at
    // another angle (or an unconfirmed read of one). The blob's box runs along neither, so each
    // such field also gets the second look along its own axis.
    std::vector<OrientedBox> FieldsInMixedBlobs(const std::vector<OrientedBox> &_blobs, const std::vector<uint8_t> &_covered) const {
        std::vector<OrientedBox> out;
        for (size_t i = 0; i < regions_.size(); ++i) {
            const OrientedBox &r = regions_[i];
            if (!symbolSeen_[i]) continue;
            const int cx = static_cast<int>(r.cx) / kCell, cy = static_cast<int>(r.cy) / kCell;
            if (cx < 0 || cy < 0 || cx >= map_.cw || cy >= map_.ch || _covered[static_cast<size_t>(cy) * map_.cw + cx]) continue;
            bool bInBlob = false, bAligned = false;
            for (const OrientedBox &b : _blobs) {
                const double dx = r.cx - b.cx, dy = r.cy - b.cy;
                if (std::fabs(dx * b.ux + dy * b.uy) > b.halfLen || std::fabs(dy * b.ux - dx * b.uy) > b.halfHeight) continue;
                bInBlob = true;
                // Rows along the blob cross the field's bars end to end only at a small turn.
                bAligned = bAligned || std::fabs(r.ux * b.uy - r.uy * b.ux) * r.halfLen <= r.halfHeight;
            }
            if (bInBlob && !bAligned) out.push_back(r);
        }
        return out;
    }

    // Whether the probing looks at a bar field find a symbol there, read or located.
    bool ShowsSymbol(const OrientedBox &_b, const std::vector<BoxLook> &_probe, bool _bJoined) const {
        std::vector<Candidate> reads;
        std::vector<Located> located;
        ReadBox(img_, _b, _probe, looks_.probe, looks_.probe, reads, nullptr, _bJoined, &located);
        return !reads.empty() || !located.empty();
    }

    // An axis-aligned rectangle of frame pixels, x1 and y1 exclusive.
    struct Area {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // A field within kNearAxisDeg of the frame's rows or columns: scan lines along the rows (or
    // columns) of the frame cross all its bars without resampling.
    static bool NearAxis(const OrientedBox &_b) {
        const double deg = std::atan2(std::fabs(_b.uy), std::fabs(_b.ux)) * 180 / 3.14159265358979;
        return std::min(deg, 90 - deg) < kNearAxisDeg;
    }

    Area Clipped(double _x0, double _y0, double _x1, double _y1) const {
        Area a;
        a.x0 = std::clamp(static_cast<int>(std::floor(_x0)), 0, img_.w), a.y0 = std::clamp(static_cast<int>(std::floor(_y0)), 0, img_.h);
        a.x1 = std::clamp(static_cast<int>(std::ceil(_x1)), 0, img_.w), a.y1 = std::clamp(static_cast<int>(std::ceil(_y1)), 0, img_.h);
        return a;
    }

    // Reads a near-axis bar field's bounding rectangle as it stands (a field along the columns
    // turned a quarter first), with zxing's own scan of every row.
    void ReadAxisCrop(const OrientedBox &_b, std::vector<Candidate> &_out) const {
        const double ex = std::fabs(_b.ux) * _b.halfLen + std::fabs(_b.uy) * _b.halfHeight + kCell / 2;
        const double ey = std::fabs(_b.uy) * _b.halfLen + std::fabs(_b.ux) * _b.halfHeight + kCell / 2;
        const Area a = Clipped(_b.cx - ex, _b.cy - ey, _b.cx + ex, _b.cy + ey);
        const int w = a.x1 - a.x0, h = a.y1 - a.y0;
        if (w < 16 || h < 4) return;
        if (std::fabs(_b.ux) >= std::fabs(_b.uy)) {
            Affine t;
            t.c = a.x0, t.f = a.y0;
            ReadInto(img_.p + static_cast<size_t>(a.y0) * img_.stride + a.x0, w, h, img_.stride, looks_.axis, t, _out);
            return;
        }
        std::vector<uint8_t> turned(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            const uint8_t *row = img_.p + static_cast<size_t>(a.y0 + y) * img_.stride + a.x0;
            for (int x = 0; x < w; ++x) turned[static_cast<size_t>(x) * h + y] = row[x];
        }
        Affine t; // patch (x, y) is frame (x0 + y, y0 + x)
        t.a = 0, t.b = 1, t.c = a.x0, t.d = 1, t.e = 0, t.f = a.y0;
        ReadInto(turned.data(), h, w, h, looks_.axis, t, _out);
    }

    // Symbols located but not decoded: small modules that the camera's blur has merged. Each
    // is read again from its crop enlarged with a cubic interpolator and sharpened against a
    // blur of about 1.4 frame pixels, then from the crop deconvolved before it is enlarged.
    void ReadBlurred(const std::vector<Located> &_located, std::vector<Candidate> &_out) const {
        for (const Located &l : _located) {
            double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
            for (int i = 0; i < 4; ++i)
                x0 = std::min(x0, l.quad[2 * i]), x1 = std::max(x1, l.quad[2 * i]), y0 = std::min(y0, l.quad[2 * i + 1]),
                y1 = std::max(y1, l.quad[2 * i + 1]);
            const double side = std::max(x1 - x0, y1 - y0);
            if (side > kMaxSmallCodeSide) continue;
            const double margin = std::max(8.0, 0.2 * side);
            const Area a = Clipped(x0 - margin, y0 - margin, x1 + margin, y1 + margin);
            const size_t before = _out.size();
            GreyImage sharp = EnlargeCubic(img_, a.x0, a.y0, a.x1, a.y1, kBlurredScale);
            UnsharpMask(sharp, kBlurSigma * kBlurredScale, kBlurredSharpen);
            ReadEnlarged(sharp, a, _out);
            if (_out.size() > before) continue;
            GreyImage flat = EnlargeCubic(img_, a.x0, a.y0, a.x1, a.y1, 1.0);
            Deconvolve(flat, kDeconvolveSigma, kDeconvolveSteps);
            ReadEnlarged(EnlargeCubic(flat.View(), 0, 0, flat.w, flat.h, kBlurredScale), a, _out);
            if (_out.size() > before) continue;
            ReadModules(l, side, _out);
        }
    }

    // The located symbol's modules estimated under the blur for each size it may have, drawn
    // clean and read.
    void ReadModules(const Located &_l, double _dSide, std::vector<Candidate> &_out) const {
        // Square Data Matrix symbols of one data region: larger ones hold alignment patterns
        // that the module fit does not know.
        static const int kDataMatrixSizes[] = {10, 12, 14, 16, 18, 20, 22, 24, 26};
        std::vector<int> sizes;
        if (_l.format == BarcodeFormat::QRCode) {
            if (_l.version > 0) sizes.push_back(17 + 4 * _l.version);
            else
                for (int v = 1; v <= 7; ++v) sizes.push_back(17 + 4 * v);
        } else {
            sizes.assign(std::begin(kDataMatrixSizes), std::end(kDataMatrixSizes));
        }
        ZXing::ReaderOptions o = Options(_l.format, false);
        o.setTryHarder(false);
        const GridKind kind = _l.format == BarcodeFormat::QRCode ? GridKind::kQrCode : GridKind::kDataMatrix;
        // The sizes whose modules the samples fit best are drawn and read, each under a few blurs.
        struct SizeFit {
            double misfit;
            int n;
            std::array<double, 8> quad;
        };
        std::vector<SizeFit> fits;
        for (int n : sizes) {
            const std::array<double, 8> quad = _l.byFinders ? _l.finders.Quad(n) : _l.quad;
            const double module = (_l.byFinders ? std::hypot(quad[2] - quad[0], quad[3] - quad[1]) : _dSide) / n;
            if (module < kMinGridModule || module > kMaxGridModule) continue;
            // Finders seen at a module size leave a few sizes of symbol.
            if (_l.byFinders && (module < kMinModuleShare * _l.finders.module || module > _l.finders.module / kMinModuleShare)) continue;
            const double r = GridResidual(img_, quad, kind, n, kGridSigmas.front());
            if (r >= 0 && r <= kMaxFixedMisfit) fits.push_back({r, n, quad});
        }
        std::sort(fits.begin(), fits.end(), [](const SizeFit &_a, const SizeFit &_b) { return _a.misfit < _b.misfit; });
        if (fits.size() > kGridSizesRead) fits.resize(kGridSizesRead);
        for (const SizeFit &f : fits)
            for (const GreyImage &clean : SampleModules(img_, f.quad, kind, f.n, kGridSigmas, kGridScale)) {
                std::vector<Candidate> got;
                ReadInto(clean.p.data(), clean.w, clean.h, clean.w, o, Affine{}, got);
                for (Candidate &c : got) {
                    c.quad = c.outline = InReadOrder(f.quad, c.quad, clean.w);
                    _out.push_back(std::move(c));
                }
                if (!got.empty()) return;
            }
    }

    // The symbol's corners in the frame, _quad, turned to start where the read of its clean
    // drawing (_read, in the drawing's pixels, _s32Side square) starts: its first corner is the
    // symbol's top-left as it reads.
    static std::array<double, 8> InReadOrder(const std::array<double, 8> &_quad, const std::array<double, 8> &_read, int _s32Side) {
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        int first = 0;
        double best = 1e18;
        for (int k = 0; k < 4; ++k) {
            const double d = std::hypot(_read[0] - corners[k][0] * _s32Side, _read[1] - corners[k][1] * _s32Side);
            if (d < best) best = d, first = k;
        }
        std::array<double, 8> q;
        for (int i = 0; i < 4; ++i) q[2 * i] = _quad[2 * ((first + i) % 4)], q[2 * i + 1] = _quad[2 * ((first + i) % 4) + 1];
        return q;
    }

    // Reads an image enlarged kBlurredScale times from area _a by EnlargeCubic.
    void ReadEnlarged(const GreyImage &_g, const Area &_a, std::vector<Candidate> &_out) const {
        Affine t;
        t.a = t.e = 1.0 / kBlurredScale;
        t.c = _a.x0 + 0.5 / kBlurredScale - 0.5, t.f = _a.y0 + 0.5 / kBlurredScale - 0.5;
        ReadInto(_g.p.data(), _g.w, _g.h, _g.w, looks_.matrixOnly, t, _out);
    }

    void ReadArea(const Area &_a, const ZXing::ReaderOptions &_o, std::vector<Candidate> &_out) const {
        Affine t;
        t.c = _a.x0, t.f = _a.y0;
        ReadInto(img_.p + static_cast<size_t>(_a.y0) * img_.stride + _a.x0, _a.x1 - _a.x0, _a.y1 - _a.y0, img_.stride, _o, t,
                 _out);
    }

    // Rectangles around the groups of textured cells, grown by a cell.
    std::vector<Area> TextureAreas() const {
        const std::vector<uint8_t> none(map_.kind.size(), 0);
        std::vector<Area> areas;
        for (const Blob &bl : FindBlobs(map_, none, kCellTexture, std::max(img_.w, img_.h) + 2 * kCell, kMaxAreas))
            areas.push_back(Clipped(bl.x0, bl.y0, bl.x1 + kCell, bl.y1 + kCell));
        return areas;
    }

    // The rectangles around the groups of the areas' textured cells that may be 2D codes, grown
    // by two cells: room for a code's border cells, which its quiet zone makes lighter. A group
    // holds at least kMinDarkCells cells, each kMinInk dark or more, and kMinGroupInk on
    // average: the modules of a code are about half dark, while the dark cells of print, fewer
    // together, barely pass kMinInk.
    std::vector<Area> DarkGroups(const std::vector<Area> &_areas) const {
        std::vector<Area> groups;
        if (_areas.empty()) return groups;
        std::vector<uint8_t> skip(map_.kind.size(), 1);
        for (const Area &a : _areas)
            for (int cy = a.y0 / kCell; cy < std::min(map_.ch, (a.y1 + kCell - 1) / kCell); ++cy)
                for (int cx = a.x0 / kCell; cx < std::min(map_.cw, (a.x1 + kCell - 1) / kCell); ++cx) {
                    const size_t i = static_cast<size_t>(cy) * map_.cw + cx;
                    skip[i] = map_.ink[i] < kMinInk;
                }
        for (const Blob &bl : FindBlobs(map_, skip, kCellTexture, std::max(img_.w, img_.h) + 2 * kCell, kMaxAreas))
            if (bl.cells >= kMinDarkCells && bl.ink >= kMinGroupInk)
                groups.push_back(Clipped(bl.x0 - 2 * kCell, bl.y0 - 2 * kCell, bl.x1 + 2 * kCell, bl.y1 + 2 * kCell));
        return groups;
    }

    // The mean dark share of the area's textured cells with the most edges (a third of them, so
    // that cells on a code's border, half quiet zone, count little). The modules of 2D codes
    // are about half dark; printed text and table rules much less.
    double Ink(const Area &_a) const {
        std::vector<std::pair<float, float>> cells; // energy, ink
        for (int cy = _a.y0 / kCell; cy < std::min(map_.ch, (_a.y1 + kCell - 1) / kCell); ++cy)
            for (int cx = _a.x0 / kCell; cx < std::min(map_.cw, (_a.x1 + kCell - 1) / kCell); ++cx) {
                const size_t i = static_cast<size_t>(cy) * map_.cw + cx;
                if (map_.kind[i] == kCellTexture) cells.emplace_back(map_.energy[i], map_.ink[i]);
            }
        if (cells.empty()) return 0;
        const size_t n = std::max<size_t>(1, cells.size() / 3);
        std::nth_element(cells.begin(), cells.begin() + (n - 1), cells.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += cells[i].second;
        return sum / n;
    }

    // Windows of kTile over a large area, overlapping by kOverlap.
    std::vector<Area> Windows(const Area &_a) const {
        const TileAxis xs = Tiles(_a.x1 - _a.x0), ys = Tiles(_a.y1 - _a.y0);
        std::vector<Area> v;
        for (int y : ys.starts)
            for (int x : xs.starts)
                v.push_back(Clipped(_a.x0 + x, _a.y0 + y, _a.x0 + x + xs.size, _a.y0 + y + ys.size));
        return v;
    }

    const GreyView img_;
    const Looks looks_;
    CellMap map_;
    // The bar fields of the first looks, and whether each one's look found a symbol failing its
    // check (each task writes its own).
    std::vector<OrientedBox> regions_;
    std::vector<uint8_t> symbolSeen_;
};

} // namespace

namespace {

FrameRead g_fnFrameRead = ReadFrame;

} // namespace

FrameRead SetFrameRead(FrameRead _fnRead) {
    const FrameRead old = g_fnFrameRead;
    g_fnFrameRead = _fnRead ? _fnRead : ReadFrame;
    return old;
}

FrameRead CurrentFrameRead() { return g_fnFrameRead; }

std::vector<Candidate> ReadFrame(const GreyView &_img, BarcodeFormats _formats, WorkerPool &_pool) {
    FrameReader reader(_img, _formats, _pool);
    std::vector<Candidate> first = RunTasks(_pool, reader.FirstLooks());
    const std::vector<Task> again = reader.SecondLooks(MergeCandidates(first));
    if (again.empty()) return MergeCandidates(std::move(first));
    // Every read of the first looks counts again, so that a second look can confirm a read
    // that needed two.
    std::vector<Candidate> more = RunTasks(_pool, again);
    first.insert(first.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return MergeCandidates(std::move(first));
}

} // namespace decoderkit
