// A scripted V4L2 system for tests: devices with capabilities, formats, frame sizes and frames,
// which can be unplugged and plugged in again while they stream, and calls that are interrupted
// as a signal interrupts them. Installed through the capture layer's system-call seam for the
// object's life. Like the kernel, it refuses buffer calls out of order: a buffer queued twice,
// a dequeue or stream start without buffers, new buffers or a new format while buffers are
// mapped, an unmap of something not mapped.
#ifndef TESTS_PLATFORM_DSHOW_SCRIPTED_V4L2_H
#define TESTS_PLATFORM_DSHOW_SCRIPTED_V4L2_H

#include <linux/videodev2.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dshow/v4l2_sys.h"

namespace camtest {

struct ScriptedFormat {
  uint32_t fourcc = V4L2_PIX_FMT_MJPEG;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;  // discrete frame sizes
  bool stepwise = false;                             // reports one stepwise range instead
};

struct ScriptedDevice {
  std::string node = "/dev/video0";
  std::string card = "Scripted Camera";
  std::string vid, pid;  // sysfs idVendor / idProduct; empty: not a USB device
  uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::vector<ScriptedFormat> formats;
  std::vector<std::vector<uint8_t>> frames;  // delivered in turn, repeated
  bool adjustSize = false;                   // S_FMT answers a smaller size than asked
  std::vector<uint64_t> damaged;             // frames (counted from 0) filled with V4L2_BUF_FLAG_ERROR
};

class ScriptedV4l2 final : public dshow::V4l2Sys {
 public:
  ScriptedV4l2();
  ~ScriptedV4l2() override;
  ScriptedV4l2(const ScriptedV4l2&) = delete;
  ScriptedV4l2& operator=(const ScriptedV4l2&) = delete;

  void Add(const ScriptedDevice& device);
  // A non-video node (a sound card's control node, say) that must be passed over.
  void AddOtherNode(const std::string& node);
  // Unplugged: the node disappears, open descriptors fail with ENODEV. Plugged: back again.
  void Unplug(const std::string& node);
  void Plug(const std::string& node);

  // The next _n ioctls, or polls, fail with EINTR; the next _n polls report a frame that is not
  // there (the dequeue then answers EAGAIN).
  void InterruptIoctls(int n);
  void InterruptPolls(int n);
  void WakeWithoutFrame(int n);

  int OpenDescriptors();         // descriptors not yet closed
  int Mapped();                  // buffers mapped and not unmapped
  uint64_t Delivered(const std::string& node);  // frames dequeued
  std::string LastFormat(const std::string& node);  // "FOURCC WxH" of the last S_FMT

  std::vector<std::string> ListNodes() override;
  bool ReadFile(const std::string& path, std::string* out) override;
  int Open(const std::string& path) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* arg) override;
  void* Mmap(size_t length, int fd, int64_t offset) override;
  int Munmap(void* addr, size_t length) override;
  int Poll(int fd, int timeoutMs) override;

 private:
  struct Dev {
    ScriptedDevice d;
    bool present = true;
    uint64_t delivered = 0;
    std::string lastFormat;
  };
  struct Fd {
    std::string node;
    bool streaming = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<bool> mapped;  // per buffer
    std::vector<int> queued;   // buffers queued and not yet filled, oldest first
    int ready = -1;            // buffer index holding a frame, -1 none
    uint32_t readyBytes = 0;
    uint32_t readyFlags = 0;
    uint64_t next = 0;         // next frame number
  };
  Dev* Find(const std::string& node);
  int Query(Fd& f, Dev& dev, unsigned long request, void* arg);
  int Stream(Fd& f, Dev& dev, unsigned long request, void* arg);

  std::mutex mtx_;
  std::map<std::string, Dev> devs_;
  std::vector<std::string> others_;
  std::map<int, Fd> fds_;
  int nextFd_ = 100;
  int mapped_ = 0;
  int ioctlInterrupts_ = 0;
  int pollInterrupts_ = 0;
  int emptyWakes_ = 0;
};

}  // namespace camtest

#endif
