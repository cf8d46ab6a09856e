#include "platform/ui/ui_thread.h"

#include <wx/app.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ui {
namespace {

std::atomic<bool> g_bUiThreadSet{false};
std::thread::id g_uiThreadId;  // written once before g_bUiThreadSet becomes true

}  // namespace

void SetUiThread() {
  g_uiThreadId = std::this_thread::get_id();
  g_bUiThreadSet.store(true, std::memory_order_release);
}

bool OnUiThread() {
  return g_bUiThreadSet.load(std::memory_order_acquire) &&
         g_uiThreadId == std::this_thread::get_id();
}

void RunOnUiThread(const std::function<void()>& fn) {
  if (!g_bUiThreadSet.load(std::memory_order_acquire) || OnUiThread() || wxTheApp == nullptr) {
    fn();
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  // The queued call refers to the caller's frame, which stays alive until done is set.
  wxTheApp->CallAfter([&] {
    fn();
    std::lock_guard<std::mutex> lock(mu);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(mu);
  cv.wait(lock, [&] { return done; });
}

}  // namespace ui
