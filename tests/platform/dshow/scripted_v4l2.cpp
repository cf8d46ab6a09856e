/*
 * Answers the capture layer's system calls from tables in memory, so that tests run without a
 * camera. A device record is found by node name and outlives unplugging; a descriptor record holds
 * its own buffers, queue and frame counter. Frames advance only in Poll, which fills the oldest
 * queued buffer; VIDIOC_DQBUF then hands it out and VIDIOC_QBUF gives it back. The expected order
 * is open, set format, request, map and queue buffers, stream on, then poll and dequeue. One mutex
 * guards all state, because a test may change devices while another thread streams.
 */
#include "tests/platform/dshow/scripted_v4l2.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace camtest {

// Reports an error the way a system call does, so that callers can return it in one statement.
static int Fail(int err) {
  errno = err;
  return -1;
}

ScriptedV4l2::ScriptedV4l2() { dshow::SetV4l2Sys(this); }
// The pointer is withdrawn before the members are destroyed. Any thread still streaming must have
// ended by then.
ScriptedV4l2::~ScriptedV4l2() { dshow::SetV4l2Sys(nullptr); }

// The node name is the key: adding a node again replaces its record, which resets the delivered
// count and the last format and makes it present.
void ScriptedV4l2::Add(const ScriptedDevice& device) {
  std::lock_guard<std::mutex> lock(mtx_);
  Dev dev;
  dev.d = device;
  devs_[device.node] = dev;
}

// Such a node is listed but has no device record, so opening it fails with ENOENT.
void ScriptedV4l2::AddOtherNode(const std::string& node) {
  std::lock_guard<std::mutex> lock(mtx_);
  others_.push_back(node);
}

// Only a flag changes. Descriptors stay in the table and still have to be closed, and the counters
// survive for a later Plug. An unknown node is ignored.
void ScriptedV4l2::Unplug(const std::string& node) {
  std::lock_guard<std::mutex> lock(mtx_);
  if (Dev* d = Find(node)) d->present = false;
}

void ScriptedV4l2::Plug(const std::string& node) {
  std::lock_guard<std::mutex> lock(mtx_);
  if (Dev* d = Find(node)) d->present = true;
}

// Sets the count rather than adding to it, and all descriptors draw on the same count.
void ScriptedV4l2::InterruptIoctls(int n) {
  std::lock_guard<std::mutex> lock(mtx_);
  ioctlInterrupts_ = n;
}

void ScriptedV4l2::InterruptPolls(int n) {
  std::lock_guard<std::mutex> lock(mtx_);
  pollInterrupts_ = n;
}

// A count is used up only by a poll on a streaming descriptor that has no frame ready, so it can
// be set before streaming starts.
void ScriptedV4l2::WakeWithoutFrame(int n) {
  std::lock_guard<std::mutex> lock(mtx_);
  emptyWakes_ = n;
}

int ScriptedV4l2::OpenDescriptors() {
  std::lock_guard<std::mutex> lock(mtx_);
  return static_cast<int>(fds_.size());
}

// Counted apart from the descriptor records: closing a descriptor does not lower it, so a buffer
// never unmapped stays visible here.
int ScriptedV4l2::Mapped() {
  std::lock_guard<std::mutex> lock(mtx_);
  return mapped_;
}

// The sum over all descriptors ever opened on the node, including frames flagged as damaged.
uint64_t ScriptedV4l2::Delivered(const std::string& node) {
  std::lock_guard<std::mutex> lock(mtx_);
  Dev* d = Find(node);
  return d != nullptr ? d->delivered : 0;
}

std::string ScriptedV4l2::LastFormat(const std::string& node) {
  std::lock_guard<std::mutex> lock(mtx_);
  Dev* d = Find(node);
  return d != nullptr ? d->lastFormat : "";
}

// Takes no lock itself; the caller must hold mtx_, which is not recursive. The pointer stays valid
// while other nodes are added, since map elements do not move.
ScriptedV4l2::Dev* ScriptedV4l2::Find(const std::string& node) {
  auto it = devs_.find(node);
  return it == devs_.end() ? nullptr : &it->second;
}

std::vector<std::string> ScriptedV4l2::ListNodes() {
  std::lock_guard<std::mutex> lock(mtx_);
  std::vector<std::string> out = others_;
  // Reverse order, so that the layer has to sort the nodes itself.
  for (auto it = devs_.rbegin(); it != devs_.rend(); ++it)
    if (it->second.present) out.push_back(it->first);
  return out;
}

bool ScriptedV4l2::ReadFile(const std::string& path, std::string* out) {
  std::lock_guard<std::mutex> lock(mtx_);
  for (auto& [node, dev] : devs_) {
    // For /dev/video2 the base is /sys/class/video4linux/video2/device/../, to which idVendor or
    // idProduct is appended. The values end in a newline, as sysfs writes them.
    std::string base = "/sys/class/video4linux/" + node.substr(node.rfind('/') + 1) + "/device/../";
    if (!dev.present || dev.d.vid.empty()) continue;
    if (path == base + "idVendor") *out = dev.d.vid + "\n";
    else if (path == base + "idProduct") *out = dev.d.pid + "\n";
    else continue;
    return true;
  }
  return false;
}

int ScriptedV4l2::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mtx_);
  Dev* d = Find(path);
  if (d == nullptr || !d->present) return Fail(ENOENT);
  // Numbers only go up and are never reused, so a call on a closed descriptor gets EBADF instead
  // of reaching a newer one.
  fds_[nextFd_].node = path;
  return nextFd_++;
}

int ScriptedV4l2::Close(int fd) {
  std::lock_guard<std::mutex> lock(mtx_);
  // Works on an unplugged device too. The buffers go with the record, so pointers from Mmap are
  // dead afterwards.
  return fds_.erase(fd) == 1 ? 0 : Fail(EBADF);
}

int ScriptedV4l2::Ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(mtx_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) return Fail(EBADF);
  // Checked after the descriptor, so a bad one uses up no interrupt, and before any state changes,
  // so the caller can repeat the same call.
  if (ioctlInterrupts_ > 0) {
    --ioctlInterrupts_;
    return Fail(EINTR);
  }
  Dev* d = Find(it->second.node);
  if (d == nullptr || !d->present) return Fail(ENODEV);
  switch (request) {
    case VIDIOC_QUERYCAP:
    case VIDIOC_ENUM_FMT:
    case VIDIOC_ENUM_FRAMESIZES:
    case VIDIOC_S_FMT:
      return Query(it->second, *d, request, arg);
    default:
      return Stream(it->second, *d, request, arg);
  }
}

// Answers the requests that describe the device. Only VIDIOC_S_FMT looks at the descriptor, to see
// whether it holds buffers.
int ScriptedV4l2::Query(Fd& f, Dev& dev, unsigned long request, void* arg) {
  if (request == VIDIOC_QUERYCAP) {
    auto* c = static_cast<v4l2_capability*>(arg);
    std::memset(c, 0, sizeof(*c));
    std::memcpy(c->card, dev.d.card.data(), std::min(dev.d.card.size(), sizeof(c->card)));
    // V4L2_CAP_DEVICE_CAPS says that device_caps is filled in, which is the field that describes
    // this one node.
    c->capabilities = dev.d.caps | V4L2_CAP_DEVICE_CAPS;
    c->device_caps = dev.d.caps;
    return 0;
  }
  if (request == VIDIOC_ENUM_FMT) {
    auto* f = static_cast<v4l2_fmtdesc*>(arg);
    // EINVAL for an index past the end is how the caller's enumeration loop learns that it has
    // seen every format.
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= dev.d.formats.size()) return Fail(EINVAL);
    f->pixelformat = dev.d.formats[f->index].fourcc;
    return 0;
  }
  if (request == VIDIOC_ENUM_FRAMESIZES) {
    auto* s = static_cast<v4l2_frmsizeenum*>(arg);
    for (const ScriptedFormat& f : dev.d.formats) {
      // The first entry with the asked pixel format answers alone; a second entry with the same
      // fourcc would never be reached.
      if (f.fourcc != s->pixel_format) continue;
      if (f.stepwise) {
        // A stepwise range is one answer, at index 0: widths 16 to 1920 and heights 16 to 1080, in
        // steps of 16.
        if (s->index != 0) return Fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
        s->stepwise = {16, 1920, 16, 16, 1080, 16};
        return 0;
      }
      if (s->index >= f.sizes.size()) return Fail(EINVAL);
      s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      s->discrete = {f.sizes[s->index].first, f.sizes[s->index].second};
      return 0;
    }
    return Fail(EINVAL);
  }
  auto* fmt = static_cast<v4l2_format*>(arg);  // VIDIOC_S_FMT
  // The size cannot change under allocated buffers. Requesting zero buffers empties the list and
  // lifts this.
  if (!f.buffers.empty()) return Fail(EBUSY);
  // The answer goes back in the caller's structure: asked for 640x480, it says 320x480, and the
  // caller must use what it reads there.
  if (dev.d.adjustSize) fmt->fmt.pix.width /= 2;
  char fourcc[5] = {};
  std::memcpy(fourcc, &fmt->fmt.pix.pixelformat, 4);
  dev.lastFormat = std::string(fourcc) + " " + std::to_string(fmt->fmt.pix.width) + "x" + std::to_string(fmt->fmt.pix.height);
  return 0;
}

// Moves buffers between three states: queued, ready with a frame, or held by the application,
// which is neither of the first two.
int ScriptedV4l2::Stream(Fd& f, Dev& dev, unsigned long request, void* arg) {
  if (request == VIDIOC_REQBUFS) {
    auto* r = static_cast<v4l2_requestbuffers*>(arg);
    if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
    if (f.streaming || std::find(f.mapped.begin(), f.mapped.end(), true) != f.mapped.end()) return Fail(EBUSY);
    size_t biggest = 1;
    // Each buffer takes the largest frame, so the copy in Poll fits: frames of 900 and 1200 bytes
    // give buffers of 1200.
    for (const auto& fr : dev.d.frames) biggest = std::max(biggest, fr.size());
    f.buffers.assign(r->count, std::vector<uint8_t>(biggest));
    f.mapped.assign(r->count, false);
    f.queued.clear();
    f.ready = -1;
    return 0;
  }
  if (request == VIDIOC_STREAMON || request == VIDIOC_STREAMOFF) {
    if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
    if (request == VIDIOC_STREAMON && f.buffers.empty()) return Fail(EINVAL);
    f.streaming = request == VIDIOC_STREAMON;
    // A frame that was ready but not dequeued is lost and not counted as delivered. The frame
    // number is kept, so a restart continues the sequence.
    if (!f.streaming) {  // every buffer goes back to the application
      f.queued.clear();
      f.ready = -1;
    }
    return 0;
  }
  auto* b = static_cast<v4l2_buffer*>(arg);
  if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
  if (request == VIDIOC_QUERYBUF) {
    if (b->index >= f.buffers.size()) return Fail(EINVAL);
    b->length = static_cast<uint32_t>(f.buffers[b->index].size());
    // The offset is only a token that Mmap divides back into an index: buffer 3 gets 0x300000.
    b->m.offset = b->index * 0x100000u;
    return 0;
  }
  if (request == VIDIOC_QBUF) {
    int index = static_cast<int>(b->index);
    // A buffer that is waiting or holds a frame not yet dequeued belongs to the driver and cannot
    // be queued again.
    if (b->index >= f.buffers.size() || index == f.ready ||
        std::find(f.queued.begin(), f.queued.end(), index) != f.queued.end())
      return Fail(EINVAL);
    f.queued.push_back(index);
    return 0;
  }
  if (request == VIDIOC_DQBUF) {
    if (!f.streaming) return Fail(EINVAL);
    // Never blocks: with no frame made ready by Poll the answer is EAGAIN.
    if (f.ready < 0) return Fail(EAGAIN);
    b->index = static_cast<uint32_t>(f.ready);
    b->bytesused = f.readyBytes;
    b->flags = f.readyFlags;
    f.ready = -1;
    ++dev.delivered;
    return 0;
  }
  return Fail(ENOTTY);
}

void* ScriptedV4l2::Mmap(size_t length, int fd, int64_t offset) {
  std::lock_guard<std::mutex> lock(mtx_);
  auto it = fds_.find(fd);
  size_t index = static_cast<size_t>(offset / 0x100000);
  // The length must be exactly the one that VIDIOC_QUERYBUF reported. Failure is a null pointer
  // with errno set, not MAP_FAILED.
  if (it == fds_.end() || index >= it->second.buffers.size() || it->second.buffers[index].size() != length) {
    errno = EINVAL;
    return nullptr;
  }
  ++mapped_;
  it->second.mapped[index] = true;
  return it->second.buffers[index].data();
}

int ScriptedV4l2::Munmap(void* addr, size_t length) {
  std::lock_guard<std::mutex> lock(mtx_);
  // A mapping outlives the descriptor, as in the kernel; here its memory stays with the
  // descriptor's record, which is dropped by close, so unmapping after close is not supported.
  for (auto& [fd, f] : fds_) {
    // Unmapping names no descriptor, so the buffer is searched for by address and length. The
    // mapped flag makes a second unmap fail.
    for (size_t i = 0; i < f.buffers.size(); ++i) {
      if (f.mapped[i] && f.buffers[i].data() == addr && f.buffers[i].size() == length) {
        f.mapped[i] = false;
        --mapped_;
        return 0;
      }
    }
  }
  errno = EINVAL;
  return -1;
}

int ScriptedV4l2::Poll(int fd, int timeoutMs) {
  // A frame every 5 ms at most, so that a streaming test does not spin.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Taken after the sleep, so that other threads can unplug the device or set interrupts
  // meanwhile.
  std::lock_guard<std::mutex> lock(mtx_);
  auto it = fds_.find(fd);
  if (it == fds_.end()) return Fail(EBADF);
  if (pollInterrupts_ > 0) {
    --pollInterrupts_;
    return Fail(EINTR);
  }
  Fd& f = it->second;
  Dev* d = Find(f.node);
  if (d == nullptr || !d->present) return Fail(ENODEV);
  if (!f.streaming) return Fail(ENODEV);  // the kernel answers POLLERR
  if (emptyWakes_ > 0 && f.ready < 0) {
    --emptyWakes_;
    return 1;
  }
  // At most one frame is ready at a time. Polling again before the dequeue reports the same frame,
  // and with nothing queued no frame number is used up.
  if (f.ready < 0 && !f.queued.empty() && !d->d.frames.empty()) {
    uint64_t n = f.next++;
    f.ready = f.queued.front();
    f.queued.erase(f.queued.begin());
    const std::vector<uint8_t>& frame = d->d.frames[n % d->d.frames.size()];
    std::memcpy(f.buffers[static_cast<size_t>(f.ready)].data(), frame.data(), frame.size());
    f.readyBytes = static_cast<uint32_t>(frame.size());
    // Compared with the running number, not the position in the list: with three frames, number 4
    // shows frame 1 again, and damaged {4} marks that one delivery only. The data is still copied
    // in full.
    bool bDamaged = std::find(d->d.damaged.begin(), d->d.damaged.end(), n) != d->d.damaged.end();
    f.readyFlags = bDamaged ? V4L2_BUF_FLAG_ERROR : 0;
  }
  (void)timeoutMs;
  // Zero means a timeout, returned after the short sleep whatever timeout was asked for.
  return f.ready >= 0 ? 1 : 0;
}

}  // namespace camtest
