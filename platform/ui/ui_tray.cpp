/*
 * Shows the application icon in the notification area through a wxTaskBarIcon and passes its mouse
 * events on as numeric window messages. The constructor binds the events, but nothing is visible
 * until Add succeeds; Remove takes the icon away, and the destructor calls it too.
 */
#include "platform/ui/ui_tray.h"

#include <unistd.h>
#include <wx/bmpbndl.h>
#include <wx/notifmsg.h>
#include <wx/taskbar.h>

#include <cstdlib>
#include <string>

#include "platform/ui/ui_wx.h"

namespace ui {
namespace {

// Whether a session bus exists, on which a notification service could answer.
bool HasSessionBus() {
  // This tests only for a sign of a bus, either the variable or a socket file: "/run/user/1000"
  // leads to "/run/user/1000/bus". It does not connect or ask for a notification service.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime != nullptr && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

}  // namespace

struct TrayIcon::Impl : public wxTaskBarIcon {
  unsigned iconId = 0;
  std::function<void(unsigned, unsigned)> notify;

  void Report(unsigned mouse) {
    if (notify) notify(iconId, mouse);
  }
};

TrayIcon::TrayIcon(unsigned iconId, std::function<void(unsigned, unsigned)> notify)
    : impl_(std::make_unique<Impl>()) {
  impl_->iconId = iconId;
  impl_->notify = std::move(notify);
  // The handlers hold a plain pointer to the object that sends them the events, so it is alive
  // whenever one runs.
  Impl* m = impl_.get();
  m->Bind(wxEVT_TASKBAR_LEFT_DOWN, [m](wxTaskBarIconEvent&) { m->Report(WM_LBUTTONDOWN); });
  m->Bind(wxEVT_TASKBAR_LEFT_UP, [m](wxTaskBarIconEvent&) { m->Report(WM_LBUTTONUP); });
  m->Bind(wxEVT_TASKBAR_LEFT_DCLICK, [m](wxTaskBarIconEvent&) { m->Report(WM_LBUTTONDBLCLK); });
  m->Bind(wxEVT_TASKBAR_RIGHT_DOWN, [m](wxTaskBarIconEvent&) { m->Report(WM_RBUTTONDOWN); });
  m->Bind(wxEVT_TASKBAR_RIGHT_UP, [m](wxTaskBarIconEvent&) { m->Report(WM_RBUTTONUP); });
  m->Bind(wxEVT_TASKBAR_MOVE, [m](wxTaskBarIconEvent&) { m->Report(WM_MOUSEMOVE); });
}

TrayIcon::~TrayIcon() { Remove(); }

bool TrayIcon::Available() { return wxTaskBarIcon::IsAvailable(); }

bool TrayIcon::Add(const std::string& tip, const std::string& balloon, const std::string& balloonTitle,
                   unsigned timeoutMs) {
  // If the icon fails, no balloon is shown. A balloon left out for want of a bus still counts as
  // success.
  if (!impl_->SetIcon(wxBitmapBundle::FromIconBundle(AppIconBundle()), ToWx(tip))) return false;
  if (!balloon.empty() && HasSessionBus()) {
    // A notification needs a title: an empty one gives its place to the text.
    wxNotificationMessage note(ToWx(balloonTitle.empty() ? balloon : balloonTitle),
                               ToWx(balloonTitle.empty() ? std::string() : balloon));
    note.SetFlags(wxICON_INFORMATION);
    // Rounds up to whole seconds, so a short time does not become 0: 1500 ms gives 2 and 1 ms
    // gives 1.
    note.Show((int)((timeoutMs + 999) / 1000));
  }
  return true;
}

void TrayIcon::Remove() {
  // The test allows repeated calls, such as an explicit Remove followed by the destructor's.
  if (impl_->IsIconInstalled()) impl_->RemoveIcon();
}

bool TrayIcon::Shown() const { return impl_->IsIconInstalled(); }

}  // namespace ui
