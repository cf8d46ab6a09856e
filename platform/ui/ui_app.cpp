#include "platform/ui/ui_app.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/ui_thread.h"
#include "platform/ui/ui_wx.h"

namespace ui {
namespace {

class UiApp : public wxApp {
 public:
  // The program reads its own command line; the toolkit's parser would refuse what it does not know.
  bool OnInit() override { return true; }
};

// Toolkit assertions go to standard error instead of a modal box that would stop the program.
void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  std::fprintf(stderr, "wx: %s:%d %s: %s %s\n", FromWx(file).c_str(), line, FromWx(func).c_str(),
               FromWx(cond).c_str(), FromWx(msg).c_str());
}

// The window backend: each call is carried out on the user-interface thread, the caller waiting.
class WxBackend : public Backend {
 public:
  void SetText(Window w, int id, const std::string& text) override {
    OnWindow(w, [&](Dialog& d) { d.SetText(id, text); });
  }
  std::string GetText(Window w, int id) override {
    std::string text;
    OnWindow(w, [&](Dialog& d) { text = d.GetText(id); });
    return text;
  }
  void SetCheck(Window w, int id, bool checked) override {
    OnWindow(w, [&](Dialog& d) { d.SetCheck(id, checked); });
  }
  bool GetCheck(Window w, int id) override {
    bool checked = false;
    OnWindow(w, [&](Dialog& d) { checked = d.GetCheck(id); });
    return checked;
  }
  void SetComboSel(Window w, int id, int sel) override {
    OnWindow(w, [&](Dialog& d) { d.SetComboSel(id, sel); });
  }
  int GetComboSel(Window w, int id) override {
    int sel = -1;
    OnWindow(w, [&](Dialog& d) { sel = d.GetComboSel(id); });
    return sel;
  }
  void ResetCombo(Window w, int id) override {
    OnWindow(w, [&](Dialog& d) { d.ResetCombo(id); });
  }
  void AddComboItem(Window w, int id, const std::string& text) override {
    OnWindow(w, [&](Dialog& d) { d.AddComboItem(id, text); });
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    bool okCancel = (type & 0xF) == MB_OKCANCEL;
    int reply = IDOK;
    RunOnUiThread([&] {
      wxMessageDialog box(nullptr, ToWx(CrLfToLf(text)), ToWx(caption), okCancel ? wxOK | wxCANCEL : wxOK);
      // The program's texts name the buttons "确定" and "取消".
      if (okCancel) {
        box.SetOKCancelLabels(ToWx("确定"), ToWx("取消"));
      } else {
        box.SetOKLabel(ToWx("确定"));
      }
      int answer = box.ShowModal();
      reply = okCancel && answer == wxID_CANCEL ? IDCANCEL : IDOK;
    });
    return reply;
  }

 private:
  template <typename Fn>
  void OnWindow(Window w, Fn&& fn) {
    RunOnUiThread([&] {
      if (Dialog* d = RegisteredWindow(w)) fn(*d);
    });
  }
};

bool g_bRunning = false;

const char* ProgramName(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return "program";
  const char* slash = std::strrchr(argv[0], '/');
  return slash != nullptr ? slash + 1 : argv[0];
}

}  // namespace

bool InitApplication(int argc, char** argv) {
  // GTK's X11 backend also on a Wayland desktop (through XWayland).
  setenv("GDK_BACKEND", "x11", 1);
  const char* szDisplay = std::getenv("DISPLAY");
  Display* pDisplay = XOpenDisplay(nullptr);
  if (pDisplay == nullptr) {
    if (szDisplay == nullptr || *szDisplay == '\0') {
      std::fprintf(stderr, "%s: cannot open the window: no X display is set (DISPLAY is empty)\n",
                   ProgramName(argc, argv));
    } else {
      std::fprintf(stderr, "%s: cannot open the window: the X display \"%s\" cannot be reached\n",
                   ProgramName(argc, argv), szDisplay);
    }
    return false;
  }
  XCloseDisplay(pDisplay);

  wxApp::SetInstance(new UiApp);
  static int s_argc;  // the toolkit keeps argc and argv for the life of the process
  s_argc = argc;
  if (!wxEntryStart(s_argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "%s: cannot open the window: the toolkit does not start\n", ProgramName(argc, argv));
    return false;
  }
  wxSetAssertHandler(AssertToStderr);
  delete wxLog::SetActiveTarget(new wxLogStderr);
  SetUiThread();
  static WxBackend* backend = new WxBackend;  // lives as long as the worker threads may
  SetBackend(backend);
  g_bRunning = true;
  return true;
}

bool ApplicationRunning() { return g_bRunning; }

Rect GetWorkArea() {
  wxRect r = wxDisplay().GetClientArea();
  return {r.x, r.y, r.width, r.height};
}

void UseCompactControls() {
  static const char kCss[] =
      "combobox button, button.combo, button { min-height: 0; padding-top: 1px; padding-bottom: 1px; }\n"
      "entry { min-height: 0; padding-top: 1px; padding-bottom: 1px; }\n";
  // GTK's own calls, from the toolkit that wxWidgets has loaded; with another toolkit nothing
  // changes.
  using NewFn = void* (*)();
  using LoadFn = int (*)(void*, const char*, long, void**);
  using ScreenFn = void* (*)();
  using AddFn = void (*)(void*, void*, unsigned);
  using UnrefFn = void (*)(void*);
  auto fnNew = reinterpret_cast<NewFn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
  auto fnLoad = reinterpret_cast<LoadFn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
  auto fnScreen = reinterpret_cast<ScreenFn>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
  auto fnAdd = reinterpret_cast<AddFn>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
  auto fnUnref = reinterpret_cast<UnrefFn>(dlsym(RTLD_DEFAULT, "g_object_unref"));
  if (fnNew == nullptr || fnLoad == nullptr || fnScreen == nullptr || fnAdd == nullptr || fnUnref == nullptr) return;
  void* pScreen = fnScreen();
  if (pScreen == nullptr) return;
  void* pProvider = fnNew();
  fnLoad(pProvider, kCss, -1, nullptr);
  const unsigned kPriorityApplication = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION
  fnAdd(pScreen, pProvider, kPriorityApplication);
  fnUnref(pProvider);
}

}  // namespace ui
