// The notification-area (tray) icon: the application icon with a tip, a balloon shown when it
// is added, and its mouse events reported as the window messages they stand for.
//
// The balloon becomes a desktop notification where the desktop offers one (a notification
// service on the session bus); elsewhere it is left out. A desktop without a tray host has no
// place for the icon: Available() is false, and Add then fails.
//
// Thread safety: user-interface thread only.
#ifndef PLATFORM_UI_UI_TRAY_H
#define PLATFORM_UI_UI_TRAY_H

#include <functional>
#include <memory>
#include <string>

namespace ui {

// Mouse messages that the icon reports.
constexpr unsigned WM_MOUSEMOVE = 0x0200;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned WM_RBUTTONDOWN = 0x0204;
constexpr unsigned WM_RBUTTONUP = 0x0205;

class TrayIcon {
 public:
  // notify(icon id, mouse message) runs for each mouse event on the icon.
  TrayIcon(unsigned iconId, std::function<void(unsigned iconId, unsigned mouse)> notify);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Whether the desktop has a tray host now.
  static bool Available();
  // Adds the icon (icon 128) with its tip, then shows the balloon (empty text: none) for
  // timeoutMs. Returns false when the icon could not be added.
  bool Add(const std::string& tip, const std::string& balloon, const std::string& balloonTitle,
           unsigned timeoutMs);
  void Remove();
  bool Shown() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui

#endif
