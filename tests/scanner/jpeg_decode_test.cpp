// Frame decoding: the BMP headers, the decoding stage on MJPG and YUY2 frames, and the whole
// road from a file camera through the grabber callback and the stage into the Y frame buffer.
#include "scanner/scan_jpeg_decode.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dshow/dshow_device.h"
#include "scanner/VondrelDlg.h"
#include "scanner/scan_capture.h"
#include "tests/platform/dshow/camera_fixture.h"
#include "tests/scanner/capture_fixture.h"

namespace {

using camtest::Messages;

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(MakeBmpHeader, GreyAndColourHeadersOfA640x480Frame) {
  struct Field {
    int offset, width;
    uint32_t grey, colour;
  } fields[] = {
      {0, 2, 0x4D42, 0x4D42},       {2, 4, 308278, 921654}, {6, 2, 0, 0},     {8, 2, 0, 0},
      {10, 4, 1078, 54},            {14, 4, 40, 40},        {18, 4, 640, 640}, {22, 4, 0u - 480u, 0u - 480u},
      {26, 2, 1, 1},                {28, 2, 8, 24},         {30, 4, 0, 0},     {34, 4, 0, 921600},
      {38, 4, 2880, 0},             {42, 4, 2880, 0},       {46, 4, 256, 0},   {50, 4, 0, 0},
  };
  std::vector<uint8_t> grey(kGreyBmpHeaderSize + 16, 0xEE), colour(kColorBmpHeaderSize + 16, 0xEE);
  _MakeBmpHeader(kBmpGrey, 640, 480, grey.data());
  _MakeBmpHeader(kBmpColor, 640, 480, colour.data());
  for (const Field& f : fields) {
    EXPECT_EQ(f.width == 2 ? U16(&grey[f.offset]) : U32(&grey[f.offset]), f.grey) << "grey offset " << f.offset;
    EXPECT_EQ(f.width == 2 ? U16(&colour[f.offset]) : U32(&colour[f.offset]), f.colour) << "colour offset " << f.offset;
  }
  for (int i = 0; i < 256; ++i) {
    const uint8_t* e = &grey[54 + 4 * i];
    EXPECT_TRUE(e[0] == i && e[1] == i && e[2] == i && e[3] == 0) << "palette entry " << i;
  }
  EXPECT_EQ(grey[kGreyBmpHeaderSize], 0xEE) << "grey headers end at 1078";
  EXPECT_EQ(colour[kColorBmpHeaderSize], 0xEE) << "colour headers end at 54";
}

TEST(MakeBmpHeader, RowsAreNotPaddedForAnOddWidth) {
  uint8_t h[kGreyBmpHeaderSize];
  _MakeBmpHeader(kBmpGrey, 641, 3, h);
  EXPECT_EQ(U32(h + 2), 641u * 3 + 1078);
  _MakeBmpHeader(kBmpColor, 641, 3, h);
  EXPECT_EQ(U32(h + 2), 3u * 641 * 3 + 54);
  EXPECT_EQ(U32(h + 34), 3u * 641 * 3);
}

// The grey (and colour) pixels that TurboJPEG makes of a JPEG.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& jpeg, int w, int h, int format) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * tjPixelSize[format]);
  tjhandle t = tjInitDecompress();
  EXPECT_EQ(tjDecompress2(t, jpeg.data(), jpeg.size(), out.data(), w, 0, h, format, 0), 0);
  tjDestroy(t);
  return out;
}

// What one turn of the stage published.
struct Published {
  std::vector<uint8_t> greyFile;    // headers and pixels
  std::vector<uint8_t> colourFile;  // with colour preview only
  std::vector<uint8_t> GreyPixels() const { return {greyFile.begin() + kGreyBmpHeaderSize, greyFile.end()}; }
  std::vector<uint8_t> ColourPixels() const { return {colourFile.begin() + kColorBmpHeaderSize, colourFile.end()}; }
};

class DecodeStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camtest::CaptureLog();
  }
  void TearDown() override {
    if (running_) {
      g_u32JpegDecodeRunning = 0;
      pthread_join(thread_, nullptr);
    }
    _DevRelease(&dlg_);
    EXPECT_EQ(dshow::LiveObjectCount(), 0);
  }
  void Start(bool colour, uint32_t w, uint32_t h, bool compressed) {
    camtest::MakeFrameBuffers(colour);
    dlg_.m_bColorPreview = colour ? 1 : 0;
    dlg_.m_u32FrameWidth = w;
    dlg_.m_u32FrameHeight = h;
    dlg_.m_bFrameCompressed = compressed ? 1 : 0;
    StartThread();
  }
  void StartThread() {
    g_u32JpegDecodeRunning = 1;
    pthread_create(&thread_, nullptr, _ProcJpegDecode, &dlg_);
    running_ = true;
  }
  // The next Y slot the stage publishes, or nothing within three seconds.
  bool Next(Published* out) {
    const uint32_t w = dlg_.m_u32FrameWidth, h = dlg_.m_u32FrameHeight;
    return camtest::WaitUntil([&] {
      return camtest::TakeNewest(g_hndYFrameNonBlockingBuffer, [&](const uint8_t* slot) {
        const uint8_t* g = slot + kYFrameGreyOffset;
        out->greyFile.assign(g, g + kGreyBmpHeaderSize + w * h);
        out->colourFile.clear();
        if (dlg_.m_bColorPreview) {
          const uint8_t* c = slot + kYFrameColorOffset;
          out->colourFile.assign(c, c + kColorBmpHeaderSize + 3 * w * h);
        }
      });
    }, 3);
  }
  // Hands a frame to the grabber callback, as the camera's streaming thread does, and returns
  // what the stage made of it.
  Published Feed(const std::vector<uint8_t>& frame) {
    uint32_t before = g_u32JpegDecodeFps;
    callback_.BufferCB(0.0, const_cast<BYTE*>(frame.data()), static_cast<LONG>(frame.size()));
    Published p;
    EXPECT_TRUE(Next(&p));
    EXPECT_EQ(g_u32JpegDecodeFps, before + 1);
    return p;
  }
  std::vector<std::string> Failed() { return Messages("FAILED", "_ProcJpegDecode"); }

  CVondrelDlg dlg_;
  CFakeCallbackL callback_;
  pthread_t thread_{};
  bool running_ = false;
};

TEST_F(DecodeStageTest, MjpgFrameBecomesTheGreyImageOfItsJpeg) {
  Start(false, 64, 48, true);
  std::vector<uint8_t> jpeg = camtest::Jpeg(64, 48, 3, 9);
  Published p = Feed(jpeg);
  std::vector<uint8_t> header(kGreyBmpHeaderSize);
  _MakeBmpHeader(kBmpGrey, 64, 48, header.data());
  EXPECT_EQ(std::vector<uint8_t>(p.greyFile.begin(), p.greyFile.begin() + kGreyBmpHeaderSize), header);
  EXPECT_EQ(p.GreyPixels(), Decoded(jpeg, 64, 48, TJPF_GRAY));
  // A width that is not a multiple of 4: rows stay unpadded, one byte per pixel.
  dlg_.m_u32FrameWidth = 63;
  dlg_.m_u32FrameHeight = 17;
  std::vector<uint8_t> odd = camtest::Jpeg(63, 17, 3, 3);
  p = Feed(odd);
  EXPECT_EQ(U32(&p.greyFile[2]), 63u * 17 + 1078);
  EXPECT_EQ(p.GreyPixels(), Decoded(odd, 63, 17, TJPF_GRAY));
  EXPECT_TRUE(Failed().empty());
}

TEST_F(DecodeStageTest, ColourPreviewDecodesTheColourImageOnlyWhileThePreviewIsOn) {
  Start(true, 64, 48, true);
  std::vector<uint8_t> jpeg = camtest::Jpeg(64, 48, 3, 1);
  Published p = Feed(jpeg);
  std::vector<uint8_t> header(kColorBmpHeaderSize);
  _MakeBmpHeader(kBmpColor, 64, 48, header.data());
  EXPECT_EQ(std::vector<uint8_t>(p.colourFile.begin(), p.colourFile.begin() + kColorBmpHeaderSize), header);
  EXPECT_EQ(p.ColourPixels(), Decoded(jpeg, 64, 48, TJPF_BGR));

  // Preview switched off: the headers are still written, the colour pixels are left alone. The
  // slot that the stage fills next is one that has never held a frame, so its pixels are zeros.
  dlg_.m_bOutputPreview = 0;
  p = Feed(camtest::Jpeg(64, 48, 3, 2));
  EXPECT_EQ(std::vector<uint8_t>(p.colourFile.begin(), p.colourFile.begin() + kColorBmpHeaderSize), header);
  EXPECT_EQ(p.ColourPixels(), std::vector<uint8_t>(64 * 48 * 3, 0));
  EXPECT_EQ(p.GreyPixels(), Decoded(camtest::Jpeg(64, 48, 3, 2), 64, 48, TJPF_GRAY));
  dlg_.m_bOutputPreview = 1;
  std::vector<uint8_t> third = camtest::Jpeg(64, 48, 3, 3);
  p = Feed(third);
  EXPECT_EQ(p.ColourPixels(), Decoded(third, 64, 48, TJPF_BGR)) << "resumes with the next frame";
}

TEST_F(DecodeStageTest, Yuy2FrameGivesItsLumaAndNoColourPixels) {
  Start(true, 40, 6, false);
  std::vector<uint8_t> frame = camtest::Yuy2(40, 6, 5);
  Published p = Feed(frame);
  std::vector<uint8_t> luma;
  for (size_t i = 0; i < frame.size(); i += 2) luma.push_back(frame[i]);
  EXPECT_EQ(p.GreyPixels(), luma);
  EXPECT_EQ(U32(&p.colourFile[2]), 3u * 40 * 6 + 54) << "colour headers are written";
  EXPECT_EQ(p.ColourPixels(), std::vector<uint8_t>(40 * 6 * 3, 0));
}

TEST_F(DecodeStageTest, BadFramesAreLoggedAndTheSlotKeepsItsEarlierPixels) {
  Start(false, 64, 48, true);
  std::vector<uint8_t> good = camtest::Jpeg(64, 48, 1, 4);
  std::vector<uint8_t> goodGrey = Decoded(good, 64, 48, TJPF_GRAY);
  // Fill all three Y slots with the good frame, so that any slot a failure hands on shows it.
  for (int i = 0; i < 3; ++i) Feed(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    std::string message;
  } cases[] = {
      {"a frame of 0 bytes", {}, "s32Ret -1"},
      {"bytes that are no JPEG", std::vector<uint8_t>(500, 0x5A), "s32Ret -1"},
      {"a JPEG of another height", camtest::Jpeg(64, 32, 1, 4), "m_u32FrameHeight 48, s32ImgHeight 32"},
      {"a JPEG of another width", camtest::Jpeg(32, 48, 1, 4), "m_u32FrameWidth 64, s32ImgWidth 32"},
  };
  for (const Case& c : cases) {
    size_t before = Failed().size();
    Published p = Feed(c.frame);
    std::vector<std::string> failed = Failed();
    ASSERT_EQ(failed.size(), before + 1) << c.what;
    EXPECT_EQ(failed.back(), c.message) << c.what;
    EXPECT_EQ(p.GreyPixels(), goodGrey) << c.what;
    EXPECT_EQ(U32(&p.greyFile[2]), 64u * 48 + 1078) << c.what;
  }
  // The stage's thread keeps one decompressor for all its frames: the failures left it fit for
  // the next good frame.
  std::vector<uint8_t> next = camtest::Jpeg(64, 48, 3, 7);
  EXPECT_EQ(Feed(next).GreyPixels(), Decoded(next, 64, 48, TJPF_GRAY));
}

TEST_F(DecodeStageTest, DescriptionThatDoesNotFitTheSlotsIsSkipped) {
  Start(false, 64, 48, true);
  std::vector<uint8_t> good = camtest::Jpeg(64, 48, 1, 4);
  for (int i = 0; i < 3; ++i) Feed(good);
  // A size of one format read together with the kind of another while a rebuild rewrites the
  // description: the frame would be read past its camera slot or written past its grey region.
  struct Case {
    const char* what;
    uint32_t w, h;
    uint8_t compressed;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"YUY2 of 2 x 2048 x 1024 bytes", 2048, 1024, 0, {1, 2, 3}},
      {"MJPG of 4096 x 4352", 4096, 4352, 1, camtest::Jpeg(4096, 4352, 1, 1, 5)},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.frame.empty() || c.frame.size() > kJpegFramePayload) << c.what;
    dlg_.m_u32FrameWidth = c.w;
    dlg_.m_u32FrameHeight = c.h;
    dlg_.m_bFrameCompressed = c.compressed;
    size_t before = Failed().size();
    uint32_t fps = g_u32JpegDecodeFps;
    callback_.BufferCB(0.0, const_cast<BYTE*>(c.frame.data()), static_cast<LONG>(c.frame.size()));
    uint32_t width = 0;
    ASSERT_TRUE(camtest::WaitUntil([&] {
      return camtest::TakeNewest(g_hndYFrameNonBlockingBuffer,
                                 [&](const uint8_t* slot) { width = U32(slot + kYFrameGreyOffset + 18); });
    }, 3)) << c.what;
    EXPECT_EQ(g_u32JpegDecodeFps, fps + 1) << c.what;
    std::vector<std::string> failed = Failed();
    ASSERT_EQ(failed.size(), before + 1) << c.what;
    EXPECT_EQ(failed.back(), "m_u32FrameWidth " + std::to_string(c.w) + ", m_u32FrameHeight " + std::to_string(c.h) +
                                 " do not fit the frame slots") << c.what;
    EXPECT_EQ(width, 64u) << "the slot is handed on with the earlier frame: " << c.what;
  }
}

// The whole road: file camera, graph, grabber callback, decoding stage, Y frame buffer.
class RoadTest : public DecodeStageTest {
 protected:
  void Describe(const std::string& text) { env_ = std::make_unique<camtest::FileCameraEnv>(dir_.Write("cam.txt", text)); }
  camtest::TempDir dir_;
  std::unique_ptr<camtest::FileCameraEnv> env_;
};

TEST_F(RoadTest, Yuy2CameraFramesArriveAsGreyImages) {
  std::vector<uint8_t> a = camtest::Yuy2(32, 8, 1), b = camtest::Yuy2(32, 8, 2);
  std::vector<uint8_t> both(a);
  both.insert(both.end(), b.begin(), b.end());
  dir_.Write("raw.yuy2", both);
  Describe("device\nname cam\npath p\nyuy2 raw.yuy2\nfps 100\ncap MJPG VideoInfo 64 48\ncap YUY2 VideoInfo 32 8\n");
  camtest::MakeFrameBuffers(false);
  dlg_.m_u32ResolutionIndex = 1;
  ASSERT_EQ(_DevBegin(&dlg_), 1);
  StartThread();
  std::vector<uint8_t> lumaA, lumaB;
  for (size_t i = 0; i < a.size(); i += 2) lumaA.push_back(a[i]), lumaB.push_back(b[i]);
  bool sawA = false, sawB = false;
  Published p;
  for (int i = 0; i < 20 && !(sawA && sawB) && Next(&p); ++i) {
    sawA = sawA || p.GreyPixels() == lumaA;
    sawB = sawB || p.GreyPixels() == lumaB;
  }
  EXPECT_TRUE(sawA && sawB);
}

TEST_F(RoadTest, CameraThatStopsAndReturnsDeliversAgainAfterTheRebuild) {
  std::vector<uint8_t> a = camtest::Jpeg(64, 48, 3, 11), b = camtest::Jpeg(64, 48, 3, 12);
  dir_.Write("f/1.jpg", a);
  dir_.Write("f/2.jpg", std::vector<uint8_t>{});
  dir_.Write("f/3.jpg", std::vector<uint8_t>(300, 0x42));
  dir_.Write("f/4.jpg", camtest::Jpeg(64, 40, 3, 13));
  dir_.Write("f/5.jpg", b);
  Describe("device\nname cam\npath p\njpeg f\nfps 20\nframes 5\ncap MJPG VideoInfo 64 48\n");
  camtest::MakeFrameBuffers(false);
  StartThread();
  g_u32CameraManageRunning = 1;
  pthread_t manager;
  pthread_create(&manager, nullptr, _ProcCameraManage, &dlg_);
  std::vector<uint8_t> greyA = Decoded(a, 64, 48, TJPF_GRAY), greyB = Decoded(b, 64, 48, TJPF_GRAY);
  auto seen = [&](const std::vector<uint8_t>& want) {
    Published p;
    return camtest::WaitUntil([&] { return Next(&p) && p.GreyPixels() == want; }, 9);
  };
  EXPECT_TRUE(seen(greyA));
  EXPECT_TRUE(seen(greyB));
  // The camera falls silent after its five frames; five empty checks later the manager rebuilds
  // the graph and the first frame comes through again.
  EXPECT_TRUE(seen(greyA));
  EXPECT_EQ(Messages("DEBUG", "_DevBegin").size(), 4u) << "two starts, each with a format line and a type line";
  std::vector<std::string> failed = Failed();
  for (const char* m : {"s32Ret -1", "m_u32FrameHeight 48, s32ImgHeight 40"})
    EXPECT_NE(std::find(failed.begin(), failed.end(), m), failed.end()) << m;
  g_u32CameraManageRunning = 0;
  pthread_join(manager, nullptr);
}

}  // namespace
