// Camera capture: the sample-grabber callback, the capture start on file cameras and scripted
// V4L2 devices, and the camera manager thread.
#include "scanner/scan_capture.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dshow/dshow_device.h"
#include "platform/ui/ui_controls.h"
#include "scanner/VondrelDlg.h"
#include "tests/platform/dshow/camera_fixture.h"
#include "tests/platform/dshow/scripted_v4l2.h"
#include "tests/scanner/capture_fixture.h"

namespace {

using camtest::Messages;

// Fixture of all capture tests: one dialog whose camera graph a test may start, the process-wide
// frame buffers, and a temporary folder for camera descriptions. The buffers and the frame
// counters are globals, so tests compare with a value read beforehand or empty a buffer first.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camtest::CaptureLog();
    camtest::MakeFrameBuffers(false);
    ui::ResetRecording();
  }
  void TearDown() override {
    // Runs even when an ASSERT ended the test early, so no running graph reaches the next test.
    // Tests that have already released the dialog get here too, so a second release has to be
    // harmless. The object count is read last, once nothing should be alive.
    _DevRelease(&dlg_);
    dshow::ClearInjectedFailures();
    EXPECT_EQ(dshow::LiveObjectCount(), 0) << "capture objects left alive";
  }
  void Describe(const std::string& text) { env_ = std::make_unique<camtest::FileCameraEnv>(dir_.Write("cam.txt", text)); }
  // The list grows during a test, so callers compare its size before and after a start, or look
  // only at its last entry.
  std::vector<std::string> Failed() { return Messages("FAILED", "_DevBegin"); }

  CVondrelDlg dlg_;
  camtest::TempDir dir_;
  // Declared after dir_ and so destroyed before it: the description file still exists while the
  // environment refers to it.
  std::unique_ptr<camtest::FileCameraEnv> env_;
};

TEST_F(CaptureTest, CallbackAnswersOnlyItsTwoInterfacesAndCountsNoReferences) {
  CFakeCallbackL cb;
  struct Case {
    const GUID* iid;
    HRESULT hr;
  } cases[] = {{&IID_ISampleGrabberCB, S_OK}, {&IID_IUnknown, S_OK}, {&IID_ISampleGrabber, E_NOINTERFACE},
               {&IID_IBaseFilter, E_NOINTERFACE}};
  for (const Case& c : cases) {
    void* p = nullptr;
    EXPECT_EQ(cb.QueryInterface(*c.iid, &p), c.hr);
    // A granted interface must be the object's own address, for IUnknown as well.
    EXPECT_EQ(p, c.hr == S_OK ? static_cast<void*>(&cb) : nullptr);
  }
  // Two AddRef calls both answer 2 and Release answers 1: the values are constants, not a count.
  // The callback is a local variable here, so Release must never delete it.
  EXPECT_EQ(cb.AddRef(), 2u);
  EXPECT_EQ(cb.AddRef(), 2u);
  EXPECT_EQ(cb.Release(), 1u);
  EXPECT_EQ(cb.SampleCB(0.0, nullptr), S_OK);
}

TEST_F(CaptureTest, CallbackCopiesFramesThatFitTheSlotAndRefusesOthers) {
  CFakeCallbackL cb;
  // One byte longer than the largest accepted frame, so the refused length kJpegFramePayload + 1
  // still describes real memory. The pattern wraps at 256, for example byte 37 is 259 - 256 = 3.
  std::vector<BYTE> big(kJpegFramePayload + 1);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7);
  struct Case {
    LONG len;
    bool copied;
  } cases[] = {{3, true}, {0, true}, {static_cast<LONG>(kJpegFramePayload), true},
               {static_cast<LONG>(kJpegFramePayload) + 1, false}, {-1, false}};
  for (const Case& c : cases) {
    uint32_t fps = g_u32CameraFps;
    size_t failures = Messages("FAILED", "CFakeCallbackL::BufferCB").size();
    // Fill the three slots with a marker frame first, so that a refused frame shows what it left.
    BYTE marker[2] = {0xAB, 0xCD};
    for (int i = 0; i < 3; ++i) cb.BufferCB(0.0, marker, 2);
    // Empties the buffer of unseen slots, so the slot taken further down can only come from the
    // call under test.
    while (camtest::TakeNewest(g_hndJpegFrameNonBlockingBuffer, [](const uint8_t*) {})) {
    }
    EXPECT_EQ(cb.BufferCB(0.0, big.data(), c.len), S_OK) << c.len;
    // Three marker frames and the tested one make 4: a refused frame counts as a camera frame too.
    EXPECT_EQ(g_u32CameraFps, fps + 4) << c.len;
    bool taken = camtest::TakeNewest(g_hndJpegFrameNonBlockingBuffer, [&](const uint8_t* slot) {
      const auto* s = reinterpret_cast<const JpegFrameSlot*>(slot);
      if (c.copied) {
        // An ASSERT inside the lambda leaves only the lambda, so TakeNewest still gives the slot
        // back and the checks below still run.
        ASSERT_EQ(s->u32Size, static_cast<uint32_t>(c.len)) << c.len;
        EXPECT_EQ(std::memcmp(s->au8Data, big.data(), static_cast<size_t>(c.len)), 0) << c.len;
      } else {
        // The refused call must leave size and data of its slot untouched, so the two-byte marker
        // shows through.
        ASSERT_EQ(s->u32Size, 2u) << c.len;
        EXPECT_EQ(s->au8Data[0], 0xAB) << c.len;
      }
    });
    EXPECT_TRUE(taken) << "a refused frame still becomes the newest slot: " << c.len;
    std::vector<std::string> failed = Messages("FAILED", "CFakeCallbackL::BufferCB");
    EXPECT_EQ(failed.size(), failures + (c.copied ? 0 : 1)) << c.len;
    if (!c.copied) {
      EXPECT_EQ(failed.back(), "BufferLen " + std::to_string(c.len));
    }
  }
}

// Positions count only usable entries. The device without a name takes no camera position and the
// VideoInfo2 lines take no format position, so both indexes differ from the plain line order of
// the description.
TEST_F(CaptureTest, StartOpensTheCameraAndFormatAtTheirListPositions) {
  dir_.Write("f/a.jpg", std::vector<uint8_t>{0xFF, 0xD8, 1, 2});
  Describe("device\npath first-has-no-name\ncap MJPG VideoInfo 800 600\n"
           "device\nname second\npath p2\ncap MJPG VideoInfo 800 600\n"
           "device\nname third\npath p3\njpeg f\nfps 50\n"
           "cap MJPG VideoInfo 1920 1080\ncap MJPG VideoInfo2 1920 1080\n"
           "cap YUY2 VideoInfo 640 480\ncap YUY2 VideoInfo2 640 480\ncap MJPG VideoInfo 1280 720\n");
  // Position 0 is "second" and position 1 is "third", the only device here with frames.
  dlg_.m_u32CameraIndex = 1;
  // The five cap lines leave three formats: 0 is MJPG 1920x1080, 1 is YUY2 640x480 and 2 is MJPG
  // 1280x720.
  dlg_.m_u32ResolutionIndex = 2;
  ASSERT_EQ(_DevBegin(&dlg_), 1) << (Failed().empty() ? "" : Failed().back());
  EXPECT_EQ(dlg_.m_u32FrameWidth, 1280u);
  EXPECT_EQ(dlg_.m_u32FrameHeight, 720u);
  EXPECT_EQ(dlg_.m_bFrameCompressed, 1);
  for (void* p : {static_cast<void*>(dlg_.m_pGraph), static_cast<void*>(dlg_.m_pCapture), static_cast<void*>(dlg_.m_pVW),
                  static_cast<void*>(dlg_.m_pMC), static_cast<void*>(dlg_.m_pME), static_cast<void*>(dlg_.m_pGrabber),
                  static_cast<void*>(dlg_.m_pCameraCtrl), static_cast<void*>(dlg_.m_pPreviewFilter)})
    EXPECT_NE(p, nullptr);
  std::vector<std::string> want = {"0:MJPG, biWidth 1920, biHeight 1080", "1:YUY2, biWidth 640, biHeight 480",
                                   "2:MJPG, biWidth 1280, biHeight 720", "type MJPG, 1280x720"};
  EXPECT_EQ(Messages("DEBUG", "_DevBegin"), want);
  // The graph runs: the third device's frames reach the JPEG frame buffer.
  bool bFrame = false;
  // The wait ends at the first new slot, whatever it holds; bFrame then tells whether its size is
  // the 4 bytes written to a.jpg.
  EXPECT_TRUE(camtest::WaitUntil([&] {
    return camtest::TakeNewest(g_hndJpegFrameNonBlockingBuffer, [&](const uint8_t* slot) {
      bFrame = reinterpret_cast<const JpegFrameSlot*>(slot)->u32Size == 4;
    });
  }, 3));
  EXPECT_TRUE(bFrame);
}

TEST_F(CaptureTest, FrameDescriptionFollowsTheChosenFormat) {
  struct Case {
    const char* cap;
    int ok;
    uint32_t w, h;
    uint8_t compressed;
  } cases[] = {
      {"YUY2 VideoInfo 1920 1080", 1, 1920, 1080, 0},
      {"YUY2 VideoInfo 1365 1536", 1, 1365, 1536, 0},   // 2,096,640 pixels: fits a camera slot
      {"YUY2 VideoInfo 2048 1024", 0, 0, 0, 0},         // 2,097,152 pixels: two bytes too many
      {"YUY2 VideoInfo 2048 1536", 0, 0, 0, 0},
      {"MJPG VideoInfo 4096 4351", 1, 4096, 4351, 1},   // 17,821,696 pixels: fits the grey region
      {"MJPG VideoInfo 4096 4352", 0, 0, 0, 0},         // 17,825,792 pixels: does not
      {"NV12 VideoInfo 640 480", 1, 640, 480, 1},       // any subtype but YUY2 counts as compressed
  };
  for (const Case& c : cases) {
    dir_.Write("f/a.jpg", std::vector<uint8_t>{1});
    // As large as one frame of the biggest YUY2 case, 2 * 2048 * 1536 = 6,291,456 bytes, so a
    // short file cannot be the reason for a refusal.
    dir_.Write("f.yuy2", std::vector<uint8_t>(2 * 2048 * 1536, 0x10));
    camtest::FileCameraEnv env(dir_.Write("c.txt", std::string("device\nname n\npath p\njpeg f\nyuy2 f.yuy2\ncap ") + c.cap + "\n"));
    dlg_.m_u32FrameWidth = 0;
    dlg_.m_u32FrameHeight = 0;
    // 7 is neither of the two values a successful start stores, so a refused start that wrote the
    // field would show.
    dlg_.m_bFrameCompressed = 7;
    size_t before = Failed().size();
    EXPECT_EQ(_DevBegin(&dlg_), c.ok) << c.cap;
    if (c.ok) {
      EXPECT_EQ(dlg_.m_u32FrameWidth, c.w) << c.cap;
      EXPECT_EQ(dlg_.m_u32FrameHeight, c.h) << c.cap;
      EXPECT_EQ(dlg_.m_bFrameCompressed, c.compressed) << c.cap;
    } else {
      ASSERT_EQ(Failed().size(), before + 1) << c.cap;
      EXPECT_NE(Failed().back().find("do not fit the frame slots"), std::string::npos) << Failed().back();
      EXPECT_EQ(dlg_.m_bFrameCompressed, 7) << "nothing published for a refused format: " << c.cap;
    }
    // Released inside the loop, while this case's camera environment still exists and before the
    // next start uses the same dialog.
    _DevRelease(&dlg_);
  }
}

// Makes one step at a time return E_FAIL (80004005) and expects exactly one log line for it: the
// start has to stop there, without follow-up errors, and what it had built until then must be
// released completely.
TEST_F(CaptureTest, EachFailingStepLogsItsTextAndLeavesNothingBehind) {
  dir_.Write("f/a.jpg", std::vector<uint8_t>{1});
  Describe("device\nname n\npath p\njpeg f\ncap MJPG VideoInfo 640 480\n");
  struct Case {
    const char* step;
    const char* text;
  } cases[] = {
      {"CoCreateInstance.FilterGraph", "m_pGraph 80004005"},
      {"CoCreateInstance.CaptureGraphBuilder2", "m_pCapture 80004005"},
      {"QueryInterface.IMediaControl", "m_pMC 80004005"},
      {"QueryInterface.IVideoWindow", "m_pVW 80004005"},
      {"QueryInterface.IMediaEventEx", "m_pME 80004005"},
      {"ICaptureGraphBuilder2.SetFiltergraph", "m_pGraph 80004005"},
      {"CoCreateInstance.SystemDeviceEnum", "pDevEnum 80004005"},
      {"ICreateDevEnum.CreateClassEnumerator", "pClassEnum 80004005"},
      {"IEnumMoniker.Next", "hr 0x80004005"},
      {"IMoniker.BindToObject", "m_pPreviewFilter 80004005"},
      {"QueryInterface.IAMCameraControl", "m_pCameraCtrl 80004005"},
      {"IFilterGraph.AddFilter.CaptureFilter", "AddFilter 80004005"},
      {"ICaptureGraphBuilder2.FindInterface", "FindInterface 80004005"},
      {"IAMStreamConfig.GetStreamCaps", "GetStreamCaps 80004005"},
      {"IAMStreamConfig.GetFormat", "GetFormat 80004005"},
      {"IAMStreamConfig.SetFormat", "SetFormat 80004005"},
      {"CoCreateInstance.SampleGrabber", "pSnapshootFilter 80004005"},
      {"IFilterGraph.AddFilter.SampleGrabber", "AddFilter 80004005"},
      {"QueryInterface.ISampleGrabber", "m_pGrabber 80004005"},
      {"ISampleGrabber.SetMediaType", "SetMediaType 80004005"},
      {"ISampleGrabber.SetOneShot", "SetOneShot 80004005"},
      {"ISampleGrabber.SetBufferSamples", "SetBufferSamples 80004005"},
      {"ISampleGrabber.SetCallback", "SetCallback 80004005"},
      {"ICaptureGraphBuilder2.RenderStream", "RenderStream 80004005"},
      {"IVideoWindow.put_AutoShow", "put_AutoShow 80004005"},
      {"IMediaControl.Run", "Run 80004005"},
  };
  for (const Case& c : cases) {
    dshow::InjectFailure(c.step, E_FAIL);
    size_t before = Failed().size();
    EXPECT_EQ(_DevBegin(&dlg_), 0) << c.step;
    std::vector<std::string> failed = Failed();
    ASSERT_EQ(failed.size(), before + 1) << c.step;
    EXPECT_EQ(failed.back(), c.text) << c.step;
    // Cleared before the release, so that the clean-up itself does not run into the injected
    // failure.
    dshow::ClearInjectedFailures();
    _DevRelease(&dlg_);
    // Checked for each step, so a leaked object is reported under the step that caused it.
    EXPECT_EQ(dshow::LiveObjectCount(), 0) << c.step;
  }
}

// Running past the end of a list must fail the start although COM reports it with S_FALSE (1),
// which is a success code and would pass a plain FAILED() test.
TEST_F(CaptureTest, PositionsThatNameNothingFailTheStart) {
  std::string ten;
  // Ten nameless devices stand before the only named one. Camera 0 is still expected to be
  // missing, so the search has to give up before it reaches the eleventh device.
  for (int i = 0; i < 10; ++i) ten += "device\npath only-path\n";
  ten += "device\nname eleventh\npath p\ncap MJPG VideoInfo 64 48\n";
  struct Case {
    std::string description;
    uint32_t camera, format;
    const char* text;
  } cases[] = {
      {"# none\n", 0, 0, "pClassEnum 00000001"},
      {"device\nname a\npath a\ndevice\nname b\npath b\n", 2, 0, "hr 0x1"},
      {ten, 0, 0, "m_u32CameraIndex 0"},
      {"device\nname a\npath a\ncap MJPG VideoInfo 64 48\ncap MJPG VideoInfo2 64 48\n", 0, 1, "m_u32ResolutionIndex 1"},
  };
  for (const Case& c : cases) {
    camtest::FileCameraEnv env(dir_.Write("c.txt", c.description));
    dlg_.m_u32CameraIndex = c.camera;
    dlg_.m_u32ResolutionIndex = c.format;
    EXPECT_EQ(_DevBegin(&dlg_), 0) << c.text;
    ASSERT_FALSE(Failed().empty());
    EXPECT_EQ(Failed().back(), c.text);
    _DevRelease(&dlg_);
  }
}

// Runs the camera manager on the dialog until stopped.
class Manager {
 public:
  explicit Manager(CVondrelDlg* dlg) {
    // Set before the thread is created, so the manager cannot see a stopped state left by an
    // earlier run.
    g_u32CameraManageRunning = 1;
    pthread_create(&thread_, nullptr, _ProcCameraManage, dlg);
  }
  ~Manager() {
    g_u32CameraManageRunning = 0;
    // After the join the thread no longer touches the dialog, so the owner may release or destroy
    // it.
    pthread_join(thread_, nullptr);
  }

 private:
  pthread_t thread_;
};

std::vector<std::string> Texts() { return ui::RecordedTexts(ui::Window::kMain, 1005); }

// Index of the first text at or after from for which pred holds, or -1.
int Find(const std::vector<std::string>& texts, size_t from, bool (*pred)(const std::string&)) {
  for (size_t i = from; i < texts.size(); ++i)
    if (pred(texts[i])) return static_cast<int>(i);
  return -1;
}
// True for a status line whose first number is not 0: "12, 0, 3, 5" and "10, 0, 0, 0" count, "0,
// 0, 0, 0" does not, and neither does the start failure text, which has no ", ".
bool Counting(const std::string& t) { return t.rfind("0, ", 0) != 0 && t.find(", ") != std::string::npos; }
bool StartFailed(const std::string& t) { return t == "高拍仪启动失败"; }

TEST_F(CaptureTest, ManagerRebuildsAfterTheCameraVanishesAndFindsItAgain) {
  // Without the variable no file camera is named, and the manager works on the scripted V4L2
  // devices.
  unsetenv("VONDREL_FILE_CAMERA");
  camtest::ScriptedV4l2 sys;
  camtest::ScriptedDevice d;
  d.formats = {{V4L2_PIX_FMT_MJPEG, {{64, 48}}, false}};
  d.frames = {camtest::Jpeg(64, 48, 1, 0)};
  sys.Add(d);
  g_u32BarcodeDecodeFps = 3;  // counts of the other stages are shown once, then start from 0
  g_u32PreviewFps = 5;
  {
    Manager m(&dlg_);
    ASSERT_TRUE(camtest::WaitUntil([] { return Find(Texts(), 0, Counting) >= 0 && Texts().size() >= 2; }, 3))
        << "frames are counted";
    std::vector<std::string> texts = Texts();
    // The camera's own count varies with timing, so the comparison starts at the first comma.
    EXPECT_EQ(texts[0].substr(texts[0].find(", ")), ", 0, 3, 5");
    EXPECT_EQ(texts[1].substr(texts[1].find(", ")), ", 0, 0, 0");
    EXPECT_EQ(Messages("DEBUG", "_ProcCameraManage").back(), texts.back());
    sys.Unplug("/dev/video0");
    // Earlier lines stay in the list, so the search for the failure text starts at the length
    // reached at the unplugging.
    size_t unplugged = Texts().size();
    ASSERT_TRUE(camtest::WaitUntil([&] { return Find(Texts(), unplugged, StartFailed) >= 0; }, 9));
    texts = Texts();
    int failed = Find(texts, unplugged, StartFailed);
    // Four lines with a count of 0, the fifth empty check shows nothing, then the rebuild fails.
    ASSERT_GE(failed, 5);
    for (int i = failed - 4; i < failed; ++i) EXPECT_EQ(texts[static_cast<size_t>(i)].rfind("0, ", 0), 0u) << texts[static_cast<size_t>(i)];
    EXPECT_TRUE(Counting(texts[static_cast<size_t>(failed) - 5])) << "a fifth zero line was shown";
    EXPECT_EQ(Failed().back(), "pClassEnum 00000001");
    sys.Plug("/dev/video0");
    ASSERT_TRUE(camtest::WaitUntil([&] { return Find(Texts(), static_cast<size_t>(failed), Counting) >= 0; }, 4))
        << "frames flow again without user action";
  }
  // The block above has ended, so the manager thread is joined before its graph is released. The
  // release cannot wait for TearDown, because sys is destroyed when this function returns and its
  // descriptors are counted next.
  _DevRelease(&dlg_);
  EXPECT_EQ(sys.OpenDescriptors(), 0);
}

}  // namespace
