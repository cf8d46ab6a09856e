/*
 * Keeps a table of named camera setups for the listing helpers, and the text form in which their
 * results are compared. Install looks a name up in Cases and runs its factory, which builds an
 * Installed object from a written description, a description already on disk, or scripted V4L2
 * devices. The file kinds work through the process-wide VONDREL_FILE_CAMERA, so the object must be
 * kept until the cameras have been listed, and two cases must not be alive at once. Describe then
 * turns the result into text.
 */
#include "tests/settings_tool/camera_cases.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "tests/platform/dshow/scripted_v4l2.h"

namespace fs = std::filesystem;

namespace camcases {
namespace {

class FileCase : public Installed {
 public:
  explicit FileCase(const std::string& text) {
    // mkdtemp replaces the X characters in this string itself, so it needs a writable copy;
    // processes running the same case get separate folders.
    std::string tmpl = (fs::temp_directory_path() / "vondrel-camcase-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    // The unnamed stream closes at the end of this statement, so the description is complete
    // before the variable points to it.
    std::ofstream(dir_ / "cam.txt") << text;
    setenv("VONDREL_FILE_CAMERA", (dir_ / "cam.txt").c_str(), 1);
  }
  ~FileCase() override {
    unsetenv("VONDREL_FILE_CAMERA");
    // With an error code remove_all reports a failed deletion instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

 private:
  fs::path dir_;
};

class FileOfRepo : public Installed {
 public:
  explicit FileOfRepo(const std::string& path) { setenv("VONDREL_FILE_CAMERA", path.c_str(), 1); }
  ~FileOfRepo() override { unsetenv("VONDREL_FILE_CAMERA"); }
};

class V4l2Case : public Installed {
 public:
  explicit V4l2Case(const std::vector<camtest::ScriptedDevice>& devices) {
    // An inherited file camera setting must not reach a case that is meant to show scripted
    // devices.
    unsetenv("VONDREL_FILE_CAMERA");
    for (const auto& d : devices) sys_.Add(d);
    sys_.AddOtherNode("/dev/video-control");
  }

 private:
  camtest::ScriptedV4l2 sys_;
};

camtest::ScriptedDevice Dev(const std::string& node, const std::string& card, const std::string& vid,
                            std::vector<camtest::ScriptedFormat> formats) {
  camtest::ScriptedDevice d;
  d.node = node;
  d.card = card;
  d.vid = vid;
  d.pid = vid.empty() ? "" : "0825";
  d.formats = std::move(formats);
  return d;
}

std::string ThirtyThreeCaps() {
  std::string text = "device\nname Many\npath p-many\n";
  // Widths run from 100 to 132, so no two formats are equal; the numbering test expects 32 of the
  // 33.
  for (int i = 0; i < 33; ++i) text += "cap MJPG VideoInfo " + std::to_string(100 + i) + " 100\n";
  return text;
}

std::string TwelveDevices() {
  // The nameless device comes first, before cam1 to cam11; the numbering test expects nine cameras
  // from these twelve.
  std::string text = "device\npath no-name\n";
  for (int i = 1; i < 12; ++i)
    text += "device\nname cam" + std::to_string(i) + "\npath p" + std::to_string(i) + "\ncap YUY2 VideoInfo 64 48\n";
  return text;
}

const std::map<std::string, std::function<std::unique_ptr<Installed>()>>& Cases() {
  using F = std::function<std::unique_ptr<Installed>()>;
  // Never deleted, so nothing is destroyed at exit. The factories run only in Install; reading the
  // names sets up nothing.
  static const auto* cases = new std::map<std::string, F>{
      {"file-names",
       [] {
         // The second device has no path and the third no name; the expected list holds just A and
         // C.
         return std::make_unique<FileCase>(
             "device\nname A\npath pa\ncap MJPG VideoInfo 640 480\n"
             "device\nname B\ncap MJPG VideoInfo 640 480\n"
             "device\npath pd\ncap MJPG VideoInfo 640 480\n"
             "device\nname C 高拍仪\npath \\\\?\\usb#vid_1d6b&pid_0102#c\ncap YUY2 VideoInfo 320 240\n");
       }},
      {"file-formats",
       [] {
         return std::make_unique<FileCase>(
             "device\nname F\npath pf\ncap MJPG VideoInfo 1920 1080\ncap MJPG VideoInfo2 1920 1080\n"
             "cap YUY2 VideoInfo 640 480\ncap YUY2 VideoInfo2 640 480\ncap RGB3 VideoInfo 640 480\n"
             "cap MJPG None 320 240\ncap YUY2 VideoInfo 160 120\n"
             "device\nname No formats\npath pn\n"
             "device\nname Only VideoInfo2\npath p2\ncap MJPG VideoInfo2 800 600\n");
       }},
      {"file-33-caps", [] { return std::make_unique<FileCase>(ThirtyThreeCaps()); }},
      {"file-12-devices", [] { return std::make_unique<FileCase>(TwelveDevices()); }},
      {"file-no-device", [] { return std::make_unique<FileCase>("# no device\n"); }},
      {"file-no-names", [] { return std::make_unique<FileCase>("device\nname X\ndevice\npath y\n"); }},
      {"democam", [] { return std::make_unique<FileOfRepo>(VONDREL_DEMOCAM); }},
      {"v4l2-mixed",
       [] {
         // The capabilities are replaced with metadata capture, so this node has a format but is
         // no video camera.
         camtest::ScriptedDevice meta = Dev("/dev/video1", "Metadata", "046d", {{V4L2_PIX_FMT_MJPEG, {{64, 48}}, false}});
         meta.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
         return std::make_unique<V4l2Case>(std::vector<camtest::ScriptedDevice>{
             Dev("/dev/video0", "USB Camera", "046d",
                 {{V4L2_PIX_FMT_MJPEG, {{1920, 1080}, {1280, 720}}, false}, {V4L2_PIX_FMT_YUYV, {{640, 480}}, false}}),
             meta,
             Dev("/dev/video2", "Built-in", "",
                 {{V4L2_PIX_FMT_NV12, {{320, 240}}, false}, {V4L2_PIX_FMT_H264, {}, true},
                  {V4L2_PIX_FMT_YUYV, {{160, 120}, {176, 144}}, false}}),
             Dev("/dev/video11", "Formatless", "1d6b", {})});
       }},
      {"v4l2-none", [] { return std::make_unique<V4l2Case>(std::vector<camtest::ScriptedDevice>{}); }},
  };
  return *cases;
}

}  // namespace

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& [name, make] : Cases()) names.push_back(name);
  return names;
}

std::unique_ptr<Installed> Install(const std::string& name) {
  auto it = Cases().find(name);
  return it == Cases().end() ? nullptr : it->second();
}

std::string Describe(int ret, const std::vector<CameraRecord>& cameras) {
  std::string text = "ret " + std::to_string(ret) + " count " + std::to_string(cameras.size()) + "\n";
  for (const CameraRecord& c : cameras) {
    text += c.name + "\t" + c.path;
    for (const std::string& f : c.formats) text += "\t" + f;
    text += "\n";
  }
  return text;
}

}  // namespace camcases
