// The V4L2 backend: capture nodes as devices, their MJPG and YUYV frame sizes as capabilities,
// mmap streaming.
#include <linux/videodev2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dshow/dshow_device.h"
#include "platform/dshow/v4l2_sys.h"

namespace dshow {
namespace {

// Only a request: the driver may grant another number, and Start works with what it granted.
constexpr uint32_t kBufferCount = 4;
constexpr uint32_t kMaxEnum = 256;  // bound on the indices asked of a driver

// Repeats a call that a signal interrupted, so callers never see EINTR from it and can treat a
// negative result as a real error.
int Xioctl(V4l2Sys& sys, int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = sys.Ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// Callers pass errno straight after the failing call, before another call can overwrite it. The
// three codes listed mean that the node or its device is gone.
HRESULT ErrnoResult(int err) {
  return (err == ENODEV || err == ENOENT || err == ENXIO) ? HRESULT_DEVICE_NOT_CONNECTED : E_FAIL;
}

// The number of a "/dev/videoN" node, or -1 for any other name.
long NodeNumber(const std::string& path) {
  const std::string prefix = "/dev/video";
  if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) return -1;
  long n = 0;
  for (size_t i = prefix.size(); i < path.size(); ++i) {
    // The bound is tested before the multiplication, so n stays at or below 1000009 and cannot
    // overflow. "/dev/video10" gives 10, "/dev/video1a" gives -1.
    if (!std::isdigit(static_cast<unsigned char>(path[i])) || n > 100000) return -1;
    n = n * 10 + (path[i] - '0');
  }
  return n;
}

// A USB id from sysfs as four lower-case hex digits, or "" when it is not there.
std::string UsbId(V4l2Sys& sys, const std::string& node, const char* attr) {
  std::string text;
  // For "/dev/video0" this is "/sys/class/video4linux/video0/device/../idVendor". The device link
  // leads to the USB interface, and its parent directory holds the ids.
  std::string strPath = "/sys/class/video4linux/" + node.substr(node.rfind('/') + 1) + "/device/../" + attr;
  if (!sys.ReadFile(strPath, &text)) return "";
  std::string out;
  // Blanks such as the trailing newline are skipped, so "1A2B\n" becomes "1a2b"; any other
  // character that is no hex digit rejects the whole text.
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    else if (!std::isspace(static_cast<unsigned char>(c))) return "";
  }
  return out.size() == 4 ? out : "";
}

void ListCaps(V4l2Sys& sys, int fd, std::vector<DeviceCap>* caps) {
  for (uint32_t f = 0; f < kMaxEnum; ++f) {
    struct v4l2_fmtdesc stFmt;
    std::memset(&stFmt, 0, sizeof(stFmt));
    stFmt.index = f;
    stFmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Drivers fail this request for an index past their last format, which is the normal end of
    // the list.
    if (Xioctl(sys, fd, VIDIOC_ENUM_FMT, &stFmt) < 0) break;
    DeviceCap cap;
    cap.fourcc = stFmt.pixelformat;
    // YUYV needs its own case because its subtype is built from 'YUY2', while cap.fourcc keeps the
    // driver's code for Start to request.
    cap.subtype = stFmt.pixelformat == V4L2_PIX_FMT_MJPEG ? MEDIASUBTYPE_MJPG
                  : stFmt.pixelformat == V4L2_PIX_FMT_YUYV ? MEDIASUBTYPE_YUY2
                                                           : SubtypeGuid(stFmt.pixelformat);
    for (uint32_t s = 0; s < kMaxEnum; ++s) {
      struct v4l2_frmsizeenum stSize;
      std::memset(&stSize, 0, sizeof(stSize));
      stSize.index = s;
      stSize.pixel_format = stFmt.pixelformat;
      // Only discrete sizes are listed. A format that reports a stepwise or continuous range ends
      // the loop at once and adds no capability.
      if (Xioctl(sys, fd, VIDIOC_ENUM_FRAMESIZES, &stSize) < 0 || stSize.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      cap.width = static_cast<int32_t>(stSize.discrete.width);
      cap.height = static_cast<int32_t>(stSize.discrete.height);
      // One record is reused and copied for each size, so the capabilities are grouped by format
      // in driver order: two formats with three sizes each give six entries.
      caps->push_back(cap);
    }
  }
}

// Describes one node; false when it is no video capture device that streams.
bool Describe(V4l2Sys& sys, const std::string& node, DeviceInfo* dev) {
  int fd = sys.Open(node);
  if (fd < 0) return false;
  struct v4l2_capability stCap;
  std::memset(&stCap, 0, sizeof(stCap));
  bool bOk = Xioctl(sys, fd, VIDIOC_QUERYCAP, &stCap) == 0;
  // capabilities covers the whole physical device, device_caps just this node. Using the latter
  // where it is offered keeps out sibling nodes that do not capture video, such as metadata nodes.
  uint32_t u32Caps = (stCap.capabilities & V4L2_CAP_DEVICE_CAPS) ? stCap.device_caps : stCap.capabilities;
  bOk = bOk && (u32Caps & V4L2_CAP_VIDEO_CAPTURE) && (u32Caps & V4L2_CAP_STREAMING);
  if (bOk) {
    const char* szCard = reinterpret_cast<const char*>(stCap.card);
    // card is a fixed-size array, so the length is bounded by the array in case no terminating
    // zero is found.
    dev->name.assign(szCard, strnlen(szCard, sizeof(stCap.card)));
    dev->hasName = !dev->name.empty();
    std::string strVid = UsbId(sys, node, "idVendor"), strPid = UsbId(sys, node, "idProduct");
    std::string strNode = node.substr(node.rfind('/') + 1);
    dev->path = !strVid.empty() && !strPid.empty() ? "\\\\?\\usb#vid_" + strVid + "&pid_" + strPid + "#" + strNode
                                                   : "\\\\?\\v4l2#" + strNode;
    dev->hasPath = true;
    dev->node = node;
    ListCaps(sys, fd, &dev->caps);
  }
  sys.Close(fd);
  return bOk;
}

// Owns the descriptor from construction on and the mappings as Start makes them. The destructor
// can therefore clean up after a Start that failed at any step: it stops streaming if it had
// begun, unmaps what was mapped, then closes.
class V4l2Stream final : public Stream {
 public:
  V4l2Stream(V4l2Sys& sys, int fd) : sys_(sys), fd_(fd) {}
  ~V4l2Stream() override {
    if (streaming_) {
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Xioctl(sys_, fd_, VIDIOC_STREAMOFF, &type);
    }
    for (const Mapping& m : maps_) sys_.Munmap(m.addr, m.length);
    sys_.Close(fd_);
  }

  // Sets the format, maps the buffers and starts streaming; a failure's result, or S_OK.
  HRESULT Start(const DeviceCap& cap) {
    struct v4l2_format stFmt;
    std::memset(&stFmt, 0, sizeof(stFmt));
    stFmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    stFmt.fmt.pix.width = static_cast<uint32_t>(cap.width);
    stFmt.fmt.pix.height = static_cast<uint32_t>(cap.height);
    stFmt.fmt.pix.pixelformat = cap.fourcc;
    stFmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (Xioctl(sys_, fd_, VIDIOC_S_FMT, &stFmt) < 0) return ErrnoResult(errno);
    // VIDIOC_S_FMT may succeed with adjusted values: a request for 1920 x 1080 can come back as
    // 1280 x 720. Callers expect frames of the size they chose, so any difference is a failure.
    if (stFmt.fmt.pix.width != static_cast<uint32_t>(cap.width) || stFmt.fmt.pix.height != static_cast<uint32_t>(cap.height) ||
        stFmt.fmt.pix.pixelformat != cap.fourcc)
      return VFW_E_INVALIDMEDIATYPE;  // the driver chose another format
    struct v4l2_requestbuffers stReq;
    std::memset(&stReq, 0, sizeof(stReq));
    stReq.count = kBufferCount;
    stReq.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    stReq.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(sys_, fd_, VIDIOC_REQBUFS, &stReq) < 0) return ErrnoResult(errno);
    if (stReq.count < 2) return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < stReq.count; ++i) {
      struct v4l2_buffer stBuf = Buffer(i);
      if (Xioctl(sys_, fd_, VIDIOC_QUERYBUF, &stBuf) < 0) return ErrnoResult(errno);
      void* p = sys_.Mmap(stBuf.length, fd_, stBuf.m.offset);
      if (p == nullptr) return ErrnoResult(errno);
      // Recorded before the buffer is queued, so the destructor unmaps it even if queuing fails.
      // The position in maps_ equals the driver's buffer index, which Next relies on.
      maps_.push_back({p, stBuf.length});
      // The buffers are queued before streaming starts so that the driver has somewhere to put the
      // first frames.
      if (Xioctl(sys_, fd_, VIDIOC_QBUF, &stBuf) < 0) return ErrnoResult(errno);
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(sys_, fd_, VIDIOC_STREAMON, &type) < 0) return ErrnoResult(errno);
    streaming_ = true;
    return S_OK;
  }

  // Returns 1 when a buffer was taken and given back, 0 when none was ready in time or a signal
  // interrupted the wait, and -1 on failure.
  int Next(int _s32TimeoutMs, const std::function<void(const uint8_t*, size_t)>& _fnFrame) override {
    int r = sys_.Poll(fd_, _s32TimeoutMs);
    if (r == 0 || (r < 0 && errno == EINTR)) return 0;
    if (r < 0) return -1;
    // The index 0 is only a placeholder; dequeuing overwrites it with the index of the filled
    // buffer.
    struct v4l2_buffer stBuf = Buffer(0);
    if (Xioctl(sys_, fd_, VIDIOC_DQBUF, &stBuf) < 0) return errno == EAGAIN ? 0 : -1;
    if (stBuf.index >= maps_.size()) return -1;
    const Mapping& m = maps_[stBuf.index];
    // A buffer the driver marks as damaged is given back without being delivered.
    if (!(stBuf.flags & V4L2_BUF_FLAG_ERROR)) _fnFrame(static_cast<const uint8_t*>(m.addr), std::min<size_t>(stBuf.bytesused, m.length));
    // From here the driver may overwrite the memory, so the pointer given to _fnFrame is valid
    // only during that call. Without this step the driver would run out of buffers.
    return Xioctl(sys_, fd_, VIDIOC_QBUF, &stBuf) < 0 ? -1 : 1;
  }

 private:
  struct Mapping {
    void* addr;
    size_t length;
  };
  static struct v4l2_buffer Buffer(uint32_t index) {
    struct v4l2_buffer stBuf;
    std::memset(&stBuf, 0, sizeof(stBuf));
    stBuf.index = index;
    stBuf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    stBuf.memory = V4L2_MEMORY_MMAP;
    return stBuf;
  }

  // Held by reference, so the V4l2Sys must outlive the stream.
  V4l2Sys& sys_;
  int fd_;
  bool streaming_ = false;
  std::vector<Mapping> maps_;
};

class V4l2Backend final : public Backend {
 public:
  std::vector<DeviceInfo> List() override {
    V4l2Sys& sys = CurrentV4l2Sys();
    // The number comes first in the pair so that video2 sorts before video10; sorting by name
    // would reverse them.
    std::vector<std::pair<long, std::string>> nodes;
    for (const std::string& n : sys.ListNodes())
      if (NodeNumber(n) >= 0) nodes.emplace_back(NodeNumber(n), n);
    std::sort(nodes.begin(), nodes.end());
    std::vector<DeviceInfo> devs;
    for (const auto& n : nodes) {
      DeviceInfo d;
      if (Describe(sys, n.second, &d)) devs.push_back(std::move(d));
    }
    return devs;
  }

  std::unique_ptr<Stream> Open(const DeviceInfo& dev, const DeviceCap& cap, HRESULT* phr) override {
    V4l2Sys& sys = CurrentV4l2Sys();
    int fd = sys.Open(dev.node);
    if (fd < 0) {
      *phr = ErrnoResult(errno);
      return nullptr;
    }
    // The stream now owns fd, so returning nullptr after a failed Start also closes it.
    auto stream = std::make_unique<V4l2Stream>(sys, fd);
    *phr = stream->Start(cap);
    if (FAILED(*phr)) return nullptr;
    return stream;
  }
};

}  // namespace

std::unique_ptr<Backend> MakeV4l2Backend() { return std::make_unique<V4l2Backend>(); }

}  // namespace dshow
