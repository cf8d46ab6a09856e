// The camera list: the one numbering of cameras and formats, on file camera device lists.
#include "tqv/tqv_win_usb_camera.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_device.h"
#include "tests/platform/dshow/camera_fixture.h"
#include "tests/platform/dshow/scripted_v4l2.h"

namespace {

using camtest::Messages;

// Runs TQV_WIN_USB_GetCameraInfo on a described set of cameras and compares the global list and
// the captured log with what is expected. Every test also checks at its end that no object is left
// alive.
class CameraInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camtest::CaptureLog();
    // The list and its count are globals shared by all tests, so they are cleared to keep one test
    // from passing on the entries of another.
    std::memset(g_astCameraInfo, 0, sizeof(g_astCameraInfo));
    g_u32CameraCount = 0;
  }
  void TearDown() override {
    // A failure that was injected but never reached would otherwise hit the next test.
    dshow::ClearInjectedFailures();
    EXPECT_EQ(dshow::LiveObjectCount(), 0) << "objects left alive";
  }
  // The environment is held in a member, so it lasts until the test object is destroyed and is
  // still in place when TearDown counts the live objects.
  void Describe(const std::string& text) { env_ = std::make_unique<camtest::FileCameraEnv>(dir_.Write("cam.txt", text)); }
  // Copies only the first u32FormatCount entries, so a wrong count shows up as a wrong list.
  std::vector<std::string> Formats(uint32_t camera) {
    const TQV_WIN_USB_CAMERA_INFO& c = g_astCameraInfo[camera];
    return std::vector<std::string>(c.aszFormat, c.aszFormat + c.u32FormatCount);
  }
  std::vector<std::string> Debug() { return Messages("DEBUG", "TQV_WIN_USB_GetCameraInfo"); }

  camtest::TempDir dir_;
  std::unique_ptr<camtest::FileCameraEnv> env_;
};

// Device B has a name but no path. The list closes the gap, so C is camera 1, while the log keeps
// the moniker number and calls it 2.
TEST_F(CameraInfoTest, DeviceWithoutBothNamesIsPassedOverButCountsAsAMoniker) {
  Describe("device\nname A\npath pa\ncap MJPG VideoInfo 640 480\n"
           "device\nname B\n"
           "device\nname C\npath pc\ncap YUY2 VideoInfo 320 240\n");
  ASSERT_EQ(TQV_WIN_USB_GetCameraInfo(), 1);
  ASSERT_EQ(g_u32CameraCount, 2u);
  EXPECT_STREQ(g_astCameraInfo[0].szFriendlyName, "A");
  EXPECT_STREQ(g_astCameraInfo[0].szDevicePath, "pa");
  EXPECT_STREQ(g_astCameraInfo[1].szFriendlyName, "C");
  EXPECT_EQ(Formats(0), std::vector<std::string>{"MJPG, 640 x 480"});
  EXPECT_EQ(Formats(1), std::vector<std::string>{"YUY2, 320 x 240"});
  std::vector<std::string> want = {"0:szFriendlyName A, szDevicePath pa", "0:MJPG, biWidth 640, biHeight 480",
                                   "2:szFriendlyName C, szDevicePath pc", "0:YUY2, biWidth 320, biHeight 240"};
  EXPECT_EQ(Debug(), want);
}

// There are twelve monikers, 0 to 11. Numbers 0 to 9 are looked at and 0 is passed over for want
// of a name, which leaves cam1 to cam9: nine cameras, the last at index 8.
TEST_F(CameraInfoTest, OnlyTheFirstTenMonikersAreLookedAt) {
  std::string text = "device\npath no-name\n";  // moniker 0 has no name
  for (int i = 1; i < 12; ++i) text += "device\nname cam" + std::to_string(i) + "\npath p" + std::to_string(i) + "\n";
  Describe(text);
  ASSERT_EQ(TQV_WIN_USB_GetCameraInfo(), 1);
  ASSERT_EQ(g_u32CameraCount, 9u);
  EXPECT_STREQ(g_astCameraInfo[8].szFriendlyName, "cam9");
}

// Two numberings are pinned down here. The list takes the VideoInfo capabilities one after
// another, while the number in the log is the capability's index halved and rounded down: in the
// second case indexes 0 to 4 are logged as 0, 0, 1, 1, 2. In the first case YUY2 has index 2, so
// it is logged as 1, which there equals its position in the list.
TEST_F(CameraInfoTest, FormatPositionsCountOnlyVideoInfoCapabilities) {
  struct Case {
    const char* caps;
    std::vector<std::string> formats;
    std::vector<std::string> debug;  // the format lines, after the device line
  } cases[] = {
      {"cap MJPG VideoInfo 1920 1080\ncap MJPG VideoInfo2 1920 1080\ncap YUY2 VideoInfo 640 480\n"
       "cap YUY2 VideoInfo2 640 480\n",
       {"MJPG, 1920 x 1080", "YUY2, 640 x 480"},
       {"0:MJPG, biWidth 1920, biHeight 1080", "1:YUY2, biWidth 640, biHeight 480"}},
      {"cap MJPG VideoInfo 1 1\ncap MJPG VideoInfo 2 2\ncap MJPG VideoInfo 3 3\ncap YUY2 VideoInfo 4 4\n"
       "cap MJPG VideoInfo 5 5\n",
       {"MJPG, 1 x 1", "MJPG, 2 x 2", "MJPG, 3 x 3", "YUY2, 4 x 4", "MJPG, 5 x 5"},
       {"0:MJPG, biWidth 1, biHeight 1", "0:MJPG, biWidth 2, biHeight 2", "1:MJPG, biWidth 3, biHeight 3",
        "1:YUY2, biWidth 4, biHeight 4", "2:MJPG, biWidth 5, biHeight 5"}},
      {"cap RGB24 VideoInfo 640 480\ncap NV12 VideoInfo 320 240\ncap MJPG None 640 480\n",
       {"unknown, 640 x 480", "unknown, 320 x 240"},
       {"0:unknown, biWidth 640, biHeight 480", "0:unknown, biWidth 320, biHeight 240"}},
  };
  for (const Case& c : cases) {
    // Called by hand because the fixture runs it once per test, not once per case; the globals
    // must be empty before each walk.
    SetUp();
    camtest::TempDir dir;
    camtest::FileCameraEnv env(dir.Write("cam.txt", std::string("device\nname N\npath P\n") + c.caps));
    // Messages are compared from this point on, so lines logged by earlier cases do not matter.
    size_t before = Debug().size();
    ASSERT_EQ(TQV_WIN_USB_GetCameraInfo(), 1) << c.caps;
    ASSERT_EQ(g_u32CameraCount, 1u) << c.caps;
    EXPECT_EQ(Formats(0), c.formats) << c.caps;
    std::vector<std::string> debug = Debug();
    // The added 1 skips the device line, which comes before the format lines of the camera.
    EXPECT_EQ(std::vector<std::string>(debug.begin() + static_cast<long>(before) + 1, debug.end()), c.debug) << c.caps;
  }
}

// The same list is built from V4L2 nodes: they must come out sorted, with metadata nodes left out
// and with device paths in the form used for Windows cameras.
TEST_F(CameraInfoTest, V4l2CaptureNodesAreListedWithTheirFormats) {
  // The cameras are to come from the scripted V4L2 system, so no file camera may be configured.
  unsetenv("VONDREL_FILE_CAMERA");
  camtest::ScriptedV4l2 sys;
  camtest::ScriptedDevice usb;
  usb.node = "/dev/video2";
  usb.card = "USB 高拍仪";
  usb.vid = "1D6B";
  usb.pid = "0102";
  usb.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}}, false},
                 {V4L2_PIX_FMT_MJPEG, {{2592, 1944}, {1920, 1080}}, false},
                 {V4L2_PIX_FMT_NV12, {{320, 240}}, false}};
  // A full copy of the USB camera, formats included, so that only its capability bits can be the
  // reason for leaving it out.
  camtest::ScriptedDevice meta = usb;
  meta.node = "/dev/video3";
  meta.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  // Keeps the default node /dev/video0 and has no USB ids, which leads to the v4l2# form of the
  // path.
  camtest::ScriptedDevice builtin;
  builtin.card = "Built-in";
  builtin.formats = {{V4L2_PIX_FMT_MJPEG, {{1280, 720}}, false}};
  for (const camtest::ScriptedDevice& d : {usb, meta, builtin}) sys.Add(d);

  ASSERT_EQ(TQV_WIN_USB_GetCameraInfo(), 1);
  ASSERT_EQ(g_u32CameraCount, 2u);
  // The scripted system lists its nodes in reverse, video3 first, so finding video0 here shows
  // that they were sorted.
  EXPECT_STREQ(g_astCameraInfo[0].szFriendlyName, "Built-in");
  EXPECT_STREQ(g_astCameraInfo[0].szDevicePath, "\\\\?\\v4l2#video0");
  EXPECT_EQ(Formats(0), std::vector<std::string>{"MJPG, 1280 x 720"});
  EXPECT_STREQ(g_astCameraInfo[1].szFriendlyName, "USB 高拍仪");
  // The vendor id was given as 1D6B and must appear in lower case in the path.
  EXPECT_STREQ(g_astCameraInfo[1].szDevicePath, "\\\\?\\usb#vid_1d6b&pid_0102#video2");
  // Formats keep the order in which the device reports them, with all sizes of one format
  // together. YUYV is listed under its DirectShow name, and NV12 is listed too, as unknown.
  std::vector<std::string> want = {"YUY2, 640 x 480", "MJPG, 2592 x 1944", "MJPG, 1920 x 1080", "unknown, 320 x 240"};
  EXPECT_EQ(Formats(1), want);
  // Listing must close every node it opened, including the one it passed over.
  EXPECT_EQ(sys.OpenDescriptors(), 0);
}

// The 34 capabilities have indexes 0 to 33 and the last two are dropped. Widths start at 1, so the
// entry at index 31 is 32 wide.
TEST_F(CameraInfoTest, CapabilitiesPastIndex31AreNotListed) {
  std::string text = "device\nname N\npath P\n";
  for (int i = 1; i <= 34; ++i) text += "cap MJPG VideoInfo " + std::to_string(i) + " 10\n";
  Describe(text);
  ASSERT_EQ(TQV_WIN_USB_GetCameraInfo(), 1);
  ASSERT_EQ(g_astCameraInfo[0].u32FormatCount, 32u);
  EXPECT_STREQ(g_astCameraInfo[0].aszFormat[31], "MJPG, 32 x 10");
}

TEST_F(CameraInfoTest, NamesLongerThanTheFieldAreCutAtACharacterBoundary) {
  std::string name(250, 'n');
  name += "摄像头";  // 259 bytes: the second character would end at byte 256
  Describe("device\nname " + name + "\npath P\n");
  ASSERT_EQ(TQV_WIN_USB_GetCameraInfo(), 1);
  // The 250 letters and one character of three bytes make 253 bytes. A plain cut at 255 bytes
  // would keep two of the three bytes of the next character and leave invalid UTF-8.
  EXPECT_EQ(std::string(g_astCameraInfo[0].szFriendlyName), std::string(250, 'n') + "摄");
}

// Each case stops the walk at another step. The function must return 0, log one failure, keep the
// cameras completed before it and release all it had created.
TEST_F(CameraInfoTest, FailuresEndTheWalkWithZeroAndKeepTheFinishedCameras) {
  struct Case {
    const char* description;
    const char* step;  // nullptr: no injected failure
    // How many calls of the step succeed before one fails: with 1 the first camera is finished and
    // the second one fails, so the expected count is 1.
    uint32_t skip;
    const char* message;
    uint32_t count;
  } cases[] = {
      {"# no device\n", nullptr, 0, "pClassEnum 00000000", 0},
      {"device\nname A\npath a\ndevice\nname B\npath b\n", "IMoniker.BindToStorage", 1, "hr 80004005", 1},
      {"device\nname A\npath a\ndevice\nname B\npath b\n", "IMoniker.BindToObject", 1, "hr 80004005", 1},
      {"device\nname A\npath a\n", "IFilterGraph.AddFilter.CaptureFilter", 0, "hr 80004005", 0},
      {"device\nname A\npath a\n", "ICaptureGraphBuilder2.FindInterface", 0, "hr 80004002", 0},
      {"device\nname A\npath a\n", "CoCreateInstance.FilterGraph", 0, "hr 8007000e", 0},
      {"device\nname A\npath a\n", "CoCreateInstance.CaptureGraphBuilder2", 0, "hr 8007000e", 0},
      {"device\nname A\npath a\n", "CoCreateInstance.SystemDeviceEnum", 0, "hr 8007000e", 0},
      {"device\nname A\npath a\n", "ICreateDevEnum.CreateClassEnumerator", 0, "hr 80004005", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    camtest::TempDir dir;
    camtest::FileCameraEnv env(dir.Write("cam.txt", c.description));
    if (c.step != nullptr) {
      // Each step fails with a code that suits it, and the expected message repeats it:
      // E_OUTOFMEMORY is 8007000e, E_NOINTERFACE 80004002 and E_FAIL 80004005.
      HRESULT hr = std::string(c.step).rfind("CoCreate", 0) == 0 ? E_OUTOFMEMORY
                   : std::string(c.step).find("FindInterface") != std::string::npos ? E_NOINTERFACE
                                                                                    : E_FAIL;
      dshow::InjectFailure(c.step, hr, c.skip);
    }
    size_t before = Messages("FAILED", "TQV_WIN_USB_GetCameraInfo").size();
    EXPECT_EQ(TQV_WIN_USB_GetCameraInfo(), 0) << c.message;
    std::vector<std::string> failed = Messages("FAILED", "TQV_WIN_USB_GetCameraInfo");
    // One message more than before: the failure is logged once, not again on the way out.
    ASSERT_EQ(failed.size(), before + 1) << c.step;
    EXPECT_EQ(failed.back(), c.message) << c.step;
    EXPECT_EQ(g_u32CameraCount, c.count) << c.step;
    dshow::ClearInjectedFailures();
    // Checked in every pass, because TearDown would only see the sum and could not tell which step
    // leaked.
    EXPECT_EQ(dshow::LiveObjectCount(), 0) << c.step;
  }
}

TEST_F(CameraInfoTest, FailingCapabilityQueryStopsTheProcess) {
  Describe("device\nname A\npath a\ncap MJPG VideoInfo 640 480\n");
  // The statement runs in a child process, so neither the injected failure nor the redirected
  // output reaches the other tests. The pattern is matched against standard error alone, which is
  // why standard output is sent there first.
  EXPECT_DEATH(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the log line goes to standard output
        dshow::InjectFailure("IAMStreamConfig.GetStreamCaps", E_FAIL);
        TQV_WIN_USB_GetCameraInfo();
      },
      "ASSERT.*TQV_WIN_USB_GetCameraInfo.*hr 0x80004005");
}

// An IUnknown that counts its releases.
struct Counted : IUnknown {
  int releases = 0;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  // Counts upwards and deletes nothing, so the object can live on the stack and be inspected after
  // its release.
  ULONG Release() override { return static_cast<ULONG>(++releases); }
};

// Covers a null pointer, a structure with both a format block and a pUnk, and one with neither.
TEST(ReleaseMediaType, FreesTheFormatBlockReleasesPUnkAndAcceptsNull) {
  _ReleaseMediaType(nullptr);
  Counted unk;
  // The structure and its format block both come from CoTaskMemAlloc because _ReleaseMediaType
  // takes ownership of both; the test frees neither.
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  std::memset(mt, 0, sizeof(*mt));
  mt->cbFormat = sizeof(VIDEOINFOHEADER);
  mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(mt->cbFormat));
  mt->pUnk = &unk;
  _ReleaseMediaType(mt);  // a leak or a double free shows under the sanitizers
  EXPECT_EQ(unk.releases, 1);
  auto* bare = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  std::memset(bare, 0, sizeof(*bare));
  // The zeroed structure has null pointers in both fields, so only the structure itself is left to
  // free.
  _ReleaseMediaType(bare);
}

}  // namespace
