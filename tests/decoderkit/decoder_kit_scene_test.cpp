// Camera-like scenes: every placed code is delivered once with its type letter, AIM identifier,
// data bytes and corners, and nothing else is delivered.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>

#include <turbojpeg.h>

#include "tests/decoderkit/kit_test_support.h"

namespace {

using scenegen::SceneOptions;
using scenegen::Symbology;

struct SceneCase {
    const char *name;
    SceneOptions options;
};

SceneOptions With(SceneOptions _o, void (*_fn)(SceneOptions &)) {
    _fn(_o);
    return _o;
}

SceneOptions Only(Symbology _enSym, int _s32Count, uint32_t _u32Seed) {
    SceneOptions o;
    o.width = 800, o.height = 600, o.codeCount = _s32Count, o.seed = _u32Seed;
    o.symbologies = {_enSym};
    return o;
}

SceneOptions Mixed(int _w, int _h, int _n, uint32_t _seed) {
    SceneOptions o;
    o.width = _w, o.height = _h, o.codeCount = _n, o.seed = _seed;
    return o;
}

const SceneCase kScenes[] = {
    {"vga4 seed 1", scenegen::Preset("vga4", 1)},
    {"vga4 seed 2", scenegen::Preset("vga4", 2)},
    {"vga4 seed 3", scenegen::Preset("vga4", 3)},
    // A GS1-128 label of 1.77 pixels per module touching an EAN-13 at another angle, whose read
    // awaits confirmation: their bar cells form one blob that runs along neither.
    {"vga4 seed 27", scenegen::Preset("vga4", 27)},
    // A GS1-128 label of 1.75 pixels per module along the rows: the sharpened looks must undo
    // the blur of one frame pixel at every enlargement.
    {"vga4 seed 29", scenegen::Preset("vga4", 29)},
    {"hd20 seed 3", scenegen::Preset("hd20", 3)},
    {"hd20 seed 7", scenegen::Preset("hd20", 7)},
    // Code 39 labels at the frame's corners, tilted so far that their bars lean 45 degrees and more
    // against the code's axis and fan out along it.
    {"hd20 seed 8", scenegen::Preset("hd20", 8)},
    // A steeply tilted QR code that zxing finds only at half scale.
    {"qsxga40 seed 1", scenegen::Preset("qsxga40", 1)},
    // A GS1-128 label 850 pixels long under the light's falloff: one threshold for its whole
    // row misses the spaces at its darker end.
    {"qsxga40 seed 2", scenegen::Preset("qsxga40", 2)},
    {"qsxga40 seed 4", scenegen::Preset("qsxga40", 4)},
    // A Code 39 label that a box joined over it and a far field crosses at a slant.
    {"qsxga40 seed 8", scenegen::Preset("qsxga40", 8)},
    // An EAN-13 whose tall bars run on through the bands of a field whose axis is some 20
    // degrees off the code's: one band alone outlines only part of it, off the code.
    {"qsxga40 seed 22", scenegen::Preset("qsxga40", 22)},
    {"EAN-13 only", Only(Symbology::kEan13, 5, 11)},
    {"EAN-8 only", Only(Symbology::kEan8, 5, 12)},
    {"UPC-A only", Only(Symbology::kUpcA, 5, 13)},
    {"UPC-E only", Only(Symbology::kUpcE, 5, 14)},
    {"QR only", Only(Symbology::kQrCode, 6, 15)},
    {"Data Matrix only", Only(Symbology::kDataMatrix, 6, 16)},
    {"GS1 DataMatrix only", Only(Symbology::kGs1DataMatrix, 6, 17)},
    {"Code 39 only", Only(Symbology::kCode39, 4, 18)},
    {"Code 128 only", Only(Symbology::kCode128, 4, 19)},
    {"GS1-128 only", With(Only(Symbology::kGs1_128, 3, 20), [](SceneOptions &o) { o.width = 1280, o.height = 960; })},
    // EAN-8 and UPC-E lie hidden in EAN-13 and UPC-A bars: none may be reported.
    {"EAN-13 and UPC-A crowd", With(Mixed(1280, 960, 14, 21), [](SceneOptions &o) {
         o.symbologies = {Symbology::kEan13, Symbology::kUpcA};
     })},
    {"small modules", With(Mixed(1280, 960, 12, 22), [](SceneOptions &o) {
         o.minModule1D = 1.8, o.maxModule1D = 2.1, o.minModule2D = 2.0, o.maxModule2D = 2.5;
     })},
    // Narrow-barred 1D codes beside sheets of stripes, regular and of random widths: the check
    // that passes over periodic stripes must pass every code.
    {"1D codes among stripes", With(Mixed(1280, 960, 8, 31), [](SceneOptions &o) {
         o.symbologies = {Symbology::kEan13, Symbology::kEan8, Symbology::kUpcA, Symbology::kUpcE,
                          Symbology::kCode39, Symbology::kCode128, Symbology::kGs1_128};
         o.minModule1D = 1.8, o.maxModule1D = 2.2, o.clutterCount = 4, o.clutter = {scenegen::Clutter::kStripes};
     })},
    {"blur", With(Mixed(1280, 960, 10, 23), [](SceneOptions &o) { o.blurSigma = 1.1; })},
    {"noise", With(Mixed(1280, 960, 10, 24), [](SceneOptions &o) { o.noiseSigma = 8; })},
    {"strong JPEG", With(Mixed(1280, 960, 10, 25), [](SceneOptions &o) { o.jpegQuality = 50; })},
    {"uneven light", With(Mixed(1280, 960, 10, 26), [](SceneOptions &o) { o.lightFalloff = 0.6; })},
    {"tilt", With(Mixed(1280, 960, 10, 27), [](SceneOptions &o) { o.maxTilt = 0.12; })},
    {"colour frame's luma", With(Mixed(1280, 960, 10, 28), [](SceneOptions &o) { o.colour = true; })},
    {"no camera effects", With(Mixed(1280, 960, 10, 29), [](SceneOptions &o) {
         o.blurSigma = 0, o.noiseSigma = 0, o.lightFalloff = 0, o.jpegQuality = 0, o.maxTilt = 0;
     })},
};

void PrintTo(const SceneCase &_c, std::ostream *_os) { *_os << _c.name; }

class DecoderKitScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(DecoderKitScene, DeliversEveryCodeOnceAndNothingElse) {
    const SceneOptions &o = GetParam().options;
    const scenegen::Scene s = scenegen::MakeScene(o);
    ASSERT_EQ(static_cast<int>(s.codes.size()), o.codeCount + static_cast<int>(o.codes.size()))
        << "the scene could not place every code";
    const int ret = kittest::Decode(s.grey.data(), s.width, s.height);
    EXPECT_EQ(ret, static_cast<int>(kittest::Results().size()));
    EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, DecoderKitScene, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<SceneCase> &i) {
                             std::string n;
                             for (const char *p = i.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// A frame of more than 128 codes yields 128 different ones of them.
TEST(DecoderKitLimits, AtMost128ResultsPerFrame) {
    SceneOptions o = Mixed(2592, 1944, 150, 30);
    o.symbologies = {Symbology::kQrCode, Symbology::kDataMatrix};
    o.minModule2D = 2.6, o.maxModule2D = 3.0;
    const scenegen::Scene s = scenegen::MakeScene(o);
    ASSERT_GT(s.codes.size(), 128u);
    EXPECT_EQ(kittest::Decode(s.grey.data(), s.width, s.height), 128);
    ASSERT_EQ(kittest::Results().size(), 128u);
    std::set<std::string> seen;
    for (const DecoderResult &r : kittest::Results()) {
        EXPECT_TRUE(seen.insert(kittest::Data(r)).second) << "twice: " << kittest::Describe(r);
        bool bPlaced = false;
        for (const scenegen::PlacedCode &c : s.codes) {
            std::string why;
            bPlaced = bPlaced || kittest::Matches(c, r, why);
        }
        EXPECT_TRUE(bPlaced) << kittest::Describe(r);
    }
}

// A 1D code whose bars are about as tall as the code is long is read by several bands of its
// field, 60 to 120 pixels apart along the bars: it is delivered once, outlined along its length.
TEST(DecoderKitFaults, ATallBarFieldIsDeliveredOnce) {
    struct Case {
        Symbology sym;
        const char *content;
        double module, angle, heightShare;
    } cases[] = {
        {Symbology::kEan13, "400638133393", 2.5, 0, 1.0},    {Symbology::kEan13, "400638133393", 2.5, 35, 1.0},
        {Symbology::kUpcA, "03600029145", 2.2, 90, 1.2},     {Symbology::kCode128, "TALL-BARS-128", 2.0, 150, 0.8},
        {Symbology::kCode39, "TALL39", 2.0, -60, 1.0},
    };
    for (const Case &c : cases) {
        const scenegen::Scene s = kittest::TallBarsScene(c.sym, c.content, c.module, c.angle, c.heightShare);
        kittest::Decode(s.grey.data(), s.width, s.height);
        EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "") << c.content << " at " << c.angle << " degrees";
    }
}

// Codes one under the other with their bars in line make one tall field, read band by band: a
// band is left out only where its bars are those of a band already read, so every code of the
// stack is read, once.
TEST(DecoderKitFaults, CodesStackedInOneTallFieldAreEachRead) {
    struct Case {
        std::vector<std::pair<Symbology, std::string>> symbols;
        double module, angle, heightShare;
    } cases[] = {
        {{{Symbology::kEan13, "400638133393"}, {Symbology::kEan13, "590123412345"}}, 2.2, 0, 0.6},
        {{{Symbology::kEan13, "400638133393"}, {Symbology::kEan13, "590123412345"}}, 2.2, 35, 0.6},
        {{{Symbology::kCode128, "STACK-128"}, {Symbology::kUpcA, "03600029145"}, {Symbology::kCode39, "ST39"},
          {Symbology::kEan13, "590123412345"}},
         2.0, 60, 0.4},

    };
    for (const Case &c : cases) {
        const scenegen::Scene s = kittest::StackedBarsScene(c.symbols, c.module, c.angle, c.heightShare);
        kittest::Decode(s.grey.data(), s.width, s.height);
        EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "") << c.symbols.size() << " codes at " << c.angle << " degrees";
    }
}

// True when the point lies on the code's corners' quad, give or take 3 pixels.
bool OnCode(const scenegen::PlacedCode &_c, double _x, double _y) {
    double area = 0;
    for (int i = 0; i < 4; ++i) area += _c.corners[i].x * _c.corners[(i + 1) % 4].y - _c.corners[(i + 1) % 4].x * _c.corners[i].y;
    for (int i = 0; i < 4; ++i) {
        const scenegen::Point &a = _c.corners[i], &b = _c.corners[(i + 1) % 4];
        const double d = (area > 0 ? 1 : -1) * ((b.x - a.x) * (_y - a.y) - (b.y - a.y) * (_x - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
        if (d < -3) return false;
    }
    return true;
}

// In a corner of a wide-angle frame, a steeply tilted Code 128 label's bars lean over 60
// degrees against the code's axis: it is read once, where it lies.
TEST(DecoderKitFaults, BarsLeaningFarAgainstTheAxisAreRead) {
    const scenegen::Scene s = scenegen::MakeScene(scenegen::Preset("qsxga40", 8));
    kittest::Decode(s.grey.data(), s.width, s.height);
    for (const scenegen::PlacedCode &c : s.codes) {
        if (c.data != "QInhhaHnV") continue;
        int n = 0;
        std::string why, last;
        for (const DecoderResult &r : kittest::Results())
            if (kittest::Matches(c, r, why)) ++n;
            else if (kittest::Data(r) == c.data) last = why;
        EXPECT_EQ(n, 1) << last;
        return;
    }
    FAIL() << "the scene lacks its Code 128 label";
}

// Decodes the scene and counts the codes delivered; each must be a placed code's content,
// centred on that code: a misread that passes the check digit fails the test.
int ReadsOfPlacedCodes(const scenegen::Scene &_s, uint32_t _u32Seed) {
    kittest::Decode(_s.grey.data(), _s.width, _s.height);
    int n = 0;
    for (const DecoderResult &r : kittest::Results()) {
        const double cx = (r.s32X0 + r.s32X1 + r.s32X2 + r.s32X3) / 4.0, cy = (r.s32Y0 + r.s32Y1 + r.s32Y2 + r.s32Y3) / 4.0;
        bool bPlaced = false;
        for (const scenegen::PlacedCode &c : _s.codes)
            bPlaced = bPlaced || (r.cType == c.type && kittest::Data(r) == c.data && OnCode(c, cx, cy));
        n += bPlaced;
        EXPECT_TRUE(bPlaced) << "seed " << _u32Seed << ", not in the scene: " << kittest::Describe(r);
    }
    return n;
}

// A GS1-128 label 820 pixels long of 2.24 pixels per module under the light's falloff (one of
// four in the scene): bars narrow enough for the sharpened looks, whose rows must also be
// normalised along the code's length. Every GS1-128 of the scene is delivered, outlined on it.
TEST(DecoderKitFaults, ALongCodeOfNarrowBarsUnderFallingLightIsRead) {
    const scenegen::Scene s = scenegen::MakeScene(scenegen::Preset("qsxga40", 22));
    kittest::Decode(s.grey.data(), s.width, s.height);
    for (const scenegen::PlacedCode &c : s.codes) {
        if (c.symbology != Symbology::kGs1_128) continue;
        bool bRead = false;
        std::string strWhy;
        for (const DecoderResult &r : kittest::Results()) bRead = bRead || kittest::Matches(c, r, strWhy);
        EXPECT_TRUE(bRead) << "GS1-128 " << c.data.substr(1) << ": " << strWhy;
    }
}

// EAN-8 and UPC-E at 1.4 to 1.7 pixels per module under blur: a read must be the code's own or
// none; a misread that passes the check digit is never delivered.
TEST(DecoderKitFaults, SmallEanUpcIsReadRightOrNotAtAll) {
    int s32Read = 0, s32Placed = 0;
    // Scenes where two looks once agreed on a wrong UPC-E where a real one lay.
    const struct {
        uint32_t seed;
        double blur;
    } cases[] = {{20, 0.8}, {29, 1.0}, {3, 1.0}, {7, 1.2}};
    for (const auto &sc : cases) {
        const uint32_t seed = sc.seed;
        SceneOptions o = Mixed(1280, 960, 0, seed);
        o.blurSigma = sc.blur, o.noiseSigma = 5, o.jpegQuality = 80, o.maxSurfaceTiltDeg = 25;
        for (int i = 0; i < 8; ++i) {
            scenegen::CodeSpec c;
            c.symbology = i % 2 ? Symbology::kUpcE : Symbology::kEan8;
            c.moduleSize = 1.4 + 0.1 * (i % 4);
            o.codes.push_back(c);
        }
        const scenegen::Scene s = scenegen::MakeScene(o);
        s32Placed += static_cast<int>(s.codes.size());
        s32Read += ReadsOfPlacedCodes(s, seed);
    }
    RecordProperty("read", s32Read);
    RecordProperty("placed", s32Placed);
}

// A busy 1280 x 720 frame whose EAN-13 9184785855886 (2.1 pixels per module, turned about 71
// degrees) one look once read as another valid EAN-13 on the code's outline, in every decode of
// the whole frame. The frame is the scene's JPEG decoded to grey, as the camera delivers it.
TEST(DecoderKitFaults, ABusyFrameDeliversNoOtherContentOnAnEan13) {
    SceneOptions o = scenegen::Preset("hd20", 303);
    o.width = 1280, o.height = 720, o.codeCount = 12;
    o.symbologies = {Symbology::kEan13, Symbology::kQrCode, Symbology::kUpcA,          Symbology::kDataMatrix,
                     Symbology::kCode39, Symbology::kEan8,  Symbology::kGs1DataMatrix, Symbology::kUpcE};
    const scenegen::Scene s = scenegen::MakeScene(o);
    std::vector<uint8_t> grey(size_t(s.width) * size_t(s.height));
    tjhandle h = tjInitDecompress();
    ASSERT_NE(h, nullptr);
    const int s32Rc = tjDecompress2(h, s.jpeg.data(), static_cast<unsigned long>(s.jpeg.size()), grey.data(), s.width,
                                    0, s.height, TJPF_GRAY, 0);
    tjDestroy(h);
    ASSERT_EQ(s32Rc, 0);
    const scenegen::PlacedCode *pCode = nullptr;
    for (const scenegen::PlacedCode &c : s.codes)
        if (c.data == "9184785855886") pCode = &c;
    ASSERT_NE(pCode, nullptr) << "the scene no longer holds the code";
    scenegen::Scene frame = s;
    frame.grey = std::move(grey);
    EXPECT_EQ(ReadsOfPlacedCodes(frame, 303), static_cast<int>(s.codes.size()));
    bool bRead = false;
    for (const DecoderResult &r : kittest::Results()) bRead = bRead || kittest::Data(r) == pCode->data;
    EXPECT_TRUE(bRead) << "the EAN-13 is read in its place";
}

// 1D codes at 1.5 to 1.7 pixels per module under a blur of 1.2 pixels, noise and JPEG: the blur
// greys their narrowest bars and spaces to a few levels, and the kit once read none of them.
// Deblurred looks read many; whatever is delivered is a placed code, where it lies.
TEST(DecoderKitFaults, NarrowBlurredBarsAreRead) {
    const Symbology kinds[] = {Symbology::kEan13,   Symbology::kUpcA,   Symbology::kCode128, Symbology::kGs1_128,
                               Symbology::kCode39, Symbology::kEan8, Symbology::kUpcE};
    int s32Read = 0, s32Placed = 0;
    for (uint32_t seed : {2u, 3u, 5u, 6u}) {
        SceneOptions o = Mixed(800, 600, 0, seed);
        o.blurSigma = 1.2, o.noiseSigma = 4, o.shotNoise = 0.1, o.jpegQuality = 80;
        for (int i = 0; i < 4; ++i) {
            scenegen::CodeSpec c;
            c.symbology = kinds[(seed * 4 + i) % std::size(kinds)];
            c.moduleSize = 1.5 + 0.1 * (i % 3);
            o.codes.push_back(c);
        }
        const scenegen::Scene s = scenegen::MakeScene(o);
        s32Placed += static_cast<int>(s.codes.size());
        s32Read += ReadsOfPlacedCodes(s, seed);
    }
    // Eight of the sixteen are read now.
    EXPECT_GE(s32Read, 5) << "of " << s32Placed;
}

// The scene of _o with one code of _enSym at _dModule pixels per module, decoded by the kit
// (its records in kittest::Results()).
scenegen::Scene DecodedOneCode(SceneOptions _o, Symbology _enSym, double _dModule) {
    scenegen::CodeSpec spec;
    spec.symbology = _enSym, spec.moduleSize = _dModule;
    _o.codes = {spec};
    scenegen::Scene s = scenegen::MakeScene(_o);
    kittest::Decode(s.grey.data(), s.width, s.height);
    return s;
}

// One narrow-barred 1D code of each symbology, sharp and blurred, beside sheets of stripes of
// random widths: the enlarged and deblurred looks at a bar field run only after a probing look
// finds a symbol there, read or failing its check. Each of these codes is read by those looks
// alone, so the probe must find it; the stripes beside it give nothing.
TEST(DecoderKitFaults, NarrowBarsAreReadBesideRandomStripes) {
    const struct {
        Symbology sym;
        double module, blur;
        uint32_t seed;
    } cases[] = {
        {Symbology::kEan13, 1.5, 0.7, 201},
        {Symbology::kEan13, 1.7, 1.2, 204},
        {Symbology::kEan13, 2.0, 0.7, 205},
        {Symbology::kEan8, 1.5, 0.7, 209},
        {Symbology::kEan8, 1.5, 1.2, 210},
        {Symbology::kEan8, 1.7, 1.2, 212},
        {Symbology::kEan8, 2.0, 1.2, 214},
        {Symbology::kUpcA, 1.5, 1.2, 218},
        {Symbology::kUpcA, 1.7, 0.7, 219},
        {Symbology::kUpcA, 1.7, 1.2, 220},
        {Symbology::kUpcA, 2.0, 1.2, 222},
        {Symbology::kUpcE, 1.5, 0.7, 225},
        {Symbology::kUpcE, 1.7, 0.7, 227},
        {Symbology::kUpcE, 2.0, 0.7, 229},
        {Symbology::kUpcE, 2.0, 1.2, 230},
        {Symbology::kCode39, 1.7, 0.7, 235},
        {Symbology::kCode39, 2.0, 1.2, 238},
        {Symbology::kCode128, 1.5, 0.7, 241},
        {Symbology::kCode128, 1.7, 1.2, 244},
        {Symbology::kGs1_128, 1.7, 0.7, 251},
        {Symbology::kGs1_128, 2.0, 1.2, 254},
        {Symbology::kGs1_128, 2.6, 1.2, 256},
    };
    for (const auto &c : cases) {
        SceneOptions o = Mixed(800, 600, 0, c.seed);
        o.blurSigma = c.blur, o.noiseSigma = 4, o.jpegQuality = 85;
        o.clutterCount = 2, o.clutter = {scenegen::Clutter::kStripes};
        const scenegen::Scene s = DecodedOneCode(o, c.sym, c.module);
        ASSERT_EQ(s.codes.size(), 1u);
        EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "")
            << s.codes[0].type << " at " << c.module << " px, blur " << c.blur << ", seed " << c.seed;
    }
}

// 2D codes of two pixels per module and a little more under a camera blur of 1.2 pixels, noise
// and JPEG: the blur gives each module less weight than its neighbours together and merges
// the one-module rings of QR finders, so that a binarized image shows neither. Each code is
// read once, where it lies.
TEST(DecoderKitSmallModules, Blurred2DCodesAreRead) {
    const struct {
        Symbology sym;
        double module;
        uint32_t seed;
    } cases[] = {
        {Symbology::kQrCode, 2.0, 101},         {Symbology::kQrCode, 2.2, 104},
        {Symbology::kDataMatrix, 2.0, 105},     {Symbology::kDataMatrix, 2.2, 112},
        {Symbology::kGs1DataMatrix, 2.0, 113},  {Symbology::kGs1DataMatrix, 2.2, 109},
    };
    for (const auto &c : cases) {
        SceneOptions o = Mixed(640, 480, 0, c.seed);
        o.blurSigma = 1.2, o.noiseSigma = 4, o.shotNoise = 0.1, o.jpegQuality = 85;
        const scenegen::Scene s = DecodedOneCode(o, c.sym, c.module);
        ASSERT_EQ(s.codes.size(), 1u);
        EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "") << "seed " << c.seed;
    }
}

// A Data Matrix symbol of three pixels per module under a blur of 1.3 pixels, which zxing does not
// read as it stands: blur and its quiet zone make the dark and light runs across its area long
// for a code, and it still gets the enlarged looks that read it.
TEST(DecoderKitSmallModules, ABlurredCodeOfLongerRunsIsEnlarged) {
    SceneOptions o = Mixed(640, 480, 0, 301);
    o.blurSigma = 1.3, o.noiseSigma = 4, o.shotNoise = 0.1, o.jpegQuality = 85;
    const scenegen::Scene s = DecodedOneCode(o, Symbology::kDataMatrix, 3.0);
    ASSERT_EQ(s.codes.size(), 1u);
    EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "");
}

// 2D codes of small modules printed on pages of text and tables: each lies inside a textured
// area far larger than a code, whose print is about a quarter dark. Every code is read once,
// where it lies, and nothing of the print.
TEST(DecoderKitSmallModules, CodesOnPagesOfPrintAreRead) {
    for (uint32_t seed : {41u, 43u, 44u}) {
        SceneOptions o = Mixed(1280, 960, 3, seed);
        o.symbologies = {Symbology::kQrCode, Symbology::kDataMatrix, Symbology::kGs1DataMatrix};
        o.minModule2D = 2.0, o.maxModule2D = 2.6;
        o.clutterCount = 3, o.clutter = {scenegen::Clutter::kText, scenegen::Clutter::kTable}, o.clutterUnderCodes = true;
        const scenegen::Scene s = scenegen::MakeScene(o);
        ASSERT_EQ(s.codes.size(), 3u) << "seed " << seed;
        kittest::Decode(s.grey.data(), s.width, s.height);
        EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "") << "seed " << seed;
    }
}

// Frames of paper, printed text, tables, bar-like stripes, module-like grids and a desk of all
// of them hold no code: nothing is delivered.
TEST(DecoderKitFaults, CodeFreeFramesYieldNothing) {
    for (const char *name : {"paper", "text", "table", "stripes", "grid", "desk"})
        for (uint32_t seed : {1u, 2u}) {
            const scenegen::Scene s = scenegen::MakeScene(scenegen::Preset(name, seed));
            ASSERT_TRUE(s.codes.empty()) << name;
            EXPECT_EQ(kittest::Decode(s.grey.data(), s.width, s.height), 0) << name << " seed " << seed;
            for (const DecoderResult &r : kittest::Results()) ADD_FAILURE() << name << " seed " << seed << ": " << kittest::Describe(r);
        }
}

} // namespace
