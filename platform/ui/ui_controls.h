// The user-interface layer as the scan pipeline and start-up see it: texts, check boxes and
// combo boxes of the program's windows addressed by window and control id, and message boxes.
//
// The window backend (platform/ui/ui_app.h) installs itself when the program opens its display:
// controls then belong to the windows registered for them (platform/ui/ui_dialog.h) and message
// boxes are real. Until then, and in tests that open no display, a recording stand-in keeps
// every value set, prints each message box's text to standard output and answers it with the
// reply set by SetMessageBoxReply (IDOK by default).
//
// Thread safety: every function may be called from any thread.
#ifndef PLATFORM_UI_UI_CONTROLS_H
#define PLATFORM_UI_UI_CONTROLS_H

#include <string>
#include <vector>

namespace ui {

enum class Window {
  kMain,      // CVondrelDlg, dialog 102
  kCount,     // CFlyDlg1, the floating count window
  kPreview,   // CFlyDlg2, the floating preview window
  kSetting,   // the settings tool's dialog
};

// Message box buttons and replies, with their Windows values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void SetText(Window w, int id, const std::string& text) = 0;
  virtual std::string GetText(Window w, int id) = 0;
  virtual void SetCheck(Window w, int id, bool checked) = 0;
  virtual bool GetCheck(Window w, int id) = 0;
  // sel -1: no selection.
  virtual void SetComboSel(Window w, int id, int sel) = 0;
  virtual int GetComboSel(Window w, int id) = 0;
  // Empties a drop-down list, or adds an item at its end.
  virtual void ResetCombo(Window, int) {}
  virtual void AddComboItem(Window, int, const std::string&) {}
  // Blocks until the user answers; returns IDOK or IDCANCEL.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
};

// Installs a backend (not owned; nullptr restores the recording stand-in).
void SetBackend(Backend* backend);

void SetText(Window w, int id, const std::string& text);
std::string GetText(Window w, int id);
void SetCheck(Window w, int id, bool checked);
bool GetCheck(Window w, int id);
void SetComboSel(Window w, int id, int sel);
int GetComboSel(Window w, int id);
void ResetCombo(Window w, int id);
void AddComboItem(Window w, int id, const std::string& text);
int MessageBox(const std::string& text, const std::string& caption, unsigned type);

// The application's default message-box caption: the executable's file name without extension.
std::string DefaultCaption();

// --- recording stand-in, for tests ------------------------------------------------------------
struct MessageBoxRecord {
  std::string text;
  std::string caption;
  unsigned type;
};
// Message boxes shown through the stand-in so far, oldest first.
std::vector<MessageBoxRecord> RecordedMessageBoxes();
// Texts set on one control through the stand-in, oldest first.
std::vector<std::string> RecordedTexts(Window w, int id);
// Items of a drop-down list through the stand-in, in order.
std::vector<std::string> RecordedComboItems(Window w, int id);
// Forgets every recorded value and reply.
void ResetRecording();
// The reply that the stand-in gives to the next message boxes.
void SetMessageBoxReply(int reply);

}  // namespace ui

#endif
