// The real system calls behind the V4L2 seam.
#include "platform/dshow/v4l2_sys.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace dshow {
namespace {

class RealV4l2Sys final : public V4l2Sys {
 public:
  std::vector<std::string> ListNodes() override {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev", ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind("video", 0) == 0) out.push_back(e.path().string());
    }
    return out;
  }
  bool ReadFile(const std::string& _strPath, std::string* _pstrOut) override {
    std::ifstream in(_strPath);
    if (!in) return false;
    _pstrOut->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }
  int Open(const std::string& _strPath) override { return ::open(_strPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC); }
  int Close(int _s32Fd) override { return ::close(_s32Fd); }
  int Ioctl(int _s32Fd, unsigned long _u64Request, void* _pArg) override { return ::ioctl(_s32Fd, _u64Request, _pArg); }
  void* Mmap(size_t _u64Length, int _s32Fd, int64_t _s64Offset) override {
    void* p = ::mmap(nullptr, _u64Length, PROT_READ | PROT_WRITE, MAP_SHARED, _s32Fd, static_cast<off_t>(_s64Offset));
    return p == MAP_FAILED ? nullptr : p;
  }
  int Munmap(void* _pAddr, size_t _u64Length) override { return ::munmap(_pAddr, _u64Length); }
  int Poll(int _s32Fd, int _s32TimeoutMs) override {
    struct pollfd stPoll = {_s32Fd, POLLIN, 0};
    int n = ::poll(&stPoll, 1, _s32TimeoutMs);
    if (n <= 0) return n;
    if (stPoll.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      errno = ENODEV;
      return -1;
    }
    return 1;
  }
};

RealV4l2Sys s_stReal;
std::atomic<V4l2Sys*> s_pSys{nullptr};

}  // namespace

V4l2Sys& CurrentV4l2Sys() {
  V4l2Sys* p = s_pSys.load();
  return p != nullptr ? *p : s_stReal;
}

void SetV4l2Sys(V4l2Sys* _pSys) { s_pSys.store(_pSys); }

}  // namespace dshow
