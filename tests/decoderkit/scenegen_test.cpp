// The scene composer: the same options make the same scene, codes lie inside the frame without
// overlap, the corners given are where the symbols are drawn, the expected data follow the
// symbologies' rules, and the code-free presets hold nothing a reader finds.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "scripts/scenegen/scenegen.h"

namespace {

using scenegen::Symbology;

bool IsCodeFree(const std::string &_strPreset) { return scenegen::Preset(_strPreset, 1).codeCount == 0; }

TEST(SceneComposer, SameOptionsSameScene) {
    for (const char *szPreset : {"vga4", "hard", "docs", "desk", "stripes"}) {
        const scenegen::Scene a = scenegen::MakeScene(scenegen::Preset(szPreset, 5));
        const scenegen::Scene b = scenegen::MakeScene(scenegen::Preset(szPreset, 5));
        const scenegen::Scene c = scenegen::MakeScene(scenegen::Preset(szPreset, 6));
        EXPECT_TRUE(a.grey == b.grey) << szPreset;
        EXPECT_TRUE(a.bgr == b.bgr) << szPreset;
        EXPECT_TRUE(a.jpeg == b.jpeg) << szPreset;
        EXPECT_EQ(scenegen::ExpectedText(a), scenegen::ExpectedText(b)) << szPreset;
        EXPECT_FALSE(a.grey == c.grey) << szPreset;
    }
}

// Separating-axis test of two convex quads.
bool Overlap(const std::array<scenegen::Point, 4> &_a, const std::array<scenegen::Point, 4> &_b) {
    for (const auto *q : {&_a, &_b})
        for (int i = 0; i < 4; ++i) {
            const scenegen::Point &p0 = (*q)[i], &p1 = (*q)[(i + 1) % 4];
            const double nx = p1.y - p0.y, ny = p0.x - p1.x;
            double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
            for (int k = 0; k < 2; ++k)
                for (const scenegen::Point &p : k ? _b : _a) {
                    lo[k] = std::min(lo[k], nx * p.x + ny * p.y);
                    hi[k] = std::max(hi[k], nx * p.x + ny * p.y);
                }
            if (hi[0] < lo[1] || hi[1] < lo[0]) return false;
        }
    return true;
}

TEST(SceneComposer, PresetsPlaceEveryCodeInsideTheFrameApart) {
    for (const std::string &name : scenegen::PresetNames()) {
        const scenegen::SceneOptions o = scenegen::Preset(name, 1);
        const scenegen::Scene s = scenegen::MakeScene(o);
        EXPECT_EQ(static_cast<int>(s.codes.size()), o.codeCount) << name;
        EXPECT_EQ(s.grey.size(), static_cast<size_t>(s.width) * s.height) << name;
        EXPECT_EQ(s.bgr.size(), 3 * s.grey.size()) << name << ": presets make colour frames";
        for (size_t i = 0; i < s.codes.size(); ++i) {
            const scenegen::PlacedCode &c = s.codes[i];
            for (const scenegen::Point &p : c.corners)
                EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < s.width && p.y < s.height) << name << " code " << i;
            for (size_t j = i + 1; j < s.codes.size(); ++j)
                EXPECT_FALSE(Overlap(c.corners, s.codes[j].corners)) << name << " codes " << i << " and " << j;
            // The module size is the one drawn from the preset's range (a crowded frame shrinks
            // a label by up to 10 %).
            const bool bLinear = scenegen::IsLinear(c.symbology);
            EXPECT_GE(c.moduleSize, 0.9 * (bLinear ? o.minModule1D : o.minModule2D) - 1e-9) << name << " code " << i;
            EXPECT_LE(c.moduleSize, (bLinear ? o.maxModule1D : o.maxModule2D) + 1e-9) << name << " code " << i;
            EXPECT_LE(c.tiltDeg, o.maxSurfaceTiltDeg) << name << " code " << i;
        }
    }
}

// The grey frame at a point, bilinear.
double GreyAt(const scenegen::Scene &_s, double _x, double _y) {
    const int x = std::clamp(int(_x - 0.5), 0, _s.width - 2), y = std::clamp(int(_y - 0.5), 0, _s.height - 2);
    const double tx = std::clamp(_x - 0.5 - x, 0.0, 1.0), ty = std::clamp(_y - 0.5 - y, 0.0, 1.0);
    auto at = [&](int _dx, int _dy) { return double(_s.grey[size_t(y + _dy) * _s.width + x + _dx]); };
    return (at(0, 0) * (1 - tx) + at(1, 0) * tx) * (1 - ty) + (at(0, 1) * (1 - tx) + at(1, 1) * tx) * ty;
}

// A point of the symbol given in module units, mapped by the projective map the four corners
// define (the unit square's corners to corners 0..3).
scenegen::Point InSymbol(const scenegen::PlacedCode &_c, double _u, double _v) {
    // Bilinear in the corners would do for parallelograms only: solve the projective map.
    const auto &q = _c.corners;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x, sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - sx * dy1) / den;
    const double a = q[1].x - q[0].x + g * q[1].x, b = q[3].x - q[0].x + h * q[3].x, c = q[0].x;
    const double d = q[1].y - q[0].y + g * q[1].y, e = q[3].y - q[0].y + h * q[3].y, f = q[0].y;
    const double w = g * _u + h * _v + 1;
    return {(a * _u + b * _v + c) / w, (d * _u + e * _v + f) / w};
}

// Where the corners say a QR code's finder patterns and a Data Matrix's solid L are, the frame
// is dark, and just outside the symbol it is light: the corners are exact under surface tilt.
TEST(SceneComposer, CornersAreWhereTheSymbolIsDrawnUnderTilt) {
    struct Case {
        Symbology sym;
        double tilt;
        uint32_t seed;
    } cases[] = {{Symbology::kQrCode, 40, 1}, {Symbology::kQrCode, 40, 2}, {Symbology::kQrCode, 25, 3},
                 {Symbology::kDataMatrix, 40, 4}, {Symbology::kDataMatrix, 40, 5}};
    for (const Case &k : cases) {
        scenegen::SceneOptions o;
        o.width = 1280, o.height = 960, o.seed = k.seed, o.codeCount = 3, o.symbologies = {k.sym};
        o.minModule2D = 5, o.maxModule2D = 7;
        o.maxSurfaceTiltDeg = k.tilt, o.fieldOfViewDeg = 90;
        o.blurSigma = 0, o.noiseSigma = 0, o.lightFalloff = 0, o.jpegQuality = 0;
        const scenegen::Scene s = scenegen::MakeScene(o);
        ASSERT_EQ(s.codes.size(), 3u);
        for (const scenegen::PlacedCode &c : s.codes) {
            // Dark probes lie inside the first module inward of a corner, light ones just
            // outside the symbol, in its quiet zone.
            std::vector<std::pair<double, double>> dark, light;
            if (c.symbology == Symbology::kQrCode) {
                dark = {{0.02, 0.02}, {0.98, 0.02}, {0.02, 0.98}}; // finder corners: TL, TR, BL
            } else {
                dark = {{0.02, 0.02}, {0.02, 0.98}, {0.98, 0.98}}; // the L: left edge and bottom
            }
            light = {{-0.03, -0.03}, {1.03, -0.03}, {1.03, 1.03}, {-0.03, 1.03}};
            for (const auto &[u, v] : dark) {
                const scenegen::Point p = InSymbol(c, u, v);
                EXPECT_LT(GreyAt(s, p.x, p.y), 110) << scenegen::SymbologyName(c.symbology) << " seed " << k.seed
                                                     << " tilt " << c.tiltDeg << " at " << u << "," << v;
            }
            for (const auto &[u, v] : light) {
                const scenegen::Point p = InSymbol(c, u, v);
                EXPECT_GT(GreyAt(s, p.x, p.y), 150) << scenegen::SymbologyName(c.symbology) << " seed " << k.seed
                                                     << " tilt " << c.tiltDeg << " at " << u << "," << v;
            }
        }
    }
}

// zxing-cpp, given the frame, finds each tilted code where its corners say, and finds nothing in
// the code-free presets.
ZXing::Barcodes ReadAll(const scenegen::Scene &_s) {
    ZXing::ReaderOptions opts;
    opts.setTryHarder(true).setTryRotate(true).setMaxNumberOfSymbols(255);
    return ZXing::ReadBarcodes(ZXing::ImageView(_s.grey.data(), _s.width, _s.height, ZXing::ImageFormat::Lum), opts);
}

TEST(SceneComposer, ReaderFindsTiltedCodesAtTheirCorners) {
    scenegen::SceneOptions o;
    o.width = 1600, o.height = 1200, o.seed = 9, o.codeCount = 4;
    o.symbologies = {Symbology::kQrCode, Symbology::kDataMatrix};
    // Linear codes near an axis, as a single plain read needs them.
    for (double deg : {4.0, 93.0}) {
        scenegen::CodeSpec spec;
        spec.symbology = Symbology::kEan13, spec.angleDeg = deg, spec.fixedAngle = true;
        o.codes.push_back(spec);
    }
    o.minModule1D = 4, o.maxModule1D = 5, o.minModule2D = 6, o.maxModule2D = 8;
    o.maxSurfaceTiltDeg = 40, o.maxAngleDeg = 180;
    o.blurSigma = 0.5, o.noiseSigma = 1, o.lightFalloff = 0;
    const scenegen::Scene s = scenegen::MakeScene(o);
    ASSERT_EQ(s.codes.size(), 6u);
    const ZXing::Barcodes reads = ReadAll(s);
    for (const scenegen::PlacedCode &c : s.codes) {
        const std::string want = c.data;
        const auto it = std::find_if(reads.begin(), reads.end(), [&](const ZXing::Barcode &_b) {
            return std::string(_b.bytes().begin(), _b.bytes().end()) == want;
        });
        ASSERT_NE(it, reads.end()) << scenegen::SymbologyName(c.symbology) << " tilt " << c.tiltDeg;
        if (scenegen::IsLinear(c.symbology)) continue; // a 1D read's outline is a scan line
        // Every reported corner lies near one of the placed corners.
        for (int i = 0; i < 4; ++i) {
            const ZXing::PointI p = it->position()[i];
            double best = 1e18;
            for (const scenegen::Point &q : c.corners) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
            EXPECT_LT(best, 1.5 * c.moduleSize) << scenegen::SymbologyName(c.symbology) << " corner " << i;
        }
    }
}

TEST(SceneComposer, CodeFreePresetsHoldNoCode) {
    for (const std::string &name : scenegen::PresetNames()) {
        if (!IsCodeFree(name)) continue;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const scenegen::Scene s = scenegen::MakeScene(scenegen::Preset(name, seed));
            EXPECT_TRUE(s.codes.empty()) << name;
            for (const ZXing::Barcode &b : ReadAll(s))
                ADD_FAILURE() << name << " seed " << seed << ": " << ZXing::ToString(b.format()) << " " << b.text();
        }
    }
}

// The JPEG a camera would send decodes to exactly the grey and colour frames.
TEST(SceneComposer, FramesAreTheirJpegDecoded) {
    struct TjDeleter {
        void operator()(void *_h) const { tjDestroy(_h); }
    };
    const scenegen::Scene s = scenegen::MakeScene(scenegen::Preset("vga4", 3));
    ASSERT_FALSE(s.jpeg.empty());
    std::unique_ptr<void, TjDeleter> h{tjInitDecompress()};
    std::vector<uint8_t> grey(s.grey.size()), bgr(s.bgr.size());
    ASSERT_EQ(tjDecompress2(h.get(), s.jpeg.data(), s.jpeg.size(), grey.data(), s.width, 0, s.height, TJPF_GRAY,
                            TJFLAG_ACCURATEDCT), 0);
    ASSERT_EQ(tjDecompress2(h.get(), s.jpeg.data(), s.jpeg.size(), bgr.data(), s.width, 0, s.height, TJPF_BGR,
                            TJFLAG_ACCURATEDCT), 0);
    EXPECT_TRUE(grey == s.grey);
    EXPECT_TRUE(bgr == s.bgr);
    int s32W = 0, s32H = 0, s32Sub = 0;
    ASSERT_EQ(tjDecompressHeader2(h.get(), const_cast<uint8_t *>(s.jpeg.data()), s.jpeg.size(), &s32W, &s32H, &s32Sub), 0);
    EXPECT_EQ(s32Sub, TJSAMP_420);
}

TEST(SceneComposer, ExpectedDataFollowTheSymbologies) {
    struct Case {
        Symbology sym;
        std::string content, data, aim;
        char type;
    } cases[] = {
        {Symbology::kEan13, "400638133393", "4006381333931", "]E0", 'D'},
        {Symbology::kEan8, "9638507", "96385074", "]E4", 'C'},
        {Symbology::kUpcA, "03600029145", "036000291452", "]E0", 'F'},
        {Symbology::kUpcE, "123456", "01234565", "]E0", 'E'},
        {Symbology::kGs1_128, "[01]09501101530003[10]AB[17]251231", "\x81" "0109501101530003" "10AB\x1d" "17251231", "]C1", 'B'},
        {Symbology::kGs1DataMatrix, "[01]09501101530003[17]251231", "010950110153000317251231", "]d2", 'V'},
        {Symbology::kCode39, "ABC123", "ABC123", "]A0", 'I'},
        {Symbology::kCode128, "Ab-12", "Ab-12", "]C0", 'A'},
    };
    for (const Case &c : cases) {
        scenegen::SceneOptions o;
        o.width = 1024, o.height = 768, o.codeCount = 0;
        scenegen::CodeSpec spec;
        spec.symbology = c.sym, spec.content = c.content;
        o.codes = {spec};
        const scenegen::Scene s = scenegen::MakeScene(o);
        ASSERT_EQ(s.codes.size(), 1u) << c.content;
        EXPECT_EQ(s.codes[0].data, c.data) << c.content;
        EXPECT_EQ(std::string("]") + s.codes[0].aimCode + s.codes[0].aimModifier, c.aim) << c.content;
        EXPECT_EQ(s.codes[0].type, c.type) << c.content;
    }
}

TEST(SceneComposer, RefusesWhatItCannotMake) {
    scenegen::SceneOptions o;
    o.width = 8;
    EXPECT_THROW(scenegen::MakeScene(o), std::invalid_argument);
    scenegen::SceneOptions bad;
    scenegen::CodeSpec spec;
    spec.symbology = Symbology::kEan13, spec.content = "not digits";
    bad.codes = {spec};
    EXPECT_THROW(scenegen::MakeScene(bad), std::invalid_argument);
    EXPECT_THROW(scenegen::Preset("nope"), std::invalid_argument);
}

TEST(SceneComposer, ColourFramesAndJpeg) {
    scenegen::SceneOptions o;
    o.colour = true;
    const scenegen::Scene s = scenegen::MakeScene(o);
    ASSERT_EQ(s.bgr.size(), s.grey.size() * 3);
    const std::vector<uint8_t> jpeg = scenegen::EncodeJpeg(s.bgr.data(), s.width, s.height, 3, 90);
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_TRUE(scenegen::EncodeJpeg(nullptr, 10, 10, 1, 90).empty());
    EXPECT_TRUE(scenegen::EncodeJpeg(s.grey.data(), s.width, s.height, 2, 90).empty());
}

} // namespace
