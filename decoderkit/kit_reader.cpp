#include "decoderkit/kit_reader.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <functional>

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
constexpr size_t kMaxBlobs = 64;      // second looks per frame
constexpr int kMaxBlobSide = 1200;    // a long 1D code missed at its size
constexpr int kMaxTextureSide = 480;  // larger unexplained textures are not 2D codes we missed
constexpr double kMaxCropPixels = 1.5e6; // largest enlarged crop of a second look
constexpr double kMaxHalfHeight = 48; // rows of a bar field worth reading
constexpr int kAlongBars = 2;         // frame pixels averaged along the bars on each side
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

void ReadInto(const uint8_t *_p, int _w, int _h, int _stride, const ZXing::ReaderOptions &_o, const Affine &_t,
              std::vector<Candidate> &_out) {
    if (_o.formats().empty() || _w < 1 || _h < 1) return;
    const ZXing::ImageView iv(_p, _w, _h, ZXing::ImageFormat::Lum, _stride);
    for (const ZXing::Barcode &r : ZXing::ReadBarcodes(iv, _o)) {
        if (!r.isValid()) continue;
        Candidate c;
        c.format = r.format();
        c.bytes.assign(reinterpret_cast<const char *>(r.bytes().data()), r.bytes().size());
        c.symbologyId = r.symbologyIdentifier();
        const ZXing::Position &pos = r.position();
        for (int i = 0; i < 4; ++i) {
            const double x = pos[i].x, y = pos[i].y;
            c.quad[2 * i] = _t.a * x + _t.b * y + _t.c;
            c.quad[2 * i + 1] = _t.d * x + _t.e * y + _t.f;
        }
        c.outline = c.quad;
        _out.push_back(std::move(c));
    }
}

uint8_t Bilinear(const GreyView &_img, double _x, double _y) {
    _x = std::clamp(_x, 0.0, _img.w - 1.0);
    _y = std::clamp(_y, 0.0, _img.h - 1.0);
    const int x0 = static_cast<int>(_x), y0 = static_cast<int>(_y);
    const int x1 = std::min(x0 + 1, _img.w - 1), y1 = std::min(y0 + 1, _img.h - 1);
    const double tx = _x - x0, ty = _y - y0;
    const uint8_t *r0 = _img.p + static_cast<size_t>(y0) * _img.stride, *r1 = _img.p + static_cast<size_t>(y1) * _img.stride;
    const double v = (r0[x0] * (1 - tx) + r0[x1] * tx) * (1 - ty) + (r1[x0] * (1 - tx) + r1[x1] * tx) * ty;
    return static_cast<uint8_t>(v + 0.5);
}

// Unsharp mask of three taps along each row: brings back narrow bars and spaces that blur
// has greyed.
void SharpenRows(std::vector<uint8_t> &_patch, int _w, int _h) {
    for (int y = 0; y < _h; ++y) {
        uint8_t *row = &_patch[static_cast<size_t>(y) * _w];
        int prev = row[0];
        for (int x = 1; x + 1 < _w; ++x) {
            const int cur = row[x];
            row[x] = static_cast<uint8_t>(std::clamp(cur + (2 * cur - prev - row[x + 1]) / 2, 0, 255));
            prev = cur;
        }
    }
}

// A read on a few rows of a bar field: outline it along the read by the field's bar height,
// unless the read is already that high or the field is higher than the read is long.
void OutlineFromField(const OrientedBox &_box, double _dBarsHalfHeight, Candidate &_c) {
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
    const double vx = -_box.uy, vy = _box.ux;
    Affine t;
    t.a = _box.ux / _k, t.b = vx * rowStep, t.c = _box.cx - _box.halfLen * _box.ux - (_box.halfHeight - rowStep / 2) * vx;
    t.d = _box.uy / _k, t.e = vy * rowStep, t.f = _box.cy - _box.halfLen * _box.uy - (_box.halfHeight - rowStep / 2) * vy;
    std::vector<uint8_t> patch(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = t.a * x + t.b * y + t.c, fy = t.d * x + t.e * y + t.f;
            int sum = 0;
            for (int k = -kAlongBars; k <= kAlongBars; ++k) sum += Bilinear(_img, fx + k * vx, fy + k * vy);
            patch[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(sum / (2 * kAlongBars + 1));
        }
    if (_bSharpen) SharpenRows(patch, w, h);
    const size_t nFirst = _out.size();
    ReadInto(patch.data(), w, h, w, _o, t, _out);
    // Reads on fewer agreeing rows, or of sharpened rows, need a second piece of work to agree.
    for (size_t i = nFirst; i < _out.size(); ++i) _out[i].firm = !_bSharpen && _o.minLineCount() >= 3;
    if (bWholeField)
        for (size_t i = nFirst; i < _out.size(); ++i) OutlineFromField(_box, barsHalfHeight, _out[i]);
}

// Crops [x0, x1) x [y0, y1) and reads it enlarged _k times (not when that exceeds kMaxCropPixels).
void ReadCrop(const GreyView &_img, int _x0, int _y0, int _x1, int _y1, double _k, const ZXing::ReaderOptions &_o,
              std::vector<Candidate> &_out) {
    _x1 = std::min(_x1, _img.w), _y1 = std::min(_y1, _img.h);
    if (_x1 - _x0 < 8 || _y1 - _y0 < 8) return;
    const int w = static_cast<int>((_x1 - _x0) * _k), h = static_cast<int>((_y1 - _y0) * _k);
    if (static_cast<double>(w) * h > kMaxCropPixels) return;
    Affine t;
    t.a = 1.0 / _k, t.c = _x0, t.e = 1.0 / _k, t.f = _y0;
    std::vector<uint8_t> patch(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            patch[static_cast<size_t>(y) * w + x] = Bilinear(_img, t.a * x + t.c, t.e * y + t.f);
    ReadInto(patch.data(), w, h, w, _o, t, _out);
}

std::vector<uint8_t> HalfSize(const GreyView &_img, int &_w, int &_h) {
    _w = _img.w / 2, _h = _img.h / 2;
    std::vector<uint8_t> half(static_cast<size_t>(_w) * _h);
    for (int y = 0; y < _h; ++y) {
        const uint8_t *r0 = _img.p + static_cast<size_t>(2 * y) * _img.stride, *r1 = r0 + _img.stride;
        for (int x = 0; x < _w; ++x)
            half[static_cast<size_t>(y) * _w + x] =
                static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1] + 2) / 4);
    }
    return half;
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

// A field taller than a patch (parallel codes side by side, or tall bars) is read in bands
// that overlap by half.
std::vector<OrientedBox> Bands(const std::vector<OrientedBox> &_boxes) {
    std::vector<OrientedBox> bands;
    for (const OrientedBox &b : _boxes) {
        if (b.halfHeight <= kMaxHalfHeight) {
            bands.push_back(b);
            continue;
        }
        const int n = static_cast<int>(std::ceil(2 * (b.halfHeight - kMaxHalfHeight) / kMaxHalfHeight)) + 1;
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
    ZXing::ReaderOptions all, matrixOnly, half, bars, barsAgain;

    explicit Looks(BarcodeFormats _formats)
        : linear(_formats & kLinear), matrix(_formats & kMatrix), all(Options(_formats, false)),
          matrixOnly(Options(matrix, false)), half(Options(matrix, true)), bars(Options(linear, false)) {
        // A bar field's patch rows are straightened and averaged along the bars: a read must
        // agree on more rows than zxing's default two before it counts. Second looks need two
        // pieces of work to agree instead (see Candidate::firm).
        bars.setTryRotate(false);
        bars.setMinLineCount(3);
        barsAgain = bars;
        barsAgain.setMinLineCount(2);
    }
};

// One frame's pieces of work; the tasks refer to this object, which must outlive their run.
class FrameReader {
public:
    FrameReader(const GreyView &_img, BarcodeFormats _formats, WorkerPool &_pool) : img_(_img), looks_(_formats) {
        ComputeCells(img_, kCell, _pool, map_);
    }

    // Tiles and the half-scale frame look for 2D codes only: 1D codes are read from their bar
    // fields at any angle, which is cheaper than scanning every tile's rows and columns.
    std::vector<Task> FirstLooks() {
        std::vector<Task> tasks;
        xs_ = Tiles(img_.w), ys_ = Tiles(img_.h);
        if (xs_.starts.size() > 1 || ys_.starts.size() > 1) {
            // Codes larger than the tiles' overlap are whole at half scale.
            half_ = HalfSize(img_, halfW_, halfH_);
            tasks.push_back([this](std::vector<Candidate> &out) {
                Affine t;
                t.a = 2, t.e = 2;
                ReadInto(half_.data(), halfW_, halfH_, halfW_, looks_.half, t, out);
            });
        }
        for (int y : ys_.starts)
            for (int x : xs_.starts)
                tasks.push_back([this, x, y](std::vector<Candidate> &out) {
                    Affine t;
                    t.c = x, t.f = y;
                    ReadInto(img_.p + static_cast<size_t>(y) * img_.stride + x, std::min(xs_.size, img_.w - x),
                             std::min(ys_.size, img_.h - y), img_.stride, looks_.matrixOnly, t, out);
                });
        if (!looks_.linear.empty())
            for (const OrientedBox &b : Bands(FindBarRegions(map_, kMaxRegions)))
                tasks.push_back([this, b](std::vector<Candidate> &out) { ReadBox(img_, b, 1.0, kRowStep, false, looks_.bars, out); });
        return tasks;
    }

    // Second looks where the structure says "code" but nothing was read: bar fields
    // straightened, textures alone in a crop, each also at scales off the module grid.
    std::vector<Task> SecondLooks(const std::vector<Candidate> &_reads) {
        std::vector<Task> tasks;
        const std::vector<uint8_t> covered = Covered(map_, _reads);
        if (!looks_.linear.empty())
            for (const Blob &bl : FindBlobs(map_, covered, kCellBars, kMaxBlobSide, kMaxBlobs))
                for (const OrientedBox &b : Bands({bl.box})) {
                    // Every row at full size, then sharpened: these are the marginal symbols.
                    tasks.push_back([this, b](std::vector<Candidate> &out) { ReadBox(img_, b, 1.0, 1.0, false, looks_.bars, out); });
                    for (double k : {1.25, 1.5, 2.0, 2.5})
                        tasks.push_back([this, b, k](std::vector<Candidate> &out) {
                            ReadBox(img_, b, k, 1.0, true, looks_.barsAgain, out);
                        });
                }
        for (const Blob &bl : FindBlobs(map_, covered, kCellTexture, kMaxTextureSide, kMaxBlobs)) {
            for (double k : {1.0, 1.5, 3.0})
                tasks.push_back([this, bl, k](std::vector<Candidate> &out) {
                    ReadCrop(img_, bl.x0, bl.y0, bl.x1, bl.y1, k, looks_.all, out);
                });
            for (double k : {1.0, 1.5})
                tasks.push_back([this, bl, k](std::vector<Candidate> &out) {
                    ReadCrop(img_, bl.coreX0, bl.coreY0, bl.coreX0 + bl.coreSide, bl.coreY0 + bl.coreSide, k, looks_.all, out);
                });
        }
        return tasks;
    }

private:
    const GreyView img_;
    const Looks looks_;
    CellMap map_;
    TileAxis xs_, ys_;
    std::vector<uint8_t> half_;
    int halfW_ = 0, halfH_ = 0;
};

} // namespace

std::vector<Candidate> ReadFrame(const GreyView &_img, BarcodeFormats _formats, WorkerPool &_pool) {
    FrameReader reader(_img, _formats, _pool);
    std::vector<Candidate> reads = MergeCandidates(RunTasks(_pool, reader.FirstLooks()));
    const std::vector<Task> again = reader.SecondLooks(reads);
    if (again.empty()) return reads;
    std::vector<Candidate> more = RunTasks(_pool, again);
    reads.insert(reads.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return MergeCandidates(std::move(reads));
}

} // namespace decoderkit
