// Reading file camera descriptions.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dshow/file_camera.h"
#include "tests/platform/dshow/camera_fixture.h"

namespace {

using dshow::DeviceInfo;
using dshow::ReadFileCameraDescription;

// One description exercises the whole format: a comment line, a CRLF ending, an empty line, each
// formattype, a capability with its own source and a second device. The first device must end
// exactly where the second "device" line starts.
TEST(FileCameraDescription, ReadsDevicesNamesCapabilitiesAndSources) {
  camtest::TempDir dir;
  std::string file = dir.Write("cam/desc.txt",
                               "# two cameras\n"
                               "device\r\n"
                               "name  Demo 摄像头\n"
                               "path \\\\?\\usb#vid_1d6b&pid_0102#x\n"
                               "cap MJPG VideoInfo 1920 1080\n"
                               "cap YUY2 VideoInfo2 640 480 raw.yuy2\n"
                               "cap NV12 VideoInfo 320 240\n"
                               "cap RGB24 None 8 8\n"
                               "jpeg frames\n"
                               "fps 12.5\n"
                               "frames 7\n"
                               "\n"
                               "device\n"
                               "path only-a-path\n");
  std::vector<std::string> errors;
  std::vector<DeviceInfo> devs = ReadFileCameraDescription(file, &errors);
  // The streamed errors.front() is evaluated only when the check fails, that is when the list has
  // an element, so an empty list is never read.
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(devs.size(), 2u);
  const DeviceInfo& a = devs[0];
  EXPECT_TRUE(a.hasName);
  // Two spaces follow the key in the file and none reach the value, while the space inside the
  // name is kept.
  EXPECT_EQ(a.name, "Demo 摄像头");
  EXPECT_EQ(a.path, "\\\\?\\usb#vid_1d6b&pid_0102#x");
  ASSERT_EQ(a.caps.size(), 4u);
  EXPECT_TRUE(a.caps[0].subtype == MEDIASUBTYPE_MJPG && a.caps[0].formattype == FORMAT_VideoInfo);
  EXPECT_EQ(a.caps[0].width, 1920);
  EXPECT_TRUE(a.caps[1].subtype == MEDIASUBTYPE_YUY2 && a.caps[1].formattype == FORMAT_VideoInfo2);
  // A relative source is resolved against the directory of the description, here cam/, and not
  // against the working directory of the process.
  EXPECT_EQ(a.caps[1].source, (dir.path() / "cam/raw.yuy2").string());
  // NV12 is accepted as a subtype by the reader although SubtypeName has no name for it, so an
  // unnamed subtype must not count as an error.
  EXPECT_STREQ(dshow::SubtypeName(a.caps[2].subtype), "unknown");
  EXPECT_TRUE(a.caps[3].subtype == MEDIASUBTYPE_RGB24 && a.caps[3].formattype == FORMAT_None);
  EXPECT_EQ(a.jpegSource, (dir.path() / "cam/frames").string());
  EXPECT_DOUBLE_EQ(a.fps, 12.5);
  EXPECT_EQ(a.frameLimit, 7u);
  // hasName and hasPath tell a missing setting from a given one. The camera list relies on this to
  // pass over devices that lack either.
  EXPECT_FALSE(devs[1].hasName);
  EXPECT_TRUE(devs[1].hasPath);
}

// Each bad line is placed third in an otherwise good description, between the name and a valid
// capability. The reader must report it once, with its line number, and go on to the line after
// it.
TEST(FileCameraDescription, ReportsEachBadLineAndKeepsTheRest) {
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"cap MJPG VideoInfo 640", "cap needs"},
      {"cap H264! VideoInfo 640 480", "unknown subtype"},
      {"cap MJPG VideoInfo3 640 480", "unknown formattype"},
      {"cap MJPG VideoInfo 0 480", "bad frame size"},
      {"cap MJPG VideoInfo 640 -480", "bad frame size"},
      {"fps -1", "bad fps"},
      {"frames many", "bad frames"},
      {"colour red", "unknown key"},
  };
  camtest::TempDir dir;
  for (const Case& c : cases) {
    std::string file = dir.Write("d.txt", std::string("device\nname N\n") + c.line + "\ncap MJPG VideoInfo 64 48\n");
    std::vector<std::string> errors;
    std::vector<DeviceInfo> devs = ReadFileCameraDescription(file, &errors);
    ASSERT_EQ(errors.size(), 1u) << c.line;
    // rfind with start position 0 can match only at the beginning, so this is a prefix test for
    // the line number.
    EXPECT_EQ(errors[0].rfind("3: ", 0), 0u) << c.line << " -> " << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << c.line << " -> " << errors[0];
    ASSERT_EQ(devs.size(), 1u) << c.line;
    // Exactly one capability shows that a rejected cap line leaves no half-filled entry behind;
    // the width of 64 then shows that the survivor is the good one.
    ASSERT_EQ(devs[0].caps.size(), 1u) << c.line;
    EXPECT_EQ(devs[0].caps[0].width, 64) << c.line;
  }
}

// Both inputs give an empty list with one error each, so a caller has to look at the errors to
// learn why there is no camera.
TEST(FileCameraDescription, MissingFileAndSettingsBeforeAnyDeviceGiveNoDevice) {
  camtest::TempDir dir;
  std::vector<std::string> errors;
  EXPECT_TRUE(ReadFileCameraDescription((dir.path() / "none.txt").string(), &errors).empty());
  EXPECT_EQ(errors.size(), 1u);
  // The vector is reused, so it is emptied to make the next count cover the second read alone.
  errors.clear();
  EXPECT_TRUE(ReadFileCameraDescription(dir.Write("d.txt", "name early\n"), &errors).empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("before the first device"), std::string::npos);
}

}  // namespace

namespace {

// The demo camera shipped with the program lists one MJPG camera whose frames all have the
// size of its first format, so that a start with the default format decodes every frame.
TEST(DemoCamera, ListsOneCameraWhoseFramesFitItsFirstFormat) {
  const char* file = std::getenv("VONDREL_DEMOCAM");
  // An assertion that ends the test, because the pointer is used as the file name right after it.
  ASSERT_NE(file, nullptr);
  std::vector<std::string> errors;
  std::vector<DeviceInfo> devs = ReadFileCameraDescription(file, &errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(devs.size(), 1u);
  ASSERT_FALSE(devs[0].caps.empty());
  const dshow::DeviceCap& cap = devs[0].caps[0];
  EXPECT_TRUE(cap.subtype == MEDIASUBTYPE_MJPG && cap.formattype == FORMAT_VideoInfo);
  EXPECT_NE(devs[0].path.find("vid_1d6b&pid_0102"), std::string::npos);
  int frames = 0;
  // Every entry of the directory is taken for a frame, so any other file put there fails the test.
  // The order of iteration does not matter, as each frame is compared with the same capability.
  for (const auto& e : std::filesystem::directory_iterator(devs[0].jpegSource)) {
    std::ifstream in(e.path(), std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0, sub = 0, cs = 0;
    tjhandle t = tjInitDecompress();
    // Only the JPEG header is parsed, which is enough for the size. The check does not end the
    // test, so the handle is destroyed on failure too.
    EXPECT_EQ(tjDecompressHeader3(t, jpeg.data(), jpeg.size(), &w, &h, &sub, &cs), 0) << e.path();
    tjDestroy(t);
    EXPECT_EQ(w, cap.width) << e.path();
    EXPECT_EQ(h, cap.height) << e.path();
    ++frames;
  }
  // Without a minimum an empty directory would pass, since the loop would have checked nothing.
  EXPECT_GE(frames, 3);
}

}  // namespace
