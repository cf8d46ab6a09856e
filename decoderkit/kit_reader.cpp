#include "decoderkit/kit_reader.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "decoderkit/kit_enhance.h"
#include "decoderkit/kit_finders.h"
#include "decoderkit/kit_grid.h"
#include "decoderkit/kit_merge.h"

namespace decoderkit {
namespace {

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
constexpr double kMinInk = 0.33;      // textured areas darker than this may hold 2D codes
constexpr int kMaxSmallCodeSide = 224; // largest textured area enlarged by a second look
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
constexpr int kMaxSecondBands = 3;    // bands of a tall field that second looks read
constexpr size_t kMinEdges = 16;      // edges along a field that may be a code (UPC-E has 34)
constexpr double kMaxElementRatio = 6; // widest to narrowest bar or space (tenth from each end)
constexpr double kMaxLeanAgreement = 0.85; // fields whose lines agree less may have leaning bars
constexpr double kMaxSmallElement = 5.0; // bars and spaces this narrow (mean, pixels) get enlarged looks
constexpr int kMaxBlobSide = 1200;    // a long 1D code missed at its size
constexpr int kMaxTextureSide = 480;  // larger unexplained textures are not 2D codes we missed
constexpr double kMaxCropPixels = 1.5e6; // largest enlarged crop of a second look
constexpr double kMaxHalfHeight = 48; // rows of a bar field worth reading
constexpr int kAlongBars = 2;         // frame pixels averaged along the bars on each side
constexpr double kFarReach = 16;      // pixels along the bars between the lines a profile compares
constexpr double kNearReach = 8;      // the same for fields whose bars fan out under perspective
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
        _out.push_back(std::move(c));
    }
}

// Samples _n points from (_x, _y) in steps of (_dx, _dy), bilinear in 8-bit fixed point, points
// outside the frame taken at its edge.
void SampleLine(const GreyView &_img, double _x, double _y, double _dx, double _dy, int _n, uint8_t *_pOut) {
    constexpr int kOne = 1 << 16;
    const int64_t xMax = static_cast<int64_t>(_img.w - 1) * kOne, yMax = static_cast<int64_t>(_img.h - 1) * kOne;
    int64_t fx = std::llround(_x * kOne), fy = std::llround(_y * kOne);
    const int64_t sx = std::llround(_dx * kOne), sy = std::llround(_dy * kOne);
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

// Unsharp mask of three taps along each row: brings back narrow bars and spaces that blur
// has greyed.
void SharpenRows(std::vector<uint8_t> &_patch, int _w, int _h, int _s32Reach) {
    // Taps _s32Reach patch pixels away: about one frame pixel in an enlarged patch, the reach
    // of the camera's blur.
    const int r = std::max(1, _s32Reach);
    std::vector<uint8_t> src(static_cast<size_t>(_w));
    for (int y = 0; y < _h; ++y) {
        uint8_t *row = &_patch[static_cast<size_t>(y) * _w];
        std::copy(row, row + _w, src.begin());
        for (int x = r; x + r < _w; ++x) {
            const int cur = src[x];
            row[x] = static_cast<uint8_t>(std::clamp(3 * cur - src[x - r] - src[x + r], 0, 255));
        }
    }
}

// A read on a few rows of a bar field: outline it along the read by the field's bar height,
// unless the read is already that high or the field is higher than the read is long.
void OutlineFromField(const OrientedBox &_box, double _dBarsHalfHeight, Candidate &_c) {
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
    if (v1 - v0 >= _dBarsHalfHeight || _dBarsHalfHeight > 0.5 * (u1 - u0)) return;
    const double h = _dBarsHalfHeight, us[4] = {u0, u1, u1, u0}, vs[4] = {-h, -h, h, h};
    // Keep the read's own corner order: its first corner starts the reading direction.
    const bool bForward = (_c.quad[2] - _c.quad[0]) * _box.ux + (_c.quad[3] - _c.quad[1]) * _box.uy >= 0;
    for (int j = 0; j < 4; ++j) {
        const int src = bForward ? j : (j + 2) % 4;
        _c.outline[2 * j] = _box.cx + us[src] * _box.ux + vs[src] * vx;
        _c.outline[2 * j + 1] = _box.cy + us[src] * _box.uy + vs[src] * vy;
    }
}

// Samples the oriented box with its length along patch rows, _k patch pixels per frame pixel,
// rows sharpened with _bSharpen, and reads it.
void ReadBox(const GreyView &_img, OrientedBox _box, double _k, double _dRowStep, bool _bSharpen,
             const ZXing::ReaderOptions &_o, std::vector<Candidate> &_out) {
    const double barsHalfHeight = std::max(1.0, _box.halfHeight - 0.75 * kCell);
    const bool bWholeField = _box.halfHeight <= kMaxHalfHeight;
    _box.halfHeight = std::min(_box.halfHeight, kMaxHalfHeight);
    _k = std::min(_k, 3000.0 / (2 * _box.halfLen));
    // Patch rows lie _dRowStep frame pixels apart and each averages a run of 2 kAlongBars + 1
    // pixels along the bars: noise and JPEG blocks fade, the edges between bars stay sharp.
    const double rowStep = _dRowStep;
    const int w = static_cast<int>(std::ceil(2 * _box.halfLen * _k)), h = static_cast<int>(std::ceil(2 * _box.halfHeight / rowStep));
    if (w < 16 || h < 4) return;
    const Across across(_box);
    const double vx = across.x, vy = across.y;
    Affine t;
    t.a = _box.ux / _k, t.b = vx * rowStep, t.c = _box.cx - _box.halfLen * _box.ux - (_box.halfHeight - rowStep / 2) * vx;
    t.d = _box.uy / _k, t.e = vy * rowStep, t.f = _box.cy - _box.halfLen * _box.uy - (_box.halfHeight - rowStep / 2) * vy;
    // The frame is sampled once per pixel of a line through it, lines one frame pixel apart
    // across the bars; each patch row is the mean of the 2 kAlongBars + 1 lines around it.
    const int step = std::max(1, static_cast<int>(std::lround(rowStep)));
    const int nLines = (h - 1) * step + 2 * kAlongBars + 1;
    std::vector<uint8_t> lines(static_cast<size_t>(nLines) * w);
    for (int m = 0; m < nLines; ++m) {
        const double off = m - kAlongBars;
        SampleLine(_img, t.c + off * vx, t.f + off * vy, t.a, t.d, w, &lines[static_cast<size_t>(m) * w]);
    }
    std::vector<uint8_t> patch(static_cast<size_t>(w) * h);
    std::vector<int> sum(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int m = y * step; m <= y * step + 2 * kAlongBars; ++m) {
            const uint8_t *line = &lines[static_cast<size_t>(m) * w];
            for (int x = 0; x < w; ++x) sum[x] += line[x];
        }
        uint8_t *row = &patch[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(sum[x] / (2 * kAlongBars + 1));
    }
    if (_bSharpen) SharpenRows(patch, w, h, static_cast<int>(std::lround(_k)));
    const size_t nFirst = _out.size();
    ReadInto(patch.data(), w, h, w, _o, t, _out);
    // Reads on fewer agreeing rows, or of sharpened rows, need a second piece of work to agree.
    for (size_t i = nFirst; i < _out.size(); ++i) _out[i].firm = !_bSharpen && _o.minLineCount() >= 3, _out[i].enlarged = _k > 1;
    if (bWholeField)
        for (size_t i = nFirst; i < _out.size(); ++i) OutlineFromField(_box, barsHalfHeight, _out[i]);
}

// What three lines across a bar field, a few pixels apart along its bars, show.
struct FieldProfile {
    bool barsRunOn = false;  // the lines repeat one another, as a code's bars do
    bool codeLike = false;   // many bars and spaces, of widths a symbology uses (1 to 4 modules)
    double element = 0;      // mean width of its bars and spaces along the middle line, pixels
    double agreement = 0;    // how well the lines repeat one another, 0 to 1

    bool Worth() const { return barsRunOn && codeLike; }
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
    const std::vector<int> mid = EdgeLine(_img, _b, 0, w);
    const int shift = static_cast<int>(std::ceil(0.3 * d)) + 1;
    p.agreement = std::min(Agreement(mid, EdgeLine(_img, _b, -d, w), shift), Agreement(mid, EdgeLine(_img, _b, d, w), shift));
    p.barsRunOn = p.agreement >= kMinAgreement;
    // Edges of alternating sign along the middle line: their mean spacing.
    int peak = 0;
    for (int g : mid) peak = std::max(peak, std::abs(g));
    const int t = std::max(6, peak / 5);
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
    p.codeLike = edges >= kMinEdges && wide <= kMaxElementRatio * narrow;
    return p;
}

// The box turned by _dAngle radians about its centre, long enough to still span the field.
OrientedBox Turned(const OrientedBox &_b, double _dAngle) {
    OrientedBox t = _b;
    const double c = std::cos(_dAngle), s = std::sin(_dAngle);
    t.ux = _b.ux * c - _b.uy * s, t.uy = _b.ux * s + _b.uy * c;
    t.halfLen = _b.halfLen + _b.halfHeight * std::fabs(s);
    return t;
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
    std::vector<uint8_t> patch(static_cast<size_t>(w) * h);
    if (_k == 0.5) {
        // Half scale: the mean of each 2 x 2 block.
        for (int y = 0; y < h; ++y) {
            const uint8_t *r0 = _img.p + static_cast<size_t>(_y0 + 2 * y) * _img.stride + _x0, *r1 = r0 + _img.stride;
            for (int x = 0; x < w; ++x)
                patch[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) / 4);
        }
    } else {
        for (int y = 0; y < h; ++y) SampleLine(_img, t.c, t.e * y + t.f, t.a, 0, w, &patch[static_cast<size_t>(y) * w]);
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
    ZXing::ReaderOptions matrixOnly, matrixLocate, half, bars, barsAgain, axis;

    explicit Looks(BarcodeFormats _formats)
        : linear(_formats & kLinear), matrix(_formats & kMatrix), matrixOnly(Options(matrix, false)), half(Options(matrix, true)), bars(Options(linear, false)) {
        // A bar field's patch rows are straightened and averaged along the bars: a read must
        // agree on more rows than zxing's default two before it counts. Second looks need two
        // pieces of work to agree instead (see Candidate::firm).
        bars.setTryRotate(false);
        bars.setMinLineCount(3);
        barsAgain = bars;
        barsAgain.setMinLineCount(2);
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
        if (!looks_.linear.empty())
            for (const OrientedBox &b : WithJoined(FindBarRegions(map_, kMaxRegions)))
                tasks.push_back([this, b](std::vector<Candidate> &out) {
                    if (!Profile(img_, b).Worth()) return;
                    for (const OrientedBox &band : Bands({b})) ReadBox(img_, band, 1.0, kRowStep, false, looks_.bars, out);
                    if (NearAxis(b)) ReadAxisCrop(b, out);
                });
        if (!looks_.matrix.empty())
            for (const Area &area : TextureAreas()) {
                if (area.x1 - area.x0 <= kMaxTextureSide && area.y1 - area.y0 <= kMaxTextureSide) {
                    if (Ink(area) < kMinInk) continue;
                    tasks.push_back([this, area](std::vector<Candidate> &out) { ReadArea(area, looks_.matrixOnly, out); });
                    continue;
                }
                // A large textured area: windows at full resolution that hold any code up to
                // their overlap whole, and the area at half scale for the larger ones.
                bool bAny = false;
                for (const Area &w : Windows(area)) {
                    if (Ink(w) < kMinInk) continue;
                    bAny = true;
                    tasks.push_back([this, w](std::vector<Candidate> &out) { ReadArea(w, looks_.matrixOnly, out); });
                }
                if (bAny)
                    tasks.push_back([this, area](std::vector<Candidate> &out) {
                    ReadCrop(img_, area.x0, area.y0, area.x1, area.y1, 0.5, looks_.half, out);
                });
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
        // A field left unread after its first look is one code (a read one covers its cells):
        // a few bands of a tall one are enough.
        for (const OrientedBox &field : WithJoined(fields)) {
            const std::vector<OrientedBox> bands = Bands({field}, kMaxSecondBands);
            for (size_t i = 0; i < bands.size(); ++i) {
                // Enlarged and sharpened where bars are narrow, in the middle band, else every
                // row at full size; turned either
                // way where the lines agree less, as when the bars of one code lean differently
                // under strong perspective.
                const bool bMiddle = i == bands.size() / 2;
                tasks.push_back([this, b = bands[i], bMiddle](std::vector<Candidate> &out) {
                    FieldProfile p = Profile(img_, b);
                    // The bars of a steeply tilted code fan out: lines far apart along them
                    // no longer repeat one another where lines closer together still do.
                    if (!p.Worth() && p.codeLike) p = Profile(img_, b, kNearReach);
                    if (!p.Worth()) return;
                    if (p.element > kMaxSmallElement) ReadBox(img_, b, 1.0, 1.0, false, looks_.bars, out); // every row
                    else if (bMiddle)
                        for (double k : {1.5, 2.0, 2.5, 3.0}) ReadBox(img_, b, k, 1.0, true, looks_.barsAgain, out);
                    if (p.agreement < kMaxLeanAgreement)
                        for (double turn : {-kTurn, kTurn}) {
                            const OrientedBox t = Turned(b, turn);
                            if (Profile(img_, t).Worth()) ReadBox(img_, t, 1.0, 1.0, false, looks_.bars, out);
                        }
                });
            }
        }
        if (!looks_.matrix.empty())
            for (const Blob &bl : FindBlobs(map_, covered, kCellTexture, kMaxTextureSide, kMaxBlobs)) {
                if (bl.ink < kMinInk) continue;
                // Enlarging helps small modules only, and a 2D code of small modules is small:
                // a larger area that the first look did not read is not enlarged.
                const int side = std::max(bl.x1 - bl.x0, bl.y1 - bl.y0);
                const bool bSmall = side <= kMaxSmallCodeSide;
                if (bSmall)
                    tasks.push_back([this, bl](std::vector<Candidate> &out) {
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
                // The square its cells call for, without neighbours that joined the group.
                tasks.push_back([this, bl, bSmall](std::vector<Candidate> &out) {
                    std::vector<Located> located;
                    ReadCrop(img_, bl.coreX0, bl.coreY0, bl.coreX0 + bl.coreSide, bl.coreY0 + bl.coreSide, 1.5,
                             bSmall ? looks_.matrixOnly : looks_.matrixLocate, out, &located);
                    if (out.empty()) ReadBlurred(located, out);
                });
            }
        return tasks;
    }

private:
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
