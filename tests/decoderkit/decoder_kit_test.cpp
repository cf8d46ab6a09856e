// The kit's C interface: readiness, callback types, property ids, geometry checks, symbology
// switches, GS1 data forms, and frames that hold no code.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <string>

#include "decoderkit/kit_pool.h"
#include "decoderkit/kit_reader.h"
#include "tests/decoderkit/kit_test_support.h"
#include "tests/tqv/tqv_log_capture.h"

namespace {

using scenegen::CodeSpec;
using scenegen::Symbology;

int g_s32Calls = 0;
void CountCalls(void *, const DecoderResult *) { ++g_s32Calls; }

// In a process of its own (the death test's child), where the kit has never been made ready.
TEST(DecoderKitInterface, NothingWorksBeforeInit) {
    EXPECT_EXIT(
        {
            uint8_t au8Grey[64] = {};
            if (InstallQRDecoderCallback(QR_DECODER_CALLBACK_RESULT, CountCalls) != 0) std::_Exit(1);
            if (QRDecoderDecode(au8Grey) != -1) std::_Exit(2);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a process of its own (the death test's child), where the kit's pool has not been made: a
// pool whose threads cannot start leaves the kit ready, the failure logged once with its text,
// and reading on the caller's thread alone.
TEST(DecoderKitInterface, InitSurvivesWorkerThreadsThatCannotStart) {
    EXPECT_EXIT(
        {
            tqv_test::LogCapture log;
            decoderkit::SetPoolThreadStart([](std::function<void()>) -> std::thread {
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads");
            });
            if (QRDecoderInit(640, 480) != 1) std::_Exit(1);
            decoderkit::SetPoolThreadStart(nullptr);
            int nFailed = 0;
            for (const tqv_test::LogLine &l : log.Lines())
                nFailed += l.level == "FAILED" && l.message.find("no threads") != std::string::npos;
            if (nFailed != (decoderkit::PoolThreads() > 1 ? 1 : 0)) std::_Exit(2);
            scenegen::SceneOptions o;
            o.codeCount = 3;
            const scenegen::Scene s = scenegen::MakeScene(o);
            kittest::Decode(s.grey.data(), s.width, s.height);
            std::_Exit(kittest::CompareWithScene(s, kittest::Results()).empty() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DecoderKitInterface, InitTakesSizesUpToTheGreyRegion) {
    struct Case {
        int w, h, ret;
    } cases[] = {{0, 480, 0}, {640, 0, 0}, {-640, 480, 0}, {4883, 3651, 0}, {640, 480, 1}, {4882, 3651, 1}, {640, 480, 1}};
    for (const Case &c : cases) EXPECT_EQ(QRDecoderInit(c.w, c.h), c.ret) << c.w << " x " << c.h;
}

TEST(DecoderKitInterface, InitAloneIsNotReadyToDecode) {
    EXPECT_EXIT(
        {
            static uint8_t au8Grey[640 * 480] = {};
            if (QRDecoderInit(640, 480) != 1) std::_Exit(1);
            if (QRDecoderDecode(au8Grey) != -1) std::_Exit(2); // no result callback yet
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DecoderKitInterface, OnlyTheResultCallbackTypeIsInstalled) {
    ASSERT_EQ(QRDecoderInit(640, 480), 1);
    EXPECT_EQ(InstallQRDecoderCallback(1, CountCalls), 0);
    EXPECT_EQ(InstallQRDecoderCallback(3, CountCalls), 0);
    EXPECT_EQ(InstallQRDecoderCallback(QR_DECODER_CALLBACK_RESULT, nullptr), 0);
    EXPECT_EQ(InstallQRDecoderCallback(QR_DECODER_CALLBACK_RESULT, CountCalls), 1);
}

TEST(DecoderKitInterface, SetKnowsTheTableIdsAndNoOthers) {
    const uint32_t known[] = {QR_DECODER_ID_ALWAYS_1A, QR_DECODER_ID_ALWAYS_1B, QR_DECODER_ID_ALWAYS_1C,
                              QR_DECODER_ID_ALWAYS_1D, QR_DECODER_ID_GS1,       QR_DECODER_ID_EAN13,
                              QR_DECODER_ID_EAN13_B,   QR_DECODER_ID_EAN8,      QR_DECODER_ID_EAN8_B,
                              QR_DECODER_ID_UPCA,      QR_DECODER_ID_UPCA_B,    QR_DECODER_ID_UPCA_C,
                              QR_DECODER_ID_UPCE,      QR_DECODER_ID_UPCE_B,    QR_DECODER_ID_UPCE_C,
                              QR_DECODER_ID_DM,        QR_DECODER_ID_QR,        QR_DECODER_ID_CODE39,
                              QR_DECODER_ID_WIDTH,     QR_DECODER_ID_HEIGHT,    QR_DECODER_ID_STRIDE,
                              QR_DECODER_ID_HALF_WIDTH, QR_DECODER_ID_HALF_HEIGHT};
    for (uint32_t id : known) EXPECT_EQ(QRDecoderSet(id, 1), 1) << std::hex << id;
    for (uint32_t id : {0u, 0x1C014008u, 0x1C001007u, 0xFFFFFFFFu}) EXPECT_EQ(QRDecoderSet(id, 1), 0) << std::hex << id;
}

TEST(DecoderKitInterface, RefusesGeometryThatDoesNotDescribeAFrame) {
    kittest::ReadyKit();
    std::vector<uint8_t> grey(1000 * 1000, 200);
    struct Case {
        int w, h, stride;
    } cases[] = {{0, 480, 640}, {640, 0, 640}, {-1, 480, 640}, {640, -1, 640}, {640, 480, 639}, {4883, 3651, 4883}};
    for (const Case &c : cases) {
        QRDecoderSet(QR_DECODER_ID_WIDTH, c.w);
        QRDecoderSet(QR_DECODER_ID_HEIGHT, c.h);
        QRDecoderSet(QR_DECODER_ID_STRIDE, c.stride);
        kittest::Results().clear();
        EXPECT_EQ(QRDecoderDecode(grey.data()), -1) << c.w << " x " << c.h << " row " << c.stride;
        EXPECT_TRUE(kittest::Results().empty());
    }
    QRDecoderSet(QR_DECODER_ID_WIDTH, 640);
    QRDecoderSet(QR_DECODER_ID_HEIGHT, 480);
    QRDecoderSet(QR_DECODER_ID_STRIDE, 640);
    EXPECT_EQ(QRDecoderDecode(nullptr), -1);
}

// Frames without codes: nothing is reported, nothing crashes or hangs.
TEST(DecoderKitBadInput, FramesWithoutCodesYieldNothing) {
    std::mt19937 rng(7);
    struct Case {
        const char *name;
        int w, h;
        int kind; // 0 blank, 1 uniform noise, 2 black and white dots, 3 stripes of random widths
    } cases[] = {{"1 x 1", 1, 1, 1},          {"3 x 3", 3, 3, 1},        {"one row", 2000, 1, 3},
                 {"one column", 1, 2000, 1},  {"blank VGA", 640, 480, 0}, {"noise VGA", 640, 480, 1},
                 {"dots HD", 1920, 1080, 2},  {"stripes HD", 1920, 1080, 3},
                 {"blank at the limit", 4882, 3651, 0}, {"noise at the limit", 4882, 3651, 1}};
    for (const Case &c : cases) {
        std::vector<uint8_t> grey(static_cast<size_t>(c.w) * c.h, 128);
        int stripe = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint8_t &p = grey[static_cast<size_t>(y) * c.w + x];
                if (c.kind == 1) p = static_cast<uint8_t>(rng());
                if (c.kind == 2) p = rng() % 4 ? 255 : 0;
                if (c.kind == 3) {
                    if (y == 0 && rng() % 3 == 0) stripe ^= 1;
                    p = grey[x] = (y == 0 ? (stripe ? 30 : 220) : grey[x]);
                }
            }
        EXPECT_EQ(kittest::Decode(grey.data(), c.w, c.h), 0) << c.name;
        for (const DecoderResult &r : kittest::Results()) ADD_FAILURE() << c.name << ": " << kittest::Describe(r);
    }
}

// A failure inside the kit (out of memory, a reader that throws) never leaves QRDecoderDecode:
// the frame counts as one without codes, and the failure is logged once with its text while it
// repeats; the next frame that reads well ends the run of failures.
std::vector<decoderkit::Candidate> FailingRead(const decoderkit::GreyView &, ZXing::BarcodeFormats, decoderkit::WorkerPool &) {
    throw std::runtime_error("reader out of order");
}
std::vector<decoderkit::Candidate> OutOfMemory(const decoderkit::GreyView &, ZXing::BarcodeFormats, decoderkit::WorkerPool &) {
    throw std::bad_alloc();
}

TEST(DecoderKitBadInput, AFailureInsideTheKitIsLoggedOnceAndYieldsNoCodes) {
    scenegen::SceneOptions o;
    o.codeCount = 2;
    const scenegen::Scene s = scenegen::MakeScene(o);
    auto failedLines = [](const tqv_test::LogCapture &_log, const char *_szText) {
        int n = 0;
        for (const tqv_test::LogLine &l : _log.Lines()) n += l.level == "FAILED" && l.message.find(_szText) != std::string::npos;
        return n;
    };
    kittest::ReadyKit();
    tqv_test::LogCapture log;
    const decoderkit::FrameRead real = decoderkit::SetFrameRead(FailingRead);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kittest::Decode(s.grey.data(), s.width, s.height), 0);
        EXPECT_TRUE(kittest::Results().empty());
    }
    EXPECT_EQ(failedLines(log, "reader out of order"), 1);
    decoderkit::SetFrameRead(OutOfMemory);
    EXPECT_EQ(kittest::Decode(s.grey.data(), s.width, s.height), 0);
    EXPECT_EQ(failedLines(log, "bad_alloc"), 1) << "another failure is logged again";
    decoderkit::SetFrameRead(real);
    EXPECT_EQ(kittest::Decode(s.grey.data(), s.width, s.height), 2) << "the kit reads again";
    decoderkit::SetFrameRead(FailingRead);
    kittest::Decode(s.grey.data(), s.width, s.height);
    decoderkit::SetFrameRead(real);
    EXPECT_EQ(failedLines(log, "reader out of order"), 2) << "a new run of failures is logged";
    kittest::Decode(s.grey.data(), s.width, s.height); // ends the run, for the test's next repeat
}

// A frame whose last row ends right before a page that cannot be read: any read past the last
// pixel (a whole row length taken for the last row, an edge filter one pixel too far) faults.
class GuardedFrame {
public:
    GuardedFrame(const scenegen::Scene &_s, int _s32Stride) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t bytes = static_cast<size_t>(_s.height - 1) * _s32Stride + _s.width;
        size_ = (bytes + page - 1) / page * page + page;
        base_ = static_cast<uint8_t *>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) throw std::runtime_error("mmap");
        mprotect(base_ + size_ - page, page, PROT_NONE);
        pixels_ = base_ + size_ - page - bytes;
        for (int y = 0; y < _s.height; ++y)
            std::memcpy(pixels_ + static_cast<size_t>(y) * _s32Stride, &_s.grey[static_cast<size_t>(y) * _s.width], _s.width);
    }
    ~GuardedFrame() { munmap(base_, size_); }
    const uint8_t *Pixels() const { return pixels_; }

private:
    uint8_t *base_ = nullptr, *pixels_ = nullptr;
    size_t size_ = 0;
};

TEST(DecoderKitFrames, OddSizesAndRowLengthsAreReadWithinTheFrame) {
    struct Case {
        int w, h, stride;
    } cases[] = {{641, 479, 641}, {641, 479, 643}, {333, 257, 337}, {1001, 703, 1001}, {1283, 961, 1290}, {17, 16, 19}};
    for (const Case &c : cases) {
        scenegen::SceneOptions o;
        o.width = c.w, o.height = c.h, o.codeCount = c.w > 300 ? 3 : 0, o.seed = static_cast<uint32_t>(c.w);
        o.maxAngleDeg = 10;
        const scenegen::Scene s = scenegen::MakeScene(o);
        const GuardedFrame frame(s, c.stride);
        kittest::Decode(frame.Pixels(), s.width, s.height, c.stride);
        EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "") << c.w << " x " << c.h << " row " << c.stride;
    }
}

TEST(DecoderKitFrames, ReadsThroughARowLengthWiderThanTheFrame) {
    scenegen::SceneOptions o;
    o.codeCount = 4;
    const scenegen::Scene s = scenegen::MakeScene(o);
    // The same frame inside rows of 700 bytes whose tails hold a code-like pattern.
    const int stride = 700;
    std::vector<uint8_t> wide(static_cast<size_t>(stride) * s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < stride; ++x)
            wide[static_cast<size_t>(y) * stride + x] = x < s.width ? s.grey[static_cast<size_t>(y) * s.width + x]
                                                                    : ((x / 3) % 2 ? 0 : 255);
    const std::vector<uint8_t> before = wide;
    kittest::Decode(wide.data(), s.width, s.height, stride);
    EXPECT_EQ(kittest::CompareWithScene(s, kittest::Results()), "");
    EXPECT_TRUE(wide == before) << "the pixels were changed";
}

// One code of each symbology in one frame, to see which switch removes which.
scenegen::Scene OneOfEach() {
    scenegen::SceneOptions o;
    o.width = 1280, o.height = 960, o.codeCount = 10, o.seed = 3;
    o.maxAngleDeg = 20;
    return scenegen::MakeScene(o);
}

std::string Letters(const std::vector<DecoderResult> &_v) {
    std::string s;
    for (const DecoderResult &r : _v) s += r.cType;
    std::sort(s.begin(), s.end());
    return s;
}

TEST(DecoderKitFrames, SymbologySwitchesSelectWhatIsRead) {
    const scenegen::Scene s = OneOfEach();
    ASSERT_EQ(s.codes.size(), 10u);
    struct Case {
        uint32_t id;
        int32_t off;
        std::string letters;  // what is read with this switch off
    } cases[] = {
        {QR_DECODER_ID_EAN13, 0, "ABCEFIUVV"}, {QR_DECODER_ID_EAN8, 0, "ABDEFIUVV"},
        {QR_DECODER_ID_UPCA, 0, "ABCDEIUVV"},  // nor as the EAN-13 with a leading 0 that it also is
        {QR_DECODER_ID_UPCE, 0, "ABCDFIUVV"},  {QR_DECODER_ID_DM, 0, "ABCDEFIU"},
        {QR_DECODER_ID_QR, 0, "ABCDEFIVV"},    {QR_DECODER_ID_CODE39, 0, "ABCDEFUVV"},
    };
    kittest::Decode(s.grey.data(), s.width, s.height);
    ASSERT_EQ(Letters(kittest::Results()), "ABCDEFIUVV");
    for (const Case &c : cases) {
        QRDecoderSet(c.id, c.off);
        kittest::Decode(s.grey.data(), s.width, s.height);
        EXPECT_EQ(Letters(kittest::Results()), c.letters) << std::hex << c.id;
        QRDecoderSet(c.id, c.id == QR_DECODER_ID_DM ? 3 : 1);
    }
    // Code 128 and GS1-128 stay on whatever else is off.
    for (uint32_t id : {QR_DECODER_ID_EAN13, QR_DECODER_ID_EAN8, QR_DECODER_ID_UPCA, QR_DECODER_ID_UPCE,
                        QR_DECODER_ID_DM, QR_DECODER_ID_QR, QR_DECODER_ID_CODE39})
        QRDecoderSet(id, 0);
    kittest::Decode(s.grey.data(), s.width, s.height);
    EXPECT_EQ(Letters(kittest::Results()), "AB");
    for (uint32_t id : {QR_DECODER_ID_EAN13, QR_DECODER_ID_EAN8, QR_DECODER_ID_UPCA, QR_DECODER_ID_UPCE,
                        QR_DECODER_ID_QR, QR_DECODER_ID_CODE39})
        QRDecoderSet(id, 1);
    QRDecoderSet(QR_DECODER_ID_DM, 3);
}

// Data bytes and identifiers. GS1 element strings: GS after each variable-length field but the
// last; GS1-128 led by 0x81. Code 39 is read as standard Code 39 without a check character:
// "+" and "%" stay as printed and a last character that happens to fit the check sum stays data.
TEST(DecoderKitFrames, DataBytesAndIdentifiers) {
    struct Case {
        Symbology sym;
        std::string content, data, aim;
        char type;
    } cases[] = {
        {Symbology::kGs1_128, "[01]09501101530003[17]251231[10]AB12", "\x81" "010950110153000317251231" "10AB12", "]C1", 'B'},
        {Symbology::kGs1_128, "[01]09501101530003[10]AB12[21]XYZ9", "\x81" "0109501101530003" "10AB12\x1d" "21XYZ9", "]C1", 'B'},
        {Symbology::kGs1_128, "[00]395011010013000129", "\x81" "00395011010013000129", "]C1", 'B'},
        {Symbology::kGs1DataMatrix, "[01]09501101530003[10]AB12[21]XYZ9", "0109501101530003" "10AB12\x1d" "21XYZ9", "]d2", 'V'},
        {Symbology::kGs1DataMatrix, "[01]09501101530003[21]S1[17]251231", "0109501101530003" "21S1\x1d" "17251231", "]d2", 'V'},
        {Symbology::kCode128, "Code-128 plain", "Code-128 plain", "]C0", 'A'},
        {Symbology::kDataMatrix, "plain data 01", "plain data 01", "]d1", 'V'},
        {Symbology::kCode39, "A+B+C", "A+B+C", "]A0", 'I'},
        {Symbology::kCode39, "LOT%A", "LOT%A", "]A0", 'I'},
        {Symbology::kCode39, "AB12O", "AB12O", "]A0", 'I'},  // O is the mod 43 check of AB12
    };
    for (const Case &c : cases) {
        scenegen::SceneOptions o;
        o.width = 1280, o.height = 960, o.codeCount = 0;
        CodeSpec spec;
        spec.symbology = c.sym, spec.content = c.content, spec.moduleSize = 2.5;
        o.codes = {spec};
        const scenegen::Scene s = scenegen::MakeScene(o);
        ASSERT_EQ(s.codes.size(), 1u) << c.content;
        kittest::Decode(s.grey.data(), s.width, s.height);
        ASSERT_EQ(kittest::Results().size(), 1u) << c.content;
        const DecoderResult &r = kittest::Results()[0];
        EXPECT_EQ(kittest::Data(r), c.data) << c.content;
        EXPECT_EQ(kittest::Aim(r), c.aim) << c.content;
        EXPECT_EQ(r.cType, c.type) << c.content;
    }
}

} // namespace
