// The capture layer's COM objects, driven by the file camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_device.h"
#include "tests/platform/dshow/camera_fixture.h"

namespace {

// The caller owns the returned reference and must release it. EXPECT is used because ASSERT
// returns without a value, which a function returning a pointer can't do.
template <class T>
T* Create(REFCLSID clsid, REFIID iid) {
  T* p = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC, iid, reinterpret_cast<void**>(&p)), S_OK);
  return p;
}

// A length of -1 converts up to and including the terminating zero, so buf ends up as a proper C
// string. Text beyond 511 bytes does not fit.
std::string Narrow(const wchar_t* w) {
  char buf[512];
  WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof(buf), nullptr, nullptr);
  return buf;
}

// Records every frame that BufferCB receives.
class Recorder : public ISampleGrabberCB {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are fixed because a Recorder lives on the test's stack and must never be deleted
  // through its interface. It therefore has to outlive the graph that calls it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
  HRESULT BufferCB(double, BYTE* buffer, LONG len) override {
    std::lock_guard<std::mutex> lock(mtx_);
    // Copies the bytes, so a frame can be compared after the call has returned. A len of 0 still
    // adds an empty frame, which counts for WaitFor().
    frames_.emplace_back(buffer, buffer + len);
    return S_OK;
  }
  std::vector<std::vector<uint8_t>> Frames() {
    std::lock_guard<std::mutex> lock(mtx_);
    return frames_;
  }
  // Polls up to 300 times with 10 ms in between, so it gives up after about three seconds. It
  // returns true as soon as n frames are there, and more may have arrived by then.
  bool WaitFor(size_t n) {
    for (int i = 0; i < 300; ++i) {
      if (Frames().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex mtx_;
  std::vector<std::vector<uint8_t>> frames_;
};

class DshowTest : public ::testing::Test {
 protected:
  // Drops failures a test injected but did not use up, so they can't hit the next test. The count
  // of live objects then has to be zero, which obliges each test to release every interface it
  // obtained, monikers included.
  void TearDown() override {
    dshow::ClearInjectedFailures();
    EXPECT_EQ(dshow::LiveObjectCount(), 0) << "objects left alive";
  }
  // Writes the description and points the layer at it.
  void Describe(const std::string& text) {
    env_ = std::make_unique<camtest::FileCameraEnv>(dir_.Write("cam.txt", text));
  }
  // The monikers of the video input category, in order.
  std::vector<IMoniker*> Monikers() {
    // The caller owns a reference to each moniker. With no device the enumerator call gives
    // S_FALSE and no enumerator, so the loop is skipped and the list stays empty.
    std::vector<IMoniker*> out;
    ICreateDevEnum* pDevEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    IEnumMoniker* pEnum = nullptr;
    if (pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pEnum, 0) == S_OK) {
      IMoniker* m = nullptr;
      while (pEnum->Next(1, &m, nullptr) == S_OK) out.push_back(m);
      pEnum->Release();
    }
    pDevEnum->Release();
    return out;
  }

  camtest::TempDir dir_;
  std::unique_ptr<camtest::FileCameraEnv> env_;
};

// A graph from the first device through a Sample Grabber, as the capture start builds it.
struct Chain {
  // Each pointer holds one reference of its own. camera and config, like grabberFilter and
  // grabber, are separate references that need separate releases.
  IGraphBuilder* graph = nullptr;
  ICaptureGraphBuilder2* builder = nullptr;
  IBaseFilter* camera = nullptr;
  IAMStreamConfig* config = nullptr;
  IBaseFilter* grabberFilter = nullptr;
  ISampleGrabber* grabber = nullptr;
  IMediaControl* control = nullptr;
  // Releases in the reverse of the order in which the fields are declared, control first and graph
  // last. Null fields are skipped, and the reset at the end makes a second call do nothing.
  void Release() {
    for (IUnknown* p : std::initializer_list<IUnknown*>{control, grabber, grabberFilter, config, camera, builder, graph})
      if (p != nullptr) p->Release();
    *this = Chain();
  }
};

// Adds both filters to the graph but does not connect them: a test calls RenderStream itself, so
// it can also check what happens without it. The moniker stays the caller's to release.
Chain Build(IMoniker* moniker, ISampleGrabberCB* cb) {
  Chain c;
  c.graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  c.builder = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
  // The builder needs its graph before FindInterface and RenderStream are used on it.
  EXPECT_EQ(c.builder->SetFiltergraph(c.graph), S_OK);
  EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&c.camera)), S_OK);
  EXPECT_EQ(c.graph->AddFilter(c.camera, L"Video Capture"), S_OK);
  EXPECT_EQ(c.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, c.camera, IID_IAMStreamConfig,
                                     reinterpret_cast<void**>(&c.config)),
            S_OK);
  c.grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  EXPECT_EQ(c.graph->AddFilter(c.grabberFilter, L"Sample Grabber"), S_OK);
  EXPECT_EQ(c.grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&c.grabber)), S_OK);
  // The 1 selects BufferCB; a 0 would call SampleCB, which records nothing in Recorder.
  EXPECT_EQ(c.grabber->SetCallback(cb, 1), S_OK);
  EXPECT_EQ(c.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&c.control)), S_OK);
  return c;
}

TEST_F(DshowTest, MonikersFollowTheDescriptionAndTheirBagsHoldOnlyTheGivenNames) {
  Describe("device\nname 文档相机 A\npath \\\\?\\usb#vid_0001&pid_0002#a\n"
           "device\nname B without path\n"
           "device\npath c-only\n");
  std::vector<IMoniker*> ms = Monikers();
  ASSERT_EQ(ms.size(), 3u);
  // The second device has no path and the third no name, so each key is seen both present and
  // missing.
  struct Expect {
    const char* name;  // nullptr: missing
    const char* path;
  } expect[] = {{"文档相机 A", "\\\\?\\usb#vid_0001&pid_0002#a"}, {"B without path", nullptr}, {nullptr, "c-only"}};
  for (size_t i = 0; i < ms.size(); ++i) {
    IPropertyBag* bag = nullptr;
    ASSERT_EQ(ms[i]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
    const char* want[2] = {expect[i].name, expect[i].path};
    const wchar_t* keys[2] = {L"FriendlyName", L"DevicePath"};
    for (int k = 0; k < 2; ++k) {
      VARIANT v;
      VariantInit(&v);
      HRESULT hr = bag->Read(keys[k], &v, nullptr);
      // A property the description leaves out must make Read fail, rather than succeed with an
      // empty string.
      if (want[k] == nullptr) {
        EXPECT_TRUE(FAILED(hr)) << i << " " << k;
      } else {
        ASSERT_EQ(hr, S_OK) << i << " " << k;
        EXPECT_EQ(v.vt, VT_BSTR);
        EXPECT_EQ(Narrow(v.bstrVal), want[k]) << i << " " << k;
      }
      // Frees the string that Read handed over. After a failed Read the variant is still as
      // VariantInit left it, and clearing it does no harm.
      VariantClear(&v);
    }
    bag->Release();
    ms[i]->Release();
  }
}

TEST_F(DshowTest, NoDeviceOrAnotherCategoryGivesSFalseWithoutEnumerator) {
  Describe("# nothing\n");
  ICreateDevEnum* pDevEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
  IEnumMoniker* pEnum = reinterpret_cast<IEnumMoniker*>(&pDevEnum);  // must be overwritten
  // S_FALSE is a success code, so a caller that tests only with SUCCEEDED would go on to use a
  // null enumerator. That is why the exact value is compared here.
  EXPECT_EQ(pDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &pEnum, 0), S_FALSE);
  EXPECT_EQ(pEnum, nullptr);
  Describe("device\nname A\npath a\n");
  EXPECT_EQ(pDevEnum->CreateClassEnumerator(CLSID_FilterGraph, &pEnum, 0), S_FALSE);
  EXPECT_EQ(pEnum, nullptr);
  pDevEnum->Release();
}

TEST_F(DshowTest, StreamCapsListEveryCapabilityThenSFalse) {
  Describe("device\nname A\npath a\n"
           "cap YUY2 VideoInfo2 640 480\ncap MJPG VideoInfo 1280 720\ncap RGB24 VideoInfo 320 240\n");
  std::vector<IMoniker*> ms = Monikers();
  ASSERT_EQ(ms.size(), 1u);
  Recorder rec;
  Chain c = Build(ms[0], &rec);
  struct Want {
    GUID subtype, formattype;
    ULONG cbFormat;
    // The order is that of the cap lines, as the stream index counts through them. The two format
    // types differ in header size, which cbFormat has to show.
    LONG w, h;
  } want[] = {{MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), 640, 480},
              {MEDIASUBTYPE_MJPG, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 1280, 720},
              {MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 320, 240}};
  for (int i = 0; i < 3; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS scc;
    ASSERT_EQ(c.config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&scc)), S_OK) << i;
    ASSERT_NE(mt, nullptr);
    EXPECT_TRUE(mt->majortype == MEDIATYPE_Video) << i;
    EXPECT_TRUE(mt->subtype == want[i].subtype) << i;
    EXPECT_TRUE(mt->formattype == want[i].formattype) << i;
    // Checked with ASSERT because the casts below read a header of this size from the block.
    ASSERT_EQ(mt->cbFormat, want[i].cbFormat) << i;
    // The bitmap header lies at a different offset in the two structures, so the cast has to
    // follow the format type.
    const BITMAPINFOHEADER& bmi = want[i].formattype == FORMAT_VideoInfo2
                                      ? reinterpret_cast<VIDEOINFOHEADER2*>(mt->pbFormat)->bmiHeader
                                      : reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    EXPECT_EQ(bmi.biWidth, want[i].w) << i;
    EXPECT_EQ(bmi.biHeight, want[i].h) << i;
    EXPECT_EQ(scc.MaxOutputWidth, want[i].w) << i;
    // The caller owns both blocks. The format block goes first, since the pointer to it is stored
    // in the other one.
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
  }
  // Starts from a pointer that is not null, so the null found afterwards proves that the call
  // wrote it.
  AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(&c);
  // Three capabilities have the indexes 0 to 2, which makes 3 the first one past the end.
  EXPECT_EQ(c.config->GetStreamCaps(3, &mt, nullptr), S_FALSE);
  EXPECT_EQ(mt, nullptr);
  EXPECT_EQ(c.config->GetStreamCaps(31, &mt, nullptr), S_FALSE);
  c.Release();
  ms[0]->Release();
}

TEST_F(DshowTest, FormatStartsAtTheFirstVideoInfoCapabilityAndTakesOnlyListedOnes) {
  Describe("device\nname A\npath a\n"
           "cap YUY2 VideoInfo2 640 480\ncap MJPG VideoInfo 1280 720\ncap YUY2 VideoInfo 640 480\n");
  std::vector<IMoniker*> ms = Monikers();
  Recorder rec;
  Chain c = Build(ms[0], &rec);
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(c.config->GetFormat(&mt), S_OK);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
  // The first cap line is a VideoInfo2 one, so the starting format is the second line: MJPG at
  // 1280 by 720.
  EXPECT_TRUE(mt->formattype == FORMAT_VideoInfo);
  EXPECT_TRUE(mt->subtype == MEDIASUBTYPE_MJPG);
  EXPECT_EQ(vih->bmiHeader.biWidth, 1280);

  struct Try {
    GUID subtype;
    LONG w, h;
    HRESULT hr;
  } tries[] = {
      {MEDIASUBTYPE_YUY2, 640, 480, S_OK},                     // listed as VideoInfo
      {MEDIASUBTYPE_MJPG, 640, 480, VFW_E_INVALIDMEDIATYPE},   // no such capability
      {MEDIASUBTYPE_YUY2, 1280, 720, VFW_E_INVALIDMEDIATYPE},
  };
  // Edits the copy that GetFormat returned; vih points into its format block. Both refused entries
  // combine a subtype and a size that are each listed, but not with one another.
  for (const Try& t : tries) {
    mt->subtype = t.subtype;
    vih->bmiHeader.biWidth = t.w;
    vih->bmiHeader.biHeight = t.h;
    EXPECT_EQ(c.config->SetFormat(mt), t.hr) << t.w << "x" << t.h;
  }
  mt->formattype = FORMAT_VideoInfo2;
  EXPECT_EQ(c.config->SetFormat(mt), VFW_E_INVALIDMEDIATYPE);
  CoTaskMemFree(mt->pbFormat);
  CoTaskMemFree(mt);
  // Refused formats must leave the accepted one in force. The YUY2 try came first and two refusals
  // followed it, yet YUY2 is what is read back. The pointer is reused, so the old blocks were
  // freed before this call.
  ASSERT_EQ(c.config->GetFormat(&mt), S_OK);
  EXPECT_TRUE(mt->subtype == MEDIASUBTYPE_YUY2);  // the last format accepted
  CoTaskMemFree(mt->pbFormat);
  CoTaskMemFree(mt);
  c.Release();
  ms[0]->Release();
}

TEST_F(DshowTest, RunningGraphDeliversEachFrameFileInNameOrderUntilTheLimit) {
  // The files are written out of name order, so a camera that played them in order of creation
  // would be noticed. The last one by name is empty and must still arrive as a frame.
  dir_.Write("f/b.jpg", std::vector<uint8_t>{2, 2});
  dir_.Write("f/a.jpg", std::vector<uint8_t>{1});
  dir_.Write("f/c.jpg", std::vector<uint8_t>{});
  Describe("device\nname A\npath a\ncap MJPG VideoInfo 64 48\njpeg f\nfps 0\nframes 5\n");
  std::vector<IMoniker*> ms = Monikers();
  Recorder rec;
  Chain c = Build(ms[0], &rec);
  ASSERT_EQ(c.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, c.camera, c.grabberFilter, nullptr), S_OK);
  ASSERT_EQ(c.control->Run(), S_OK);
  ASSERT_TRUE(rec.WaitFor(5));
  // Leaves time for a sixth frame to turn up if the limit of 5 were not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the camera has fallen silent by now
  // Three files and a limit of five: a, b, c, then from the start again a, b.
  std::vector<std::vector<uint8_t>> want = {{1}, {2, 2}, {}, {1}, {2, 2}};
  EXPECT_EQ(rec.Frames(), want);
  c.Release();
  ms[0]->Release();
}

TEST_F(DshowTest, ReleasingTheGraphStopsTheStream) {
  dir_.Write("f/a.jpg", std::vector<uint8_t>{7});
  Describe("device\nname A\npath a\ncap MJPG VideoInfo 64 48\njpeg f\nfps 200\n");
  std::vector<IMoniker*> ms = Monikers();
  Recorder rec;
  Chain c = Build(ms[0], &rec);
  ASSERT_EQ(c.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, c.camera, c.grabberFilter, nullptr), S_OK);
  ASSERT_EQ(c.control->Run(), S_OK);
  ASSERT_TRUE(rec.WaitFor(3));
  // No Stop() is called, so dropping the references alone has to end the stream.
  c.Release();  // in the capture manager's order of releases, the graph goes first
  size_t n = rec.Frames().size();
  // At 200 frames a second about ten more would arrive in 50 ms if the stream were still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rec.Frames().size(), n);
  ms[0]->Release();
}

TEST_F(DshowTest, GraphRefusesWhatCannotStream) {
  dir_.Write("f/a.jpg", std::vector<uint8_t>{7});
  Describe("device\nname A\npath a\ncap MJPG VideoInfo 64 48\njpeg f\n"
           "device\nname B\npath b\ncap MJPG VideoInfo 64 48\njpeg missing-folder\n");
  std::vector<IMoniker*> ms = Monikers();
  ASSERT_EQ(ms.size(), 2u);
  Recorder rec;
  Chain c = Build(ms[0], &rec);
  EXPECT_EQ(c.control->Run(), VFW_E_CANNOT_CONNECT) << "nothing rendered yet";

  AM_MEDIA_TYPE yuy2{};
  yuy2.subtype = MEDIASUBTYPE_YUY2;
  // The grabber now asks for YUY2 while the camera offers only MJPG, so the two can't be
  // connected.
  ASSERT_EQ(c.grabber->SetMediaType(&yuy2), S_OK);
  EXPECT_EQ(c.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, c.camera, c.grabberFilter, nullptr),
            VFW_E_CANNOT_CONNECT);

  // This grabber is never added to the graph, which has to be reported with a code of its own.
  IBaseFilter* stray = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  EXPECT_EQ(c.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, c.camera, stray, nullptr),
            VFW_E_NOT_IN_GRAPH);
  stray->Release();
  c.Release();

  // The second device's folder does not exist. Rendering still succeeds, and the failure appears
  // only at Run().
  Chain b = Build(ms[1], &rec);
  ASSERT_EQ(b.builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, b.camera, b.grabberFilter, nullptr), S_OK);
  EXPECT_TRUE(FAILED(b.control->Run())) << "no frames to play";
  b.Release();
  for (IMoniker* m : ms) m->Release();
  // One recorder served both chains, so this covers all the refused attempts at once.
  EXPECT_TRUE(rec.Frames().empty());
}

TEST_F(DshowTest, CreatesOnlyItsClassesAndInjectedFailuresAnswerOnce) {
  // Points at itself just to be non-null, so the null checked below must come from the call.
  void* p = &p;
  EXPECT_EQ(CoCreateInstance(CLSID_VideoInputDeviceCategory, nullptr, CLSCTX_INPROC, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // The class is known here but lacks the interface, a different error from that of an unknown
  // class. An object left over from the attempt would show up in TearDown's count.
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_ISampleGrabber, &p), E_NOINTERFACE);
  dshow::InjectFailure("CoCreateInstance.FilterGraph", E_OUTOFMEMORY);
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &p), E_OUTOFMEMORY);
  // The same call as the line before it: the injected failure was used up by the first one.
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, &p), S_OK);
  auto* graph = static_cast<IGraphBuilder*>(p);
  IMediaControl* mc = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc)), S_OK);
  // One object behind all its interfaces: it lives until the last of them is released.
  EXPECT_EQ(graph->Release(), 1u);
  // Two references exist, one from the creation and one from QueryInterface. Releasing the first
  // leaves 1, so the object must still count as alive until mc is released.
  EXPECT_EQ(dshow::LiveObjectCount(), 1);
  EXPECT_EQ(mc->Release(), 0u);
}

TEST(WideCharToMultiByte, CutsAtACharacterBoundary) {
  struct Case {
    const wchar_t* in;
    int size;
    // The size includes the terminating zero, and each Chinese character takes three bytes. Size 3
    // for "a高" leaves two bytes for text: "a" fits, the next character does not, and half of it
    // must not be written.
    const char* out;
  } cases[] = {
      {L"abc", 8, "abc"},
      {L"abc", 3, "ab"},
      {L"高拍仪", 10, "高拍仪"},
      {L"高拍仪", 9, "高拍"},    // the third character needs bytes 7-9 and the zero a tenth
      {L"a高", 3, "a"},
      {L"", 1, ""},
  };
  for (const Case& c : cases) {
    char buf[16];
    // Fills the buffer with a known byte, so a write past the given size shows up at buf[c.size].
    // The largest size is 10, well inside the 16 bytes.
    std::memset(buf, 'x', sizeof(buf));
    int n = WideCharToMultiByte(CP_ACP, 0, c.in, -1, buf, c.size, nullptr, nullptr);
    EXPECT_STREQ(buf, c.out) << c.size;
    // The count includes the zero and describes the shortened text: "高拍" in 9 bytes gives 6 + 1 =
    // 7, and the empty string gives 1.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.out)) + 1) << c.size;
    EXPECT_EQ(buf[c.size], 'x') << "wrote past the buffer, size " << c.size;
  }
}

}  // namespace
