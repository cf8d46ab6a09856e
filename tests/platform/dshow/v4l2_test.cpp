// The V4L2 backend on a scripted device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

#include "platform/dshow/dshow_device.h"
#include "tests/platform/dshow/scripted_v4l2.h"

namespace {

using camtest::ScriptedDevice;
using camtest::ScriptedFormat;
using camtest::ScriptedV4l2;

class V4l2Test : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("VONDREL_FILE_CAMERA"); }
  ScriptedV4l2 sys_;
};

ScriptedDevice Camera(const std::string& node, const std::string& card) {
  ScriptedDevice d;
  d.node = node;
  d.card = card;
  d.formats = {{V4L2_PIX_FMT_MJPEG, {{1920, 1080}, {1280, 720}}, false}, {V4L2_PIX_FMT_YUYV, {{640, 480}}, false}};
  return d;
}

TEST_F(V4l2Test, ListsCaptureNodesInNodeOrderWithUsbIdsInTheirPath) {
  ScriptedDevice a = Camera("/dev/video10", "Cam Ten");
  a.vid = "046D";
  a.pid = "0825";
  ScriptedDevice b = Camera("/dev/video2", "Cam Two");
  ScriptedDevice meta = Camera("/dev/video3", "Metadata node");
  meta.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  ScriptedDevice noStream = Camera("/dev/video4", "Read-only node");
  noStream.caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
  for (const ScriptedDevice& d : {a, b, meta, noStream}) sys_.Add(d);
  sys_.AddOtherNode("/dev/video-control");

  std::vector<dshow::DeviceInfo> devs = dshow::MakeV4l2Backend()->List();
  ASSERT_EQ(devs.size(), 2u);
  EXPECT_EQ(devs[0].name, "Cam Two");
  EXPECT_EQ(devs[0].path, "\\\\?\\v4l2#video2");
  EXPECT_EQ(devs[1].name, "Cam Ten");
  EXPECT_EQ(devs[1].path, "\\\\?\\usb#vid_046d&pid_0825#video10");
  for (const auto& d : devs) EXPECT_TRUE(d.hasName && d.hasPath);
  EXPECT_EQ(sys_.OpenDescriptors(), 0);
}

TEST_F(V4l2Test, EachDiscreteSizeIsOneVideoInfoCapability) {
  ScriptedDevice d = Camera("/dev/video0", "C");
  d.formats.push_back({V4L2_PIX_FMT_NV12, {{320, 240}}, false});
  d.formats.push_back({V4L2_PIX_FMT_H264, {}, true});  // a stepwise range gives no capability
  sys_.Add(d);
  std::vector<dshow::DeviceInfo> devs = dshow::MakeV4l2Backend()->List();
  ASSERT_EQ(devs.size(), 1u);
  struct Want {
    const char* name;
    int w, h;
  } want[] = {{"MJPG", 1920, 1080}, {"MJPG", 1280, 720}, {"YUY2", 640, 480}, {"unknown", 320, 240}};
  ASSERT_EQ(devs[0].caps.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(dshow::SubtypeName(devs[0].caps[i].subtype), want[i].name) << i;
    EXPECT_TRUE(devs[0].caps[i].formattype == FORMAT_VideoInfo) << i;
    EXPECT_EQ(devs[0].caps[i].width, want[i].w) << i;
    EXPECT_EQ(devs[0].caps[i].height, want[i].h) << i;
  }
}

TEST_F(V4l2Test, StreamsMappedBuffersAndEndsWhenTheDeviceIsUnplugged) {
  ScriptedDevice d = Camera("/dev/video0", "C");
  d.frames = {{1, 2, 3}, {4}, {5, 6}};
  sys_.Add(d);
  auto backend = dshow::MakeV4l2Backend();
  std::vector<dshow::DeviceInfo> devs = backend->List();
  ASSERT_EQ(devs.size(), 1u);
  HRESULT hr = E_FAIL;
  auto stream = backend->Open(devs[0], devs[0].caps[1], &hr);
  ASSERT_EQ(hr, S_OK);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(sys_.LastFormat("/dev/video0"), "MJPG 1280x720");

  std::vector<std::vector<uint8_t>> got;
  auto take = [&](const uint8_t* p, size_t n) { got.emplace_back(p, p + n); };
  for (int i = 0; i < 5; ++i) ASSERT_EQ(stream->Next(100, take), 1) << i;
  std::vector<std::vector<uint8_t>> want = {{1, 2, 3}, {4}, {5, 6}, {1, 2, 3}, {4}};
  EXPECT_EQ(got, want);

  sys_.Unplug("/dev/video0");
  EXPECT_EQ(stream->Next(100, take), -1);
  EXPECT_EQ(got.size(), 5u);
  stream.reset();
  EXPECT_EQ(sys_.OpenDescriptors(), 0);
  EXPECT_EQ(sys_.Mapped(), 0);
  EXPECT_TRUE(backend->List().empty()) << "an unplugged camera is not listed";
  sys_.Plug("/dev/video0");
  EXPECT_EQ(backend->List().size(), 1u);
}

TEST_F(V4l2Test, InterruptedCallsAndDamagedBuffersDoNotEndTheStream) {
  using Frames = std::vector<std::vector<uint8_t>>;
  struct Case {
    const char* what;
    void (*hiccup)(ScriptedV4l2&);
    std::vector<uint64_t> damaged;
    std::vector<int> results;  // of four calls of Next
    Frames frames;
  } cases[] = {
      {"ioctls interrupted by a signal are repeated", [](ScriptedV4l2& s) { s.InterruptIoctls(3); }, {},
       {1, 1, 1, 1}, {{1, 2, 3}, {4}, {5, 6}, {1, 2, 3}}},
      {"an interrupted poll is a wait without a frame", [](ScriptedV4l2& s) { s.InterruptPolls(1); }, {},
       {0, 1, 1, 1}, {{1, 2, 3}, {4}, {5, 6}}},
      {"a wake-up without a frame (EAGAIN)", [](ScriptedV4l2& s) { s.WakeWithoutFrame(2); }, {},
       {0, 0, 1, 1}, {{1, 2, 3}, {4}}},
      {"a damaged buffer is queued again undelivered", [](ScriptedV4l2&) {}, {1, 2}, {1, 1, 1, 1},
       {{1, 2, 3}, {1, 2, 3}}},
  };
  for (const Case& c : cases) {
    ScriptedDevice d = Camera("/dev/video0", "C");
    d.frames = {{1, 2, 3}, {4}, {5, 6}};
    d.damaged = c.damaged;
    sys_.Add(d);
    auto backend = dshow::MakeV4l2Backend();
    std::vector<dshow::DeviceInfo> devs = backend->List();
    ASSERT_EQ(devs.size(), 1u) << c.what;
    HRESULT hr = E_FAIL;
    auto stream = backend->Open(devs[0], devs[0].caps[0], &hr);
    ASSERT_NE(stream, nullptr) << c.what;
    c.hiccup(sys_);
    Frames got;
    std::vector<int> results;
    for (int i = 0; i < 4; ++i)
      results.push_back(stream->Next(100, [&](const uint8_t* p, size_t n) { got.emplace_back(p, p + n); }));
    EXPECT_EQ(results, c.results) << c.what;
    EXPECT_EQ(got, c.frames) << c.what;
    stream.reset();
    EXPECT_EQ(sys_.OpenDescriptors(), 0) << c.what;
    EXPECT_EQ(sys_.Mapped(), 0) << c.what;
  }
}

TEST_F(V4l2Test, OpenFailsWhenTheDriverPicksAnotherSizeOrTheDeviceIsGone) {
  ScriptedDevice d = Camera("/dev/video0", "C");
  d.frames = {{1}};
  d.adjustSize = true;
  sys_.Add(d);
  auto backend = dshow::MakeV4l2Backend();
  std::vector<dshow::DeviceInfo> devs = backend->List();
  ASSERT_EQ(devs.size(), 1u);
  HRESULT hr = S_OK;
  EXPECT_EQ(backend->Open(devs[0], devs[0].caps[2], &hr), nullptr);
  EXPECT_EQ(hr, VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(sys_.OpenDescriptors(), 0);
  sys_.Unplug("/dev/video0");
  EXPECT_EQ(backend->Open(devs[0], devs[0].caps[2], &hr), nullptr);
  EXPECT_EQ(hr, HRESULT_DEVICE_NOT_CONNECTED);
}

TEST_F(V4l2Test, EnumeratorUsesV4l2WithoutAFileCamera) {
  sys_.Add(Camera("/dev/video0", "Scripted 高拍仪"));
  IUnknown* p = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC, IID_ICreateDevEnum, reinterpret_cast<void**>(&p)), S_OK);
  auto* devEnum = static_cast<ICreateDevEnum*>(p);
  IEnumMoniker* monikers = nullptr;
  ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
  IMoniker* m = nullptr;
  ASSERT_EQ(monikers->Next(1, &m, nullptr), S_OK);
  IPropertyBag* bag = nullptr;
  ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(bag->Read(L"FriendlyName", &v, nullptr), S_OK);
  EXPECT_EQ(std::wcscmp(v.bstrVal, L"Scripted 高拍仪"), 0);
  VariantClear(&v);
  EXPECT_EQ(monikers->Next(1, &m, nullptr), S_FALSE) << "one device only";
  bag->Release();
  m->Release();
  monikers->Release();
  devEnum->Release();
  EXPECT_EQ(dshow::LiveObjectCount(), 0);
}

}  // namespace
