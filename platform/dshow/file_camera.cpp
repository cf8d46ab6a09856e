// The file camera backend: devices from a description file, frames from files.
#include "platform/dshow/file_camera.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace dshow {
namespace fs = std::filesystem;

namespace {

// The order of the tests matters: "MJPG" and "YUY2" also have four characters, and the general
// branch would give YUY2 the fourcc 'YUY2' instead of 'YUYV'. The match is case-sensitive, so
// "mjpg" becomes a FOURCC of its own. RGB24 leaves cap->fourcc as it was.
bool ParseSubtype(const std::string& s, DeviceCap* cap) {
  if (s == "MJPG") {
    cap->subtype = MEDIASUBTYPE_MJPG;
    cap->fourcc = Fourcc('M', 'J', 'P', 'G');
  } else if (s == "YUY2") {
    cap->subtype = MEDIASUBTYPE_YUY2;
    cap->fourcc = Fourcc('Y', 'U', 'Y', 'V');
  } else if (s == "RGB24") {
    cap->subtype = MEDIASUBTYPE_RGB24;
  } else if (s.size() == 4) {
    cap->fourcc = Fourcc(s[0], s[1], s[2], s[3]);
    cap->subtype = SubtypeGuid(cap->fourcc);
  } else {
    return false;
  }
  return true;
}

bool ParseFormatType(const std::string& s, GUID* out) {
  if (s == "VideoInfo") *out = FORMAT_VideoInfo;
  else if (s == "VideoInfo2") *out = FORMAT_VideoInfo2;
  else if (s == "None") *out = FORMAT_None;
  else return false;
  return true;
}

// With a description at "cams/test.txt", base is "cams", so "a/../b" becomes "cams/b". An absolute
// path ignores base.
std::string Resolve(const fs::path& base, const std::string& p) {
  fs::path path(p);
  return (path.is_absolute() ? path : base / path).lexically_normal().string();
}

// Reads one capability line's fields; returns the reason when it cannot.
std::string ParseCap(std::istringstream& in, const fs::path& base, DeviceCap* cap) {
  std::string strSubtype, strFormat, strSource;
  long w = 0, h = 0;
  // A width or height that is not a number fails the extraction here, so it gets the same reason
  // as a missing field.
  if (!(in >> strSubtype >> strFormat >> w >> h)) return "cap needs subtype, formattype, width and height";
  if (!ParseSubtype(strSubtype, cap)) return "unknown subtype " + strSubtype;
  if (!ParseFormatType(strFormat, &cap->formattype)) return "unknown formattype " + strFormat;
  // Checked while the values are still long, so the casts below cannot change them. The sizes are
  // also positive, which keeps the frame size computed in FileCameraBackend::Open above zero.
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return "bad frame size";
  cap->width = static_cast<int32_t>(w);
  cap->height = static_cast<int32_t>(h);
  // The source ends at the first blank, unlike the jpeg and yuy2 settings, which take the rest of
  // their line.
  if (in >> strSource) cap->source = Resolve(base, strSource);
  return "";
}

// An empty file counts as read and leaves *out empty; false means that the file could not be
// opened.
bool ReadWhole(const std::string& file, std::vector<uint8_t>* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Plays a fixed list of frames in a loop, paced from the moment of construction. The list must not
// be empty, because Next takes the frame index modulo its size; Open returns no stream when it has
// no frames.
class FileStream final : public Stream {
 public:
  FileStream(std::vector<std::vector<uint8_t>> frames, double fps, uint32_t limit)
      : frames_(std::move(frames)), fps_(fps), limit_(limit), start_(std::chrono::steady_clock::now()) {}

  int Next(int _s32TimeoutMs, const std::function<void(const uint8_t*, size_t)>& _fnFrame) override {
    // Once the limit is reached, each call waits out its timeout before returning -1, so a calling
    // loop does not spin.
    if (limit_ != 0 && sent_ >= limit_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(_s32TimeoutMs));
      return -1;
    }
    if (fps_ > 0) {
      // Due times are computed from the start and not from the previous frame, so delays do not
      // add up. At 30 fps the frame with sent_ == 3 is due 100 ms after the start; a late call
      // delivers at once.
      auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(static_cast<double>(sent_) / fps_));
      auto now = std::chrono::steady_clock::now();
      // With 80 ms to go and a timeout of 50 ms, this call sleeps 50 ms and returns 0 without
      // advancing sent_; the next call waits the rest and delivers that frame.
      if (due - now > std::chrono::milliseconds(_s32TimeoutMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(_s32TimeoutMs));
        return 0;
      }
      std::this_thread::sleep_until(due);
    }
    const std::vector<uint8_t>& frame = frames_[sent_ % frames_.size()];
    ++sent_;
    _fnFrame(frame.data(), frame.size());
    return 1;
  }

 private:
  std::vector<std::vector<uint8_t>> frames_;
  double fps_;
  uint32_t limit_;
  uint64_t sent_ = 0;
  std::chrono::steady_clock::time_point start_;
};

class FileCameraBackend final : public Backend {
 public:
  explicit FileCameraBackend(std::string file) : file_(std::move(file)) {}

  std::vector<DeviceInfo> List() override {
    std::vector<std::string> vecErrors;
    std::vector<DeviceInfo> devs = ReadFileCameraDescription(file_, &vecErrors);
    // Each entry already begins with its line number, so the output reads "file:line: reason".
    for (const std::string& e : vecErrors) std::fprintf(stderr, "file camera %s:%s\n", file_.c_str(), e.c_str());
    return devs;
  }

  std::unique_ptr<Stream> Open(const DeviceInfo& dev, const DeviceCap& cap, HRESULT* phr) override {
    std::vector<std::vector<uint8_t>> frames;
    bool bYuy2 = cap.subtype == MEDIASUBTYPE_YUY2;
    // A capability's own source wins over the device's folder or file for its kind.
    std::string strSource = !cap.source.empty() ? cap.source : bYuy2 ? dev.yuy2Source : dev.jpegSource;
    *phr = E_FAIL;
    if (strSource.empty()) return nullptr;
    if (bYuy2) {
      std::vector<uint8_t> all;
      // Packed YUY2 takes two bytes per pixel: 640 x 480 gives 614400. A file of 1300000 bytes
      // then yields two frames, and the 71200 bytes left over are dropped.
      size_t u32Frame = 2 * static_cast<size_t>(cap.width) * static_cast<size_t>(cap.height);
      if (!ReadWhole(strSource, &all) || all.size() < u32Frame) return nullptr;
      for (size_t off = 0; off + u32Frame <= all.size(); off += u32Frame)
        frames.emplace_back(all.begin() + static_cast<long>(off), all.begin() + static_cast<long>(off + u32Frame));
    } else {
      std::error_code ec;
      std::vector<fs::path> files;
      // With the error code, a folder that cannot be opened gives an empty loop instead of an
      // exception, and the check for no frames below turns that into a failure.
      for (const auto& e : fs::directory_iterator(strSource, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      // Directory iteration has no defined order. The sort compares text, so "10.jpg" comes before
      // "2.jpg".
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) {
        // The file is read straight into the new element, which is removed again if opening fails.
        // An empty file stays as an empty frame.
        frames.emplace_back();
        if (!ReadWhole(f.string(), &frames.back())) frames.pop_back();
      }
      if (frames.empty()) return nullptr;
    }
    *phr = S_OK;
    return std::make_unique<FileStream>(std::move(frames), dev.fps, dev.frameLimit);
  }

 private:
  std::string file_;
};

}  // namespace

// Goes through the file line by line, applying each setting to the device started last. A bad line
// is reported and reading goes on, so the result holds whatever could be understood.
std::vector<DeviceInfo> ReadFileCameraDescription(const std::string& _strFile, std::vector<std::string>* _pvecErrors) {
  std::vector<DeviceInfo> devs;
  std::ifstream in(_strFile);
  auto report = [&](int line, const std::string& why) {
    if (_pvecErrors != nullptr) _pvecErrors->push_back(std::to_string(line) + ": " + why);
  };
  if (!in) {
    report(0, "cannot open the description");
    return devs;
  }
  fs::path base = fs::path(_strFile).parent_path();
  std::string strLine;
  for (int n = 1; std::getline(in, strLine); ++n) {
    // Files with CRLF line ends would otherwise leave a carriage return at the end of names and
    // paths.
    if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
    std::istringstream ls(strLine);
    std::string key;
    if (!(ls >> key) || key[0] == '#') continue;
    std::string rest;
    // The rest keeps its inner blanks. It stays empty when nothing follows the key, so a bare
    // "name" line gives a device with an empty name, which differs from one without a name.
    std::getline(ls >> std::ws, rest);
    if (key == "device") {
      devs.emplace_back();
      continue;
    }
    // This check also protects devs.back() below, which needs at least one device.
    if (devs.empty()) {
      report(n, "\"" + key + "\" before the first device");
      continue;
    }
    DeviceInfo& d = devs.back();
    std::istringstream rs(rest);
    if (key == "name") {
      d.hasName = true;
      d.name = rest;
    } else if (key == "path") {
      d.hasPath = true;
      d.path = rest;
    } else if (key == "cap") {
      // ParseCap may fill the record partly before it fails, so it works on a local one. A
      // rejected line takes no index, and later capabilities move up.
      DeviceCap cap;
      std::string why = ParseCap(rs, base, &cap);
      if (why.empty()) d.caps.push_back(cap);
      else report(n, why);
    } else if (key == "jpeg") {
      d.jpegSource = Resolve(base, rest);
    } else if (key == "yuy2") {
      d.yuy2Source = Resolve(base, rest);
    } else if (key == "fps") {
      // A failed extraction overwrites fps and a negative number is stored as read, so both cases
      // put the default back.
      if (!(rs >> d.fps) || d.fps < 0) report(n, "bad fps"), d.fps = 30.0;
    } else if (key == "frames") {
      long v = -1;
      if (!(rs >> v) || v < 0) report(n, "bad frames");
      else d.frameLimit = static_cast<uint32_t>(v);
    } else {
      report(n, "unknown key " + key);
    }
  }
  return devs;
}

std::unique_ptr<Backend> MakeFileCameraBackend(const std::string& _strDescription) {
  return std::make_unique<FileCameraBackend>(_strDescription);
}

}  // namespace dshow
