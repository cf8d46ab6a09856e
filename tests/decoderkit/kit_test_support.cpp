/*
 * Runs the decoder on a grey frame, collects what it delivers and checks that against scenes whose
 * codes and positions are known. Decode sizes the decoder and runs it, and the callback appends
 * each result to one list shared by the whole process, which Decode empties first. The scene
 * builders draw symbols with very tall bars into a frame and record where each one lies.
 * CompareWithScene matches results to those records by content, AIM identifier and geometry, and
 * returns its findings as text.
 */
#include "tests/decoderkit/kit_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "scripts/scenegen/scenegen_symbols.h"

namespace kittest {
namespace {

// Stores a copy, so a result can be read after the callback has returned.
void Collect(void *, const DecoderResult *_p) { Results().push_back(*_p); }

struct P {
    double x, y;
};

// Signed distance of the point to the convex quad (negative inside).
double Distance(const std::array<scenegen::Point, 4> &_q, double _x, double _y) {
    // Twice the signed area; its sign tells which way round the corners run, so quads of either
    // direction work. Neighbouring corners must differ, as the edge length is a divisor below.
    double area = 0;
    for (int i = 0; i < 4; ++i) area += _q[i].x * _q[(i + 1) % 4].y - _q[(i + 1) % 4].x * _q[i].y;
    double worst = -1e18;
    for (int i = 0; i < 4; ++i) {
        const scenegen::Point &a = _q[i], &b = _q[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double inside = (area > 0 ? 1 : -1) * ((b.x - a.x) * (_y - a.y) - (b.y - a.y) * (_x - a.x)) / len;
        // The largest distance beyond an edge line decides. For the square (0,0) to (10,10), the
        // point (5,12) lies 2 beyond the bottom edge and gives 2. Beyond a corner this is less
        // than the true distance to it.
        worst = std::max(worst, -inside);
    }
    return worst;
}

std::array<P, 4> Corners(const DecoderResult &_r) {
    return {P{double(_r.s32X0), double(_r.s32Y0)}, P{double(_r.s32X1), double(_r.s32Y1)},
            P{double(_r.s32X2), double(_r.s32Y2)}, P{double(_r.s32X3), double(_r.s32Y3)}};
}

} // namespace

// Decode clears this list, so a test comparing two decodes has to copy the first one's results.
std::vector<DecoderResult> &Results() {
    static std::vector<DecoderResult> v;
    return v;
}

// Initialises the decoder at the first call only. A failure is remembered and not retried, and
// Collect is then not installed.
void ReadyKit() {
    static const bool bReady = QRDecoderInit(640, 480) == 1;
    // Every time: a test before may have installed a callback of its own.
    if (bReady) InstallQRDecoderCallback(QR_DECODER_CALLBACK_RESULT, Collect);
}

// A stride of 0 means rows without padding. Half sizes round down: a width of 641 gives 320.
int Decode(const uint8_t *_pu8Grey, int _s32Width, int _s32Height, int _s32Stride) {
    ReadyKit();
    Results().clear();
    QRDecoderSet(QR_DECODER_ID_WIDTH, _s32Width);
    QRDecoderSet(QR_DECODER_ID_HEIGHT, _s32Height);
    QRDecoderSet(QR_DECODER_ID_STRIDE, _s32Stride ? _s32Stride : _s32Width);
    QRDecoderSet(QR_DECODER_ID_HALF_WIDTH, _s32Width >> 1);
    QRDecoderSet(QR_DECODER_ID_HALF_HEIGHT, _s32Height >> 1);
    return QRDecoderDecode(_pu8Grey);
}

// Goes by the length, not by a terminator, so zero bytes in the content survive; at most 8192
// bytes are taken.
std::string Data(const DecoderResult &_r) {
    return std::string(reinterpret_cast<const char *>(_r.au8Data), std::min<uint32_t>(_r.u32Length, 8192));
}

std::string Aim(const DecoderResult &_r) { return std::string("]") + _r.cAimCode + _r.cAimModifier; }

std::string Describe(const DecoderResult &_r) {
    std::string data;
    // Unsigned, so that a byte such as 0xe9 prints as <e9> and is not sign-extended to ffffffe9.
    for (unsigned char ch : Data(_r)) {
        char sz[8];
        std::snprintf(sz, sizeof sz, ch >= 0x20 && ch < 0x7f ? "%c" : "<%02x>", ch);
        data += sz;
    }
    char sz[160];
    std::snprintf(sz, sizeof sz, "%c %s at (%d,%d) (%d,%d) (%d,%d) (%d,%d): ", _r.cType, Aim(_r).c_str(), _r.s32X0,
                  _r.s32Y0, _r.s32X1, _r.s32Y1, _r.s32X2, _r.s32Y2, _r.s32X3, _r.s32Y3);
    // The content is joined outside the fixed buffer, so a long one is not cut.
    return sz + data;
}

// Content is compared before geometry, and the first check that fails gives the reason. _strWhy is
// left untouched on a match.
bool Matches(const scenegen::PlacedCode &_c, const DecoderResult &_r, std::string &_strWhy) {
    if (_r.cType != _c.type || Data(_r) != _c.data) return _strWhy = "other code", false;
    const std::string aim = std::string("]") + _c.aimCode + _c.aimModifier;
    if (Aim(_r) != aim) return _strWhy = "AIM " + Aim(_r) + " instead of " + aim, false;
    const std::array<P, 4> corners = Corners(_r);
    // The outline is drawn corner 0 to 1, 1 to 2, 2 to 3 and 3 to 0: the corners must go
    // around the code, every turn the same way, never across it.
    int turns = 0;
    // A square gives four turns of one sign, so 4 or -4. The crossing order (0,0), (10,10),
    // (10,0), (0,10) gives two of each and sums to 0. A repeated corner or three in line add 0 and
    // fail too, as does an outline without height.
    for (int i = 0; i < 4; ++i) {
        const P &a = corners[i], &b = corners[(i + 1) % 4], &c = corners[(i + 2) % 4];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        turns += cross > 0 ? 1 : cross < 0 ? -1 : 0;
    }
    if (turns != 4 && turns != -4) return _strWhy = "corners not in order around the code", false;
    double cx = 0, cy = 0;
    for (const P &p : corners) cx += p.x / 4, cy += p.y / 4;
    if (Distance(_c.corners, cx, cy) > 2) return _strWhy = "centre not on the code", false;
    // Corners in frame pixels: on the code, give or take its quiet zone.
    const double tol = std::max(6.0, 5 * _c.moduleSize);
    for (const P &p : corners)
        if (Distance(_c.corners, p.x, p.y) > tol) return _strWhy = "corner off the code", false;
    if (!scenegen::IsLinear(_c.symbology)) {
        // A 2D code's corners are its own four corners.
        for (const scenegen::Point &q : _c.corners) {
            // Takes the nearest reported corner, so the outline may start at any corner. Without
            // this, a small outline in the middle of the code would pass the checks above.
            double best = 1e18;
            for (const P &p : corners) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
            if (best > tol) return _strWhy = "a corner of the code not reported", false;
        }
    } else {
        // A 1D code's outline spans the bars from end to end.
        const double want = std::hypot(_c.corners[1].x - _c.corners[0].x, _c.corners[1].y - _c.corners[0].y);
        // Only sides 0-1 and 3-2 count as the length, so a 1D result must list its corners along
        // the code first. A code 200 pixels long needs at least 160.
        const double got = std::max(std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y),
                                    std::hypot(corners[2].x - corners[3].x, corners[2].y - corners[3].y));
        if (got < 0.8 * want) return _strWhy = "outline shorter than the code", false;
    }
    return true;
}

scenegen::Scene TallBarsScene(scenegen::Symbology _enSym, const std::string &_strContent, double _dModule,
                              double _dAngleDeg, double _dHeightShare) {
    return StackedBarsScene({{_enSym, _strContent}}, _dModule, _dAngleDeg, _dHeightShare);
}

// The stack is not scaled to the 800 by 800 frame, so module size, height share and angle must let
// it fit.
scenegen::Scene StackedBarsScene(const std::vector<std::pair<scenegen::Symbology, std::string>> &_vSymbols, double _dModule,
                                 double _dAngleDeg, double _dHeightShare) {
    // Each symbol's rows are all its middle row (all its bars), as many rows as asked; the
    // symbols lie one under the other, centred on one axis, kGap modules apart.
    constexpr int kGap = 2;
    struct Drawn {
        scenegen::SymbolBitmap b;
        int w = 0, h = 0, v0 = 0; // v0: first row in the stack
    };
    std::vector<Drawn> drawn;
    int stackW = 0, stackH = 0, quiet = 0;
    for (const auto &[sym, content] : _vSymbols) {
        Drawn d;
        d.b = scenegen::EncodeSymbol(sym, content);
        // Height follows from each symbol's own width: 95 modules at a share of 0.5 give 48 rows.
        // At least one row is drawn.
        d.w = d.b.width, d.h = std::max(1, static_cast<int>(std::lround(_dHeightShare * d.b.width)));
        // Two symbols of 50 rows start at rows 0 and 52, for a stack 102 rows high.
        d.v0 = stackH + (drawn.empty() ? 0 : kGap);
        stackH = d.v0 + d.h, stackW = std::max(stackW, d.w), quiet = std::max(quiet, d.b.quietX);
        drawn.push_back(std::move(d));
    }
    scenegen::Scene s;
    s.width = 800, s.height = 800;
    s.grey.assign(static_cast<size_t>(s.width) * s.height, 0);
    const double a = _dAngleDeg * 3.14159265358979 / 180, ca = std::cos(a), sa = std::sin(a);
    // Light margin around the stack in modules; sideways it exceeds the widest quiet zone of the
    // symbols by 2.
    const double cx = s.width / 2.0, cy = s.height / 2.0, mx = quiet + 2, my = 4;
    // Stack module (u, v) lies at frame point centre + R (u - w/2, v - h/2) module, y down,
    // turned counter-clockwise on screen.
    auto toFrame = [&](double u, double v) {
        const double x = (u - stackW / 2.0) * _dModule, y = (v - stackH / 2.0) * _dModule;
        return scenegen::Point{cx + x * ca + y * sa, cy - x * sa + y * ca};
    };
    // Whether stack module (u, v) is a bar.
    auto dark = [&](double u, double v) {
        for (const Drawn &d : drawn) {
            // Narrower symbols are centred in the stack. The range check on du comes before the
            // cast, which keeps the column inside the row.
            const double du = u - (stackW - d.w) / 2.0;
            if (v >= d.v0 && v < d.v0 + d.h && du >= 0 && du < d.w)
                return d.b.modules[static_cast<size_t>(d.b.height / 2) * d.b.width + static_cast<int>(du)] != 0;
        }
        return false;
    };
    std::vector<float> img(s.grey.size());
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                // Four samples per pixel, at a quarter and three quarters each way, soften the
                // edges: a pixel half bar, half paper becomes (35 + 35 + 215 + 215) / 4 = 125.
                const double dx = x + 0.25 + 0.5 * (k & 1) - cx, dy = y + 0.25 + 0.5 * (k >> 1) - cy;
                // The inverse of toFrame; a change to one needs the same in the other, or the
                // recorded corners leave the drawn bars.
                const double u = (dx * ca - dy * sa) / _dModule + stackW / 2.0, v = (dx * sa + dy * ca) / _dModule + stackH / 2.0;
                const bool label = u >= -mx && u < stackW + mx && v >= -my && v < stackH + my;
                sum += dark(u, v) ? 35.0f : label ? 215.0f : 110.0f;
            }
            img[static_cast<size_t>(y) * s.width + x] = sum / 4;
        }
    // A light blur (1 2 1 each way) and noise, as a camera gives them.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            float v = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = std::clamp(x + dx, 0, s.width - 1), sy = std::clamp(y + dy, 0, s.height - 1);
                    // Weights are 4/16 for the pixel, 2/16 beside it and 1/16 diagonally. They add
                    // up to 1, so flat areas keep their brightness.
                    v += img[static_cast<size_t>(sy) * s.width + sx] * (dx ? 1 : 2) * (dy ? 1 : 2) / 16.0f;
                }
            s.grey[static_cast<size_t>(y) * s.width + x] = static_cast<uint8_t>(std::clamp(v + noise(rng), 0.0f, 255.0f));
        }
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Drawn &d = drawn[i];
        scenegen::PlacedCode c;
        c.symbology = _vSymbols[i].first, c.data = d.b.data, c.type = d.b.type, c.aimCode = d.b.aimCode, c.aimModifier = d.b.aimModifier;
        const double u0 = (stackW - d.w) / 2.0, u1 = u0 + d.w, v0 = d.v0, v1 = d.v0 + d.h;
        // Corner 0 to 1 runs along the code, the side Matches takes as a 1D code's length.
        c.corners = {toFrame(u0, v0), toFrame(u1, v0), toFrame(u1, v1), toFrame(u0, v1)};
        c.angleDeg = _dAngleDeg, c.moduleSize = _dModule;
        s.codes.push_back(c);
    }
    return s;
}

// An empty string means that each code was read exactly once and nothing else was delivered.
std::string CompareWithScene(const scenegen::Scene &_s, const std::vector<DecoderResult> &_v) {
    std::string problems;
    std::vector<int> uses(_v.size(), 0);
    for (const scenegen::PlacedCode &c : _s.codes) {
        int found = 0;
        std::string why = "not read";
        for (size_t i = 0; i < _v.size(); ++i) {
            std::string w;
            // A reason is kept only from a result with this code's type and content. Such a
            // result, if it matches no code, is also listed below as not in the scene.
            if (Matches(c, _v[i], w)) ++found, ++uses[i];
            else if (_v[i].cType == c.type && Data(_v[i]) == c.data) why = w;
        }
        char sz[200];
        std::snprintf(sz, sizeof sz, "%s at (%.0f,%.0f) angle %.0f module %.2f: ", scenegen::SymbologyName(c.symbology),
                      c.corners[0].x, c.corners[0].y, c.angleDeg, c.moduleSize);
        if (found == 0) problems += std::string(sz) + why + "\n";
        if (found > 1) problems += std::string(sz) + "delivered " + std::to_string(found) + " times\n";
    }
    for (size_t i = 0; i < _v.size(); ++i)
        if (uses[i] == 0) problems += "not in the scene: " + Describe(_v[i]) + "\n";
    return problems;
}

} // namespace kittest
