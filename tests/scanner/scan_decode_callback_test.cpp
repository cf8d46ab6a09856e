// The result callback: records are copied in delivery order, at most 128 per frame, and a NULL
// record is dropped; through the kit, one frame's codes arrive during QRDecoderDecode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "decoderkit/decoder_kit.h"
#include "scanner/scan_decode_callback.h"
#include "scripts/scenegen/scenegen.h"

namespace {

// The record is zeroed first, so bytes that are not set have known values and whole records can be
// compared. The text must fit into au8Data, as its length is not checked. The marks in s32X2 and
// cSpare reveal a copy that takes just the type and the data.
DecoderResult Record(char _cType, const char *_szData) {
    DecoderResult st;
    std::memset(&st, 0, sizeof st);
    st.cType = _cType;
    st.u32Length = static_cast<uint32_t>(std::strlen(_szData));
    std::memcpy(st.au8Data, _szData, st.u32Length);
    st.s32X2 = -5;
    st.cSpare = 7;
    return st;
}

class DecodeCallbackTest : public ::testing::Test {
protected:
    // The count is global and the callback appends at it, so each test starts at zero. Records of
    // an earlier test may remain in the array beyond the count.
    void SetUp() override { g_u32DecoderResultCount = 0; }
};

TEST_F(DecodeCallbackTest, CopiesEachRecordWholeInOrder) {
    DecoderResult a = Record('D', "4006381333931"), b = Record('U', "hello");
    _MyDecodeCallback(nullptr, &a);
    _MyDecodeCallback(reinterpret_cast<void *>(0x1234), &b); // the context is not read
    // The kit's record is valid only during the call: later changes must not reach the copy.
    a.au8Data[0] = 'X';
    ASSERT_EQ(g_u32DecoderResultCount, 2u);
    EXPECT_EQ(g_astDecoderResult[0].cType, 'D');
    EXPECT_EQ(std::memcmp(g_astDecoderResult[0].au8Data, "4006381333931", 13), 0);
    EXPECT_EQ(g_astDecoderResult[0].s32X2, -5);
    EXPECT_EQ(g_astDecoderResult[0].cSpare, 7);
    EXPECT_EQ(std::memcmp(&g_astDecoderResult[1], &b, sizeof b), 0);
}

TEST_F(DecodeCallbackTest, DropsNullRecordWithoutCounting) {
    _MyDecodeCallback(nullptr, nullptr);
    EXPECT_EQ(g_u32DecoderResultCount, 0u);
}

// Records "0" to "129" are offered. Index 127 must hold "127", so the surplus two are dropped and
// overwrite nothing.
TEST_F(DecodeCallbackTest, KeepsTheFirst128OfAFrame) {
    for (int i = 0; i < 130; ++i) {
        const std::string data = std::to_string(i);
        DecoderResult st = Record('I', data.c_str());
        _MyDecodeCallback(nullptr, &st);
    }
    ASSERT_EQ(g_u32DecoderResultCount, 128u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g_astDecoderResult[127].au8Data), g_astDecoderResult[127].u32Length), "127");
}

TEST_F(DecodeCallbackTest, ReceivesAFramesCodesDuringDecode) {
    scenegen::SceneOptions o;
    o.codeCount = 3;
    o.symbologies = {scenegen::Symbology::kEan13, scenegen::Symbology::kQrCode, scenegen::Symbology::kCode128};
    const scenegen::Scene s = scenegen::MakeScene(o);
    ASSERT_EQ(s.codes.size(), 3u);
    ASSERT_EQ(QRDecoderInit(640, 480), 1);
    ASSERT_EQ(InstallQRDecoderCallback(QR_DECODER_CALLBACK_RESULT, _MyDecodeCallback), 1);
    QRDecoderSet(QR_DECODER_ID_WIDTH, s.width);
    QRDecoderSet(QR_DECODER_ID_HEIGHT, s.height);
    // The rows of the scene follow each other without padding, so the stride equals the width.
    QRDecoderSet(QR_DECODER_ID_STRIDE, s.width);
    EXPECT_EQ(QRDecoderDecode(s.grey.data()), 3);
    ASSERT_EQ(g_u32DecoderResultCount, 3u);
    std::string types;
    for (uint32_t i = 0; i < g_u32DecoderResultCount; ++i) types += g_astDecoderResult[i].cType;
    // The test does not depend on the order in which the decoder finds the codes, so the types are
    // sorted before they are compared.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, "ADU");
}

} // namespace
