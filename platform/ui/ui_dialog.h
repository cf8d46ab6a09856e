// A program window built from a dialog template (platform/ui/ui_template.h): its controls are
// found by id, its handlers are registered by control id (clicks, check box clicks, list
// changes), by timer id, and for the close box, resizes and keys. A second program's dialog is
// one more template plus its handlers.
//
// Every window is a top-level window of the desktop; its controls sit on one panel in the
// dialog's face colour. Dialog units become pixels through the template's font, as dialogs do.
// DoModal shows the window and runs the event loop until EndModal; other windows of the program
// stay usable meanwhile.
//
// A program's start, in outline:
//   if (!ui::InitApplication(argc, argv)) return 1;      // no display: one line, exit code 1
//   ui::Dialog dlg(kMyDialogTemplate);                    // built hidden
//   ui::RegisterWindow(ui::Window::kSetting, &dlg);       // ui::SetText & co. reach it
//   dlg.SetAppIcon();
//   dlg.OnCommand(1001, [&] { ... });                    // handlers by control id
//   ... set-up that may call ui::MessageBox ...
//   dlg.DoModal();
//
// Thread safety: user-interface thread only. Other threads reach a registered window's controls
// through the functions of platform/ui/ui_controls.h, which carry the call over.
#ifndef PLATFORM_UI_UI_DIALOG_H
#define PLATFORM_UI_UI_DIALOG_H

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_template.h"

class wxWindow;

namespace ui {

// A rectangle in pixels: left, top, width, height.
struct Rect {
  int x = 0, y = 0, cx = 0, cy = 0;
  int Right() const { return x + cx; }
  int Bottom() const { return y + cy; }
  bool operator==(const Rect&) const = default;
};

// Keys that a key filter sees (their Windows virtual-key values).
constexpr int VK_RETURN = 0x0D;
constexpr int VK_ESCAPE = 0x1B;

class Dialog {
 public:
  // Builds the window and every control of the template, hidden. Needs InitApplication
  // (platform/ui/ui_app.h). The window lives until the Dialog is destroyed.
  explicit Dialog(const DialogTemplate& tmpl);
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // --- handlers (each replaces the one before) -------------------------------------------------
  // A click on button or check box id, or a change of list id's selection by the user.
  void OnCommand(int id, std::function<void()> fn);
  void OnTimer(std::function<void(int id)> fn);
  // The close box. Without a handler the close ends the modal run with IDCANCEL.
  void OnClose(std::function<void()> fn);
  // After the client area changed size (client width and height in pixels).
  void OnSize(std::function<void(int cx, int cy)> fn);
  // Sees every key press in the window before its controls do; returns true to swallow it.
  // Without a filter Enter ends the modal run with IDOK and Escape with IDCANCEL.
  void SetKeyFilter(std::function<bool(int vk)> fn);

  // --- the window --------------------------------------------------------------------------------
  // Shows the window and runs the event loop until EndModal; returns EndModal's code.
  int DoModal();
  void EndModal(int code);
  void Show(bool show);
  bool IsShown() const;
  void Maximize();
  bool IsMaximized() const;
  // Back from maximised or iconified to the window's normal size.
  void Restore();
  void Iconize();
  bool IsIconized() const;
  // Keeps the window above the others (or no longer).
  void SetTopMost(bool topmost);
  void SetTitle(const std::string& title);
  std::string GetTitle() const;
  // The application icon (icon 128) in every size the desktop asks for.
  void SetAppIcon();
  // Window rectangle on the screen, frame included where the desktop says how large it is.
  Rect GetWindowRect() const;
  void MoveWindow(int x, int y);
  // Smallest window size the user can drag it to, frame included.
  void SetMinWindowSize(int cx, int cy);
  // Client rectangle: origin 0,0 and the client size.
  Rect GetClientRect() const;
  // Invalidates the whole window with erasing and paints it at once.
  void Redraw();

  // --- controls ------------------------------------------------------------------------------------
  // The control's place in the template, in client pixels (zero for an unknown id).
  Rect TemplateRect(int id) const;
  // The control's rectangle now, in client pixels.
  Rect GetControlRect(int id) const;
  void MoveControl(int id, const Rect& r, bool repaint);
  void ShowControl(int id, bool show);
  // The parent window of the controls, for an owner's own control.
  wxWindow* Panel() const;
  // Puts an owner's control in place of a template control (usually a kFrame) of the same id:
  // the template's one goes, the owner's is found by id from then on. Not owned (the panel,
  // its parent, destroys it).
  void AttachControl(int id, wxWindow* control);
  wxWindow* Control(int id) const;
  void SetControlFont(int id, const FontSpec& font);
  void SetControlColour(int id, unsigned char r, unsigned char g, unsigned char b);

  // Texts: labels, buttons, edits, the window itself with id 0. Texts keep their "\r\n".
  void SetText(int id, const std::string& text);
  std::string GetText(int id) const;
  void SetCheck(int id, bool checked);
  bool GetCheck(int id) const;
  // sel -1: no selection.
  void SetComboSel(int id, int sel);
  int GetComboSel(int id) const;
  void ResetCombo(int id);
  void AddComboItem(int id, const std::string& text);

  // --- timers ----------------------------------------------------------------------------------
  // Fires the timer handler with id every ms milliseconds until KillTimer(id).
  void SetTimer(int id, unsigned ms);
  void KillTimer(int id);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Controls of window w are those of d from now on (nullptr: none). User-interface thread.
void RegisterWindow(Window w, Dialog* d);
// The dialog registered for w, or nullptr. User-interface thread.
Dialog* RegisteredWindow(Window w);

}  // namespace ui

#endif
