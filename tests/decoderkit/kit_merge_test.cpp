// Merging one frame's reads: the same code read by several pieces of work is kept once with its
// best outline; a read that lies on another code is dropped when it is a part of that code or the
// worse-read of two; codes side by side stay apart.
#include <gtest/gtest.h>

#include "decoderkit/kit_merge.h"

namespace {

using decoderkit::Candidate;
using ZXing::BarcodeFormat;

// An axis-aligned read: the rectangle [x0, x1] x [y0, y1].
Candidate Read(BarcodeFormat _f, const char *_szBytes, double x0, double y0, double x1, double y1, int _hits = 1,
               const char *_szId = "]E0") {
    Candidate c;
    c.format = _f;
    c.bytes = _szBytes;
    c.symbologyId = _szId;
    c.quad = {x0, y0, x1, y0, x1, y1, x0, y1};
    c.outline = c.quad;
    c.hits = _hits;
    return c;
}

std::vector<std::string> Kept(std::vector<Candidate> _v) {
    std::vector<std::string> out;
    for (const Candidate &c : decoderkit::MergeCandidates(std::move(_v))) out.push_back(c.bytes);
    return out;
}

TEST(MergeCandidates, OneCodeReadByTilesScalesAndRegionsIsKeptOnce) {
    std::vector<Candidate> v = {
        Read(BarcodeFormat::QRCode, "qr", 100, 100, 160, 160),
        Read(BarcodeFormat::QRCode, "qr", 101, 99, 161, 161),      // the overlapping tile
        Read(BarcodeFormat::QRCode, "qr", 98, 100, 158, 160),      // the half-scale frame, rounded
        Read(BarcodeFormat::EAN13, "4006381333931", 300, 100, 500, 101),  // one scan line
        Read(BarcodeFormat::EAN13, "4006381333931", 302, 100, 498, 160),  // its bar field
    };
    const std::vector<Candidate> out = decoderkit::MergeCandidates(v);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, "qr");
    EXPECT_EQ(out[0].hits, 3);
    EXPECT_EQ(out[1].hits, 2);
    EXPECT_EQ(out[1].outline[7], 160) << "the larger outline of the two reads stays";
}

TEST(MergeCandidates, DropsAReadThatIsAPartOfAnotherCode) {
    struct Case {
        const char *name;
        Candidate inner;
    } cases[] = {
        {"EAN-8 in EAN-13", Read(BarcodeFormat::EAN8, "96385074", 330, 120, 450, 140, 3, "]E4")},
        {"UPC-E in EAN-13", Read(BarcodeFormat::UPCE, "01234565", 380, 110, 460, 150, 2)},
        {"EAN-8 across the end of EAN-13", Read(BarcodeFormat::EAN8, "96385074", 420, 150, 560, 150, 1, "]E4")},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> kept =
            Kept({Read(BarcodeFormat::EAN13, "4006381333931", 300, 100, 500, 160, 2), c.inner});
        EXPECT_EQ(kept, std::vector<std::string>{"4006381333931"}) << c.name;
    }
}

// Two contents of one format at one place contradict each other: the one more pieces of work
// read stays; read as often, neither is delivered, as one of them is a misread.
TEST(MergeCandidates, OfContradictingReadsAtOnePlaceOnlyTheBetterSupportedStays) {
    const struct {
        const char *name;
        std::vector<Candidate> reads;
        std::vector<std::string> kept;
    } cases[] = {
        {"a UPC-E misread once beside its reading four times, on a crossing scan line",
         {Read(BarcodeFormat::UPCE, "01955392", 100, 100, 220, 150, 4),
          Read(BarcodeFormat::UPCE, "01815326", 95, 128, 230, 129, 1)},
         {"01955392"}},
        {"two EAN-13 contents on one outline, each read once",
         {Read(BarcodeFormat::EAN13, "9184785855886", 300, 100, 500, 160, 1),
          Read(BarcodeFormat::EAN13, "1104781855886", 298, 102, 502, 158, 1)},
         {}},
        {"two EAN-13 contents on one outline, each read twice",
         {Read(BarcodeFormat::EAN13, "1104781855886", 298, 102, 502, 158, 2),
          Read(BarcodeFormat::EAN13, "9184785855886", 300, 100, 500, 160, 2)},
         {}},
        {"the right EAN-13 read three times, the wrong one twice",
         {Read(BarcodeFormat::EAN13, "1104781855886", 298, 102, 502, 158, 2),
          Read(BarcodeFormat::EAN13, "9184785855886", 300, 100, 500, 160, 3)},
         {"9184785855886"}},
    };
    for (const auto &c : cases) EXPECT_EQ(Kept(c.reads), c.kept) << c.name;
}

TEST(MergeCandidates, CodesSideBySideStayApart) {
    struct Case {
        const char *name;
        std::vector<Candidate> reads;
    } cases[] = {
        {"two parallel long codes",
         {Read(BarcodeFormat::Code128, "first", 100, 100, 900, 180, 1, "]C1"),
          Read(BarcodeFormat::Code128, "second", 100, 200, 900, 280, 1, "]C1")}},
        {"a small QR beside a long code's end",
         {Read(BarcodeFormat::Code128, "long", 100, 100, 900, 180, 1, "]C0"),
          Read(BarcodeFormat::QRCode, "qr", 920, 110, 980, 170, 1, "]Q1")}},
        {"a single-line read beside a code",
         {Read(BarcodeFormat::EAN13, "4006381333931", 100, 100, 300, 160, 2),
          Read(BarcodeFormat::EAN8, "96385074", 120, 200, 260, 200, 1, "]E4")}},
    };
    for (const Case &c : cases) EXPECT_EQ(decoderkit::MergeCandidates(c.reads).size(), c.reads.size()) << c.name;
}

// A content is delivered once per frame, with the largest outline among its reads: the bands of
// a 1D code whose bars are as tall as the code is long read it 60 to 120 pixels apart along
// its bars, and two labels of one content count once.
TEST(MergeCandidates, EachContentOncePerFrameWithItsLargestOutline) {
    struct Case {
        const char *name;
        std::vector<Candidate> reads;
        double bottom;  // y of the outline that stays
    } cases[] = {
        {"bands of a tall EAN-13 read 60 and 120 pixels apart",
         {Read(BarcodeFormat::EAN13, "4006381333931", 300, 100, 500, 101, 1, "]E0"),
          Read(BarcodeFormat::EAN13, "4006381333931", 300, 160, 500, 161, 1, "]E0"),
          Read(BarcodeFormat::EAN13, "4006381333931", 301, 220, 499, 221, 1, "]E0"),
          Read(BarcodeFormat::EAN13, "4006381333931", 300, 90, 500, 310, 1, "]E0")},
         310},
        {"two labels of one content",
         {Read(BarcodeFormat::QRCode, "same", 100, 100, 160, 160, 1, "]Q1"),
          Read(BarcodeFormat::QRCode, "same", 400, 100, 470, 170, 1, "]Q1")},
         170},
    };
    for (const Case &c : cases) {
        const std::vector<Candidate> out = decoderkit::MergeCandidates(c.reads);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].hits, static_cast<int>(c.reads.size())) << c.name;
        EXPECT_EQ(out[0].outline[5], c.bottom) << c.name;
    }
}

// A read of sharpened, deblurred or normalised rows, or agreeing on two rows only, may be a
// blurred symbol turned into a wrong valid one: alone it is dropped; it counts once a second
// piece of work reads the same content there, firm or not.
TEST(MergeCandidates, AReadThatIsNotFirmNeedsASecondPieceOfWork) {
    auto lax = [](double _dY) {
        Candidate c = Read(BarcodeFormat::Code39, "LAX-READ", 100, _dY, 400, _dY + 1, 1, "]A0");
        c.firm = false;
        return c;
    };
    const Candidate firm = Read(BarcodeFormat::Code39, "LAX-READ", 100, 100, 400, 160, 1, "]A0");
    const struct {
        const char *name;
        std::vector<Candidate> reads;
        size_t kept;
    } cases[] = {
        {"one lax read", {lax(120)}, 0},
        {"two lax reads", {lax(120), lax(130)}, 1},
        {"a lax and a firm read", {lax(120), firm}, 1},
        {"a firm read", {firm}, 1},
        {"lax reads of two contents", {lax(120), Read(BarcodeFormat::Code39, "OTHER", 100, 300, 400, 301, 1, "]A0")}, 1},
    };
    for (const auto &c : cases) EXPECT_EQ(decoderkit::MergeCandidates(c.reads).size(), c.kept) << c.name;
}

// EAN/UPC reads at so few pixels per module that a misread passes the check digit: one read is
// not enough, two pieces of work must agree, one of them an enlarged look. Larger modules, and
// other formats, need one read.
TEST(MergeCandidates, SmallEanUpcReadsNeedTwoLooks) {
    struct Case {
        BarcodeFormat format;
        const char *bytes;
        double length;  // pixels from the first bar to the last
        int hits;
        bool kept;
    } cases[] = {
        {BarcodeFormat::UPCE, "01955392", 51 * 1.6, 1, false},  {BarcodeFormat::UPCE, "01955392", 51 * 1.6, 2, true},
        {BarcodeFormat::UPCE, "01955392", 51 * 2.0, 1, true},   {BarcodeFormat::EAN8, "96385074", 67 * 1.6, 1, false},
        {BarcodeFormat::EAN8, "96385074", 67 * 1.9, 1, true},   {BarcodeFormat::EAN13, "4006381333931", 95 * 1.4, 1, false},
        {BarcodeFormat::EAN13, "4006381333931", 95 * 1.6, 1, true}, {BarcodeFormat::UPCA, "036000291452", 95 * 1.4, 2, true},
        {BarcodeFormat::Code128, "small", 40, 1, true},
    };
    for (const Case &c : cases) {
        Candidate r = Read(c.format, c.bytes, 100, 100, 100 + c.length, 140, c.hits);
        r.enlarged = true;
        EXPECT_EQ(decoderkit::MergeCandidates({r}).size(), c.kept ? 1u : 0u)
            << c.bytes << " " << c.length << " px, " << c.hits << " reads";
    }
    // Two reads of the small UPC-E by different pieces of work: they count when one of them is
    // an enlarged look.
    for (bool bEnlarged : {false, true}) {
        Candidate second = Read(BarcodeFormat::UPCE, "01955392", 101, 120, 183, 121);
        second.enlarged = bEnlarged;
        EXPECT_EQ(decoderkit::MergeCandidates({Read(BarcodeFormat::UPCE, "01955392", 100, 100, 182, 140), second}).size(),
                  bEnlarged ? 1u : 0u)
            << (bEnlarged ? "with" : "without") << " an enlarged look";
    }
}

TEST(MergeCandidates, OrdersTopToBottomThenLeftToRight) {
    const std::vector<std::string> kept = Kept({Read(BarcodeFormat::QRCode, "c", 100, 500, 160, 560),
                                                Read(BarcodeFormat::QRCode, "b", 400, 100, 460, 160),
                                                Read(BarcodeFormat::QRCode, "a", 100, 100, 160, 160)});
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
