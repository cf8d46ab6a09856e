// CF_TEXT on the X11 CLIPBOARD selection. A thread of this layer, with a connection and a window
// of its own, takes the selection when the clipboard is closed with new text and answers every
// request for it until another client takes the selection over.
//
// CF_TEXT is UTF-8 here. A text that is UTF-8 is offered as UTF8_STRING and its aliases; one that
// is not (a code carrying other bytes) is offered only as STRING, whose receivers take each byte
// as one character, so that every byte arrives and no toolkit meets a UTF8_STRING it must refuse
// or mangle. A text led by the FNC1 byte 0x81 of a GS1-128 element string loses that byte: it
// names the symbology and is not part of the code.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/input/input.h"
#include "tqv/tqv_utf8.h"

namespace {

bool IsUtf8(const std::string& text) {
  return TQV_UTF8_IsValid(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

struct MemBlock {
  size_t size;
  unsigned char data[1];
};

class SelectionServer {
 public:
  // Connects and starts the thread once; false while no display can be reached.
  bool Ready() {
    std::lock_guard<std::mutex> lock(mu_);
    if (dpy_ != nullptr) return true;
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return false;
    if (pipe(wake_) != 0) {
      XCloseDisplay(dpy);
      return false;
    }
    dpy_ = dpy;
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, win_, PropertyChangeMask);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    text_ = XInternAtom(dpy_, "TEXT", False);
    plain_ = XInternAtom(dpy_, "text/plain", False);
    plain_utf8_ = XInternAtom(dpy_, "text/plain;charset=utf-8", False);
    stamp_prop_ = XInternAtom(dpy_, "VONDREL_TIMESTAMP", False);
    XFlush(dpy_);
    std::thread([this] { Run(); }).detach();
    return true;
  }

  // Publishes text: returns once the thread owns the selection (true) or has failed.
  bool Publish(std::string text) {
    std::unique_lock<std::mutex> lock(mu_);
    if (dpy_ == nullptr) return false;
    uint64_t id = ++request_id_;
    pending_text_ = std::move(text);
    char c = 1;
    if (write(wake_[1], &c, 1) != 1) return false;
    cv_.wait(lock, [&] { return done_id_ >= id; });
    return done_ok_;
  }

 private:
  void Run() {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      std::unique_lock<std::mutex> lock(mu_);
      while (XPending(dpy_)) HandleEvent();
      lock.unlock();
      if (poll(fds, 2, -1) < 0) continue;
      lock.lock();
      if (fds[1].revents & POLLIN) {
        char buf[16];
        if (read(wake_[0], buf, sizeof(buf)) > 0) TakeSelection();
      }
      while (XPending(dpy_)) HandleEvent();
    }
  }

  // A server time stamp for the ownership: a zero-length property change, then its notify.
  Time ServerTime() {
    XChangeProperty(dpy_, win_, stamp_prop_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    for (;;) {
      XEvent ev;
      XWindowEvent(dpy_, win_, PropertyChangeMask, &ev);
      if (ev.xproperty.atom == stamp_prop_) return ev.xproperty.time;
    }
  }

  void TakeSelection() {  // mu_ held
    text_served_ = pending_text_;
    text_served_.erase(0, TQV_UTF8_Fnc1LeadToDrop(reinterpret_cast<const uint8_t*>(text_served_.data()),
                                                   static_cast<uint32_t>(text_served_.size())));
    utf8_served_ = IsUtf8(text_served_);
    XSetSelectionOwner(dpy_, clipboard_, win_, ServerTime());
    owned_ = XGetSelectionOwner(dpy_, clipboard_) == win_;
    done_ok_ = owned_;
    done_id_ = request_id_;
    cv_.notify_all();
  }

  void HandleEvent() {  // mu_ held
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (ev.type == SelectionClear && ev.xselectionclear.selection == clipboard_) {
      owned_ = false;  // another program has the clipboard now
      text_served_.clear();
    } else if (ev.type == SelectionRequest) {
      Answer(ev.xselectionrequest);
    }
  }

  void Answer(const XSelectionRequestEvent& req) {  // mu_ held
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    Atom property = req.property != None ? req.property : req.target;  // obsolete clients
    const long max_bytes = XMaxRequestSize(dpy_) * 4 - 64;
    if (owned_ && req.selection == clipboard_) {
      const bool as_utf8 = utf8_served_ && (req.target == utf8_ || req.target == text_ ||
                                            req.target == plain_ || req.target == plain_utf8_);
      const bool as_string = req.target == XA_STRING || (!utf8_served_ && req.target == text_);
      if (req.target == targets_) {
        Atom list[] = {targets_, utf8_, XA_STRING, text_, plain_, plain_utf8_};
        Atom bytes_only[] = {targets_, XA_STRING, text_};
        XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(utf8_served_ ? list : bytes_only), utf8_served_ ? 6 : 3);
        reply.property = property;
      } else if ((as_utf8 || as_string) && static_cast<long>(text_served_.size()) <= max_bytes) {
        Atom type = as_string ? XA_STRING : utf8_;
        XChangeProperty(dpy_, req.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_served_.data()),
                        static_cast<int>(text_served_.size()));
        reply.property = property;
      }
    }
    XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
  }

  std::mutex mu_;  // guards everything below and every use of dpy_ after Ready
  std::condition_variable cv_;
  Display* dpy_ = nullptr;
  Window win_ = 0;
  int wake_[2] = {-1, -1};
  Atom clipboard_ = 0, targets_ = 0, utf8_ = 0, text_ = 0, plain_ = 0, plain_utf8_ = 0;
  Atom stamp_prop_ = 0;
  std::string pending_text_;
  std::string text_served_;
  bool utf8_served_ = true;  // text_served_ is UTF-8
  bool owned_ = false;
  uint64_t request_id_ = 0;
  uint64_t done_id_ = 0;
  bool done_ok_ = false;
};

// Lives until the process exits (its thread never ends).
SelectionServer& Server() {
  static SelectionServer* server = new SelectionServer();
  return *server;
}

// The Windows clipboard's open/empty/set state, for the thread that has it open.
std::mutex g_clip_mu;
bool g_open = false;
std::thread::id g_opener;
bool g_has_text = false;
std::string g_text;

bool OpenedByMe() { return g_open && g_opener == std::this_thread::get_id(); }

}  // namespace

extern "C" HGLOBAL GlobalAlloc(UINT _u32Flags, size_t _szBytes) {
  (void)_u32Flags;
  if (_szBytes > SIZE_MAX - sizeof(MemBlock)) return nullptr;
  auto* block = static_cast<MemBlock*>(calloc(1, sizeof(MemBlock) + _szBytes));
  if (block == nullptr) return nullptr;
  block->size = _szBytes;
  return block;
}

extern "C" void* GlobalLock(HGLOBAL _hndMem) {
  return _hndMem == nullptr ? nullptr : static_cast<MemBlock*>(_hndMem)->data;
}

extern "C" BOOL GlobalUnlock(HGLOBAL _hndMem) {
  (void)_hndMem;
  return FALSE;  // as on Windows: no lock count is left
}

extern "C" HGLOBAL GlobalFree(HGLOBAL _hndMem) {
  free(_hndMem);
  return nullptr;
}

extern "C" BOOL OpenClipboard(HWND _hndWindow) {
  (void)_hndWindow;
  if (!Server().Ready()) return FALSE;
  std::lock_guard<std::mutex> lock(g_clip_mu);
  if (g_open) return FALSE;
  g_open = true;
  g_opener = std::this_thread::get_id();
  g_has_text = false;
  return TRUE;
}

extern "C" BOOL EmptyClipboard(void) {
  std::lock_guard<std::mutex> lock(g_clip_mu);
  if (!OpenedByMe()) return FALSE;
  g_has_text = false;
  g_text.clear();
  return TRUE;
}

extern "C" HGLOBAL SetClipboardData(UINT _u32Format, HGLOBAL _hndMem) {
  std::lock_guard<std::mutex> lock(g_clip_mu);
  if (!OpenedByMe() || _u32Format != CF_TEXT || _hndMem == nullptr) return nullptr;
  auto* block = static_cast<MemBlock*>(_hndMem);
  g_text.assign(reinterpret_cast<const char*>(block->data), strnlen(reinterpret_cast<const char*>(block->data), block->size));
  g_has_text = true;
  free(block);  // the clipboard owns the block now; its text is kept as a copy
  return _hndMem;
}

extern "C" BOOL CloseClipboard(void) {
  std::string text;
  bool publish;
  {
    std::lock_guard<std::mutex> lock(g_clip_mu);
    if (!OpenedByMe()) return FALSE;
    publish = g_has_text;
    text = std::move(g_text);
    g_text.clear();
    g_has_text = false;
  }
  bool ok = !publish || Server().Publish(std::move(text));
  std::lock_guard<std::mutex> lock(g_clip_mu);
  g_open = false;
  return ok ? TRUE : FALSE;
}
