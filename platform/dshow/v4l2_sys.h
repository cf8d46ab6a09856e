// The system calls of the V4L2 backend, behind one seam so that tests can drive the backend
// with a scripted device. Every call reports failures as the system does: -1 (or nullptr) with
// errno set.
#ifndef PLATFORM_DSHOW_V4L2_SYS_H
#define PLATFORM_DSHOW_V4L2_SYS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dshow {

class V4l2Sys {
 public:
  virtual ~V4l2Sys() = default;
  // Paths of the video device nodes present now ("/dev/video0", ...), in any order.
  virtual std::vector<std::string> ListNodes() = 0;
  // The contents of a small file (sysfs attributes); false when it cannot be read.
  virtual bool ReadFile(const std::string& _strPath, std::string* _pstrOut) = 0;
  // open(2) for reading and writing, non-blocking.
  virtual int Open(const std::string& _strPath) = 0;
  virtual int Close(int _s32Fd) = 0;
  virtual int Ioctl(int _s32Fd, unsigned long _u64Request, void* _pArg) = 0;
  // mmap(2) of a capture buffer, shared, for reading and writing; nullptr on failure.
  virtual void* Mmap(size_t _u64Length, int _s32Fd, int64_t _s64Offset) = 0;
  virtual int Munmap(void* _pAddr, size_t _u64Length) = 0;
  // Waits for the node to be readable: 1 readable, 0 timed out, -1 with errno (ENODEV when
  // the device reports an error or hang-up, as an unplugged camera does).
  virtual int Poll(int _s32Fd, int _s32TimeoutMs) = 0;
};

// The calls in use: the real system's unless a test installed its own.
V4l2Sys& CurrentV4l2Sys();
// Installs a test's calls (not owned); nullptr restores the real system's.
void SetV4l2Sys(V4l2Sys* _pSys);

}  // namespace dshow

#endif
