/*
 * Builds a top-level frame with one panel from a template, turns wx events into calls of the
 * handlers stored in Impl, and keeps a registry that maps each Window value to its Dialog. Every
 * control with a real id is recorded at construction, and the later calls find it through
 * Control(), so an unknown id does nothing or yields an empty result. Command, timer, close and
 * key events are bound on the frame, while size events are bound on the panel. DoModal publishes
 * its event loop in Impl, and EndModal ends the run through that pointer.
 */
#include "platform/ui/ui_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcbuffer.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/time.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <map>

#include "platform/ui/ui_wx.h"

namespace ui {
namespace {

// A bordered static: its text drawn at the top left in its own font and colour, inside a
// simple frame. It paints through a buffer, so a large count does not flicker.
class FramedLabel : public wxWindow {
 public:
  // wxAutoBufferedPaintDC requires the wxBG_STYLE_PAINT background style. The full repaint on
  // resize keeps the text and background whole when the size changes.
  FramedLabel(wxWindow* parent, int id, const wxString& text, const wxPoint& pos, const wxSize& size)
      : wxWindow(parent, id, pos, size, wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetLabel(text);
    Bind(wxEVT_PAINT, &FramedLabel::OnPaint, this);
  }
  // The base class only stores the text, as this window draws itself; without the Refresh the old
  // text would stay on screen. Nothing needs erasing first, since OnPaint clears the whole buffer.
  void SetLabel(const wxString& text) override {
    wxWindow::SetLabel(text);
    Refresh(false);
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // The parent's colour makes the inside of the frame blend into the panel.
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(GetLabel(), 1, 0);
  }
};

// Built on first use, so it does not depend on the order in which static objects are set up. The
// pointers are not owned; ~Dialog takes its own entries out.
std::map<Window, Dialog*>& Registry() {
  static std::map<Window, Dialog*> registry;
  return registry;
}

// Both Enter keys become VK_RETURN. Other keys keep their wx code, so letters and digits match the
// Windows values, but F1 arrives as WXK_F1 and not as 0x70.
int KeyToVk(int code) {
  switch (code) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return VK_RETURN;
    case WXK_ESCAPE:
      return VK_ESCAPE;
    default:
      return code;
  }
}

}  // namespace

struct Dialog::Impl {
  DialogTemplate tmpl;
  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  // Not owned: the panel destroys its child windows. An entry here has one in kinds too, since
  // Create and AttachControl write both.
  std::map<int, wxWindow*> controls;
  std::map<int, ControlKind> kinds;
  // Pixel places as computed by Create. MoveControl leaves them alone, so a resize handler can
  // work out its layout from them again and again.
  std::map<int, Rect> templateRects;
  std::map<int, std::string> texts;  // texts as set, "\r\n" kept (not for user-editable edits)
  std::map<int, std::function<void()>> commands;
  // Owned here and kept after KillTimer for reuse; ~Dialog deletes them.
  std::map<int, wxTimer*> timers;
  std::function<void(int)> onTimer;
  std::function<void()> onClose;
  std::function<void(int, int)> onSize;
  std::function<bool(int)> keyFilter;
  // Points at the loop on DoModal's stack, and is null whenever DoModal is not running.
  wxGUIEventLoop* loop = nullptr;
  bool shownOnce = false;

  // An id without a handler is skipped, so that wx goes on with its own processing of the event.
  void Command(wxCommandEvent& e) {
    auto it = commands.find(e.GetId());
    if (it == commands.end()) {
      e.Skip();
      return;
    }
    std::function<void()> fn = it->second;  // the handler may replace itself
    fn();
  }
  void EndModal(int code) {
    // Outside DoModal there is no loop to end, so the call is dropped and its code is not
    // remembered for a later run.
    if (loop != nullptr) loop->Exit(code);
  }
  void Create(const ControlTemplate& c);
};

// Makes one control as a child of the panel. The panel must have the template's font by now,
// because the unit conversion measures that font.
void Dialog::Impl::Create(const ControlTemplate& c) {
  wxPoint pos = panel->ConvertDialogToPixels(wxPoint(c.x, c.y));
  wxSize size = panel->ConvertDialogToPixels(wxSize(c.cx, c.cy));
  int id = c.id == IDC_STATIC ? wxID_ANY : c.id;
  wxString text = ToWx(CrLfToLf(c.text));
  wxWindow* w = nullptr;
  switch (c.kind) {
    case ControlKind::kLabel:
      w = new wxStaticText(panel, id, text, pos, size, wxST_NO_AUTORESIZE);
      break;
    case ControlKind::kFrame:
      w = new FramedLabel(panel, id, text, pos, size);
      break;
    case ControlKind::kButton:
      w = new wxButton(panel, id, text, pos, size);
      break;
    case ControlKind::kCheckBox:
      w = new wxCheckBox(panel, id, text, pos, size);
      break;
    case ControlKind::kDropList: {
      wxArrayString items;
      for (const std::string& item : c.items) items.Add(ToWx(item));
      // A height of -1 lets the list choose its own closed height. The template's height still
      // goes into templateRects, so TemplateRect and GetControlRect can differ for a drop list.
      auto* choice = new wxChoice(panel, id, pos, wxSize(size.x, -1), items);
      choice->SetSelection(wxNOT_FOUND);
      w = choice;
      break;
    }
    case ControlKind::kEdit:
      w = new wxTextCtrl(panel, id, text, pos, size);
      break;
    case ControlKind::kListEdit:
      w = new wxTextCtrl(panel, id, text, pos, size, wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxTE_DONTWRAP);
      break;
    case ControlKind::kGroupBox:
      w = new wxStaticBox(panel, id, text, pos, size);
      break;
  }
  if (c.hidden) w->Hide();
  // Controls with IDC_STATIC share one id, so they stay out of the maps and cannot be reached
  // later; the panel still destroys them.
  if (c.id == IDC_STATIC) return;
  controls[c.id] = w;
  kinds[c.id] = c.kind;
  templateRects[c.id] = {pos.x, pos.y, size.x, size.y};
  // The user can change an edit, so its text is not stored and GetText reads the live value.
  if (c.kind != ControlKind::kEdit) texts[c.id] = c.text;
}

Dialog::Dialog(const DialogTemplate& tmpl) : impl_(std::make_unique<Impl>()) {
  // The handlers below capture this reference. It stays valid for as long as the Dialog exists,
  // because Impl lives on the heap and impl_ is not reseated.
  Impl& m = *impl_;
  m.tmpl = tmpl;
  long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
  if (tmpl.style & kStyleResizable) style |= wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX;
  if (tmpl.style & kStyleToolWindow) style |= wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR;
  m.frame = new wxFrame(nullptr, wxID_ANY, ToWx(tmpl.caption), wxDefaultPosition, wxDefaultSize, style);
  m.panel = new wxPanel(m.frame, wxID_ANY);
  // The font comes before any conversion: a horizontal unit is a quarter of the average character
  // width, a vertical one an eighth of the height. With characters 6 pixels wide, 50 units across
  // become 75 pixels.
  m.panel->SetFont(TemplateFont(tmpl.font));
  m.frame->SetClientSize(m.panel->ConvertDialogToPixels(wxSize(tmpl.cx, tmpl.cy)));
  for (const ControlTemplate& c : tmpl.controls) m.Create(c);

  // Command events travel up from a control through the panel to the frame, so one binding for
  // each event type serves all controls, and Command tells them apart by id.
  m.frame->Bind(wxEVT_BUTTON, [&m](wxCommandEvent& e) { m.Command(e); });
  m.frame->Bind(wxEVT_CHECKBOX, [&m](wxCommandEvent& e) { m.Command(e); });
  m.frame->Bind(wxEVT_CHOICE, [&m](wxCommandEvent& e) { m.Command(e); });
  m.frame->Bind(wxEVT_TIMER, [&m](wxTimerEvent& e) {
    if (m.onTimer) m.onTimer(e.GetId());
  });
  m.frame->Bind(wxEVT_CLOSE_WINDOW, [&m](wxCloseEvent& e) {
    if (e.CanVeto()) e.Veto();  // the window stays until its Dialog goes
    if (m.onClose) {
      m.onClose();
    } else {
      m.EndModal(IDCANCEL);
    }
  });
  // The frame stretches its only child over the client area, so the panel's size is the client
  // size. Skip lets the default size handling run as well.
  m.panel->Bind(wxEVT_SIZE, [&m](wxSizeEvent& e) {
    e.Skip();
    if (m.onSize) m.onSize(e.GetSize().x, e.GetSize().y);
  });
  // The hook runs before the focused control gets the key. Once a filter is set, the Enter and
  // Escape defaults below no longer apply, so the filter has to call EndModal itself if those keys
  // should close the window.
  m.frame->Bind(wxEVT_CHAR_HOOK, [&m](wxKeyEvent& e) {
    int vk = KeyToVk(e.GetKeyCode());
    if (m.keyFilter) {
      if (!m.keyFilter(vk)) e.Skip();
      return;
    }
    if (vk == VK_RETURN) {
      m.EndModal(IDOK);
    } else if (vk == VK_ESCAPE) {
      m.EndModal(IDCANCEL);
    } else {
      e.Skip();
    }
  });
}

Dialog::~Dialog() {
  // A Dialog may be registered under several values, so each one is checked, and entries that now
  // belong to another Dialog stay. A new Window value must be added here, or its entry would
  // outlive the Dialog.
  for (Window w : {Window::kMain, Window::kCount, Window::kPreview, Window::kSetting}) {
    if (RegisteredWindow(w) == this) RegisterWindow(w, nullptr);
  }
  // The timers name the frame as their event receiver, so they are stopped and deleted before the
  // frame is destroyed.
  for (auto& [id, timer] : impl_->timers) {
    timer->Stop();
    delete timer;
  }
  impl_->frame->Destroy();
}

void Dialog::OnCommand(int id, std::function<void()> fn) { impl_->commands[id] = std::move(fn); }
void Dialog::OnTimer(std::function<void(int)> fn) { impl_->onTimer = std::move(fn); }
void Dialog::OnClose(std::function<void()> fn) { impl_->onClose = std::move(fn); }
void Dialog::OnSize(std::function<void(int, int)> fn) { impl_->onSize = std::move(fn); }
void Dialog::SetKeyFilter(std::function<bool(int)> fn) { impl_->keyFilter = std::move(fn); }

// Handlers run inside loop.Run(), and the code that one of them gives to EndModal becomes the
// return value. The pointer is cleared before the local loop dies. The frame is only hidden, so
// its controls can still be read afterwards.
int Dialog::DoModal() {
  impl_->frame->Show();
  wxGUIEventLoop loop;
  impl_->loop = &loop;
  int code = loop.Run();
  impl_->loop = nullptr;
  impl_->frame->Hide();
  return code;
}

void Dialog::EndModal(int code) { impl_->EndModal(code); }
// Only the first showing through this method waits for the frame; DoModal shows the window
// directly and does not pass through here.
void Dialog::Show(bool show) {
  wxFrame* frame = impl_->frame;
  bool first = show && !impl_->shownOnce;
  frame->Show(show);
  if (!first) return;
  impl_->shownOnce = true;
  // The window manager tells the frame's size only once it has framed the window. A window shown
  // the first time waits for that (at most 500 ms), so that its rectangle includes the frame
  // at once, as the program's corner placements need.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  auto end = wxGetLocalTimeMillis() + 500;
  // Equal outer and client sizes mean that the frame is not known yet: 400x300 for both goes on
  // waiting, 408x331 outside ends it. Without an active loop no event could bring the news, so
  // there is no wait.
  while (loop != nullptr && frame->GetRect().GetSize() == frame->GetClientSize() && wxGetLocalTimeMillis() < end) {
    // Only interface events are handled here; user input and timer events stay queued, so their
    // handlers do not run in the middle of Show.
    loop->YieldFor(wxEVT_CATEGORY_UI);
    wxMilliSleep(5);
  }
}
bool Dialog::IsShown() const { return impl_->frame->IsShown(); }
void Dialog::Maximize() { impl_->frame->Maximize(true); }
bool Dialog::IsMaximized() const { return impl_->frame->IsMaximized(); }
void Dialog::Restore() { impl_->frame->Restore(); }
void Dialog::Iconize() { impl_->frame->Iconize(true); }
bool Dialog::IsIconized() const { return impl_->frame->IsIconized(); }

void Dialog::SetTopMost(bool topmost) {
  long style = impl_->frame->GetWindowStyleFlag();
  // Only the stay-on-top bit changes; the style bits chosen by the constructor are kept.
  impl_->frame->SetWindowStyleFlag(topmost ? style | wxSTAY_ON_TOP : style & ~wxSTAY_ON_TOP);
  if (topmost) impl_->frame->Raise();
}

void Dialog::SetTitle(const std::string& title) { impl_->frame->SetTitle(ToWx(title)); }
std::string Dialog::GetTitle() const { return FromWx(impl_->frame->GetTitle()); }
void Dialog::SetAppIcon() { impl_->frame->SetIcons(AppIconBundle()); }

Rect Dialog::GetWindowRect() const {
  wxRect r = impl_->frame->GetRect();
  return {r.x, r.y, r.width, r.height};
}

void Dialog::MoveWindow(int x, int y) {
  impl_->frame->Move(x, y);
  impl_->frame->Refresh();
}

void Dialog::SetMinWindowSize(int cx, int cy) { impl_->frame->SetMinSize(wxSize(cx, cy)); }

Rect Dialog::GetClientRect() const {
  wxSize s = impl_->frame->GetClientSize();
  return {0, 0, s.x, s.y};
}

void Dialog::Redraw() {
  impl_->frame->Refresh(true);
  impl_->frame->Update();
}

Rect Dialog::TemplateRect(int id) const {
  auto it = impl_->templateRects.find(id);
  return it == impl_->templateRects.end() ? Rect{} : it->second;
}

Rect Dialog::GetControlRect(int id) const {
  wxWindow* w = Control(id);
  if (w == nullptr) return {};
  wxRect r = w->GetRect();
  return {r.x, r.y, r.width, r.height};
}

void Dialog::MoveControl(int id, const Rect& r, bool repaint) {
  wxWindow* w = Control(id);
  if (w == nullptr) return;
  w->SetSize(r.x, r.y, std::max(0, r.cx), std::max(0, r.cy));  // -1 would mean "default"
  if (repaint) w->Refresh();
}

void Dialog::ShowControl(int id, bool show) {
  if (wxWindow* w = Control(id)) w->Show(show);
}

wxWindow* Dialog::Panel() const { return impl_->panel; }

// Attaching the same window again does not destroy it. The id keeps its template rectangle, by
// which the owner can place the control, and its stored text. Kind kFrame makes SetText use the
// plain SetLabel instead of a cast to a wx text class.
void Dialog::AttachControl(int id, wxWindow* control) {
  auto it = impl_->controls.find(id);
  if (it != impl_->controls.end() && it->second != control) it->second->Destroy();
  impl_->controls[id] = control;
  impl_->kinds[id] = ControlKind::kFrame;
}

// The common lookup: null for an unknown id and for IDC_STATIC, so callers test the result.
wxWindow* Dialog::Control(int id) const {
  auto it = impl_->controls.find(id);
  return it == impl_->controls.end() ? nullptr : it->second;
}

void Dialog::SetControlFont(int id, const FontSpec& font) {
  if (wxWindow* w = Control(id)) {
    w->SetFont(TemplateFont(font));
    w->Refresh();
  }
}

void Dialog::SetControlColour(int id, unsigned char r, unsigned char g, unsigned char b) {
  if (wxWindow* w = Control(id)) {
    w->SetForegroundColour(wxColour(r, g, b));
    w->Refresh();
  }
}

// The recorded kind picks the setter, and the static casts hold because Create made a control of
// exactly that class for the kind.
void Dialog::SetText(int id, const std::string& text) {
  if (id == 0) {
    SetTitle(text);
    return;
  }
  wxWindow* w = Control(id);
  if (w == nullptr) return;
  ControlKind kind = impl_->kinds[id];
  wxString value = ToWx(CrLfToLf(text));
  if (kind == ControlKind::kEdit || kind == ControlKind::kListEdit) {
    // ChangeValue, unlike SetValue, sends no text-changed event.
    static_cast<wxTextCtrl*>(w)->ChangeValue(value);
  } else if (kind == ControlKind::kLabel) {
    // SetLabelText shows an "&" as it is, whereas SetLabel on a button or check box takes it as
    // the mark of a shortcut letter.
    static_cast<wxStaticText*>(w)->SetLabelText(value);
  } else {
    w->SetLabel(value);
  }
  // Stored with its "\r\n", so GetText returns exactly what was set.
  if (kind != ControlKind::kEdit) impl_->texts[id] = text;
}

// The stored text wins; the live control is asked only when there is none, as for an edit. Its
// "\n" line ends then become "\r\n".
std::string Dialog::GetText(int id) const {
  if (id == 0) return GetTitle();
  auto it = impl_->texts.find(id);
  if (it != impl_->texts.end()) return it->second;
  wxWindow* w = Control(id);
  if (w == nullptr) return std::string();
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return LfToCrLf(FromWx(edit->GetValue()));
  return LfToCrLf(FromWx(w->GetLabel()));
}

// SetValue sends no event, so the id's command handler does not run. An id that is no check box is
// ignored.
void Dialog::SetCheck(int id, bool checked) {
  if (auto* box = dynamic_cast<wxCheckBox*>(Control(id))) box->SetValue(checked);
}

bool Dialog::GetCheck(int id) const {
  auto* box = dynamic_cast<wxCheckBox*>(Control(id));
  return box != nullptr && box->GetValue();
}

void Dialog::SetComboSel(int id, int sel) {
  auto* choice = dynamic_cast<wxChoice*>(Control(id));
  if (choice == nullptr) return;
  // With three items, 2 selects the last one, while 3 or -1 clears the selection. The sign is
  // tested first, so the cast to unsigned sees no negative number.
  choice->SetSelection(sel >= 0 && (unsigned)sel < choice->GetCount() ? sel : wxNOT_FOUND);
}

int Dialog::GetComboSel(int id) const {
  auto* choice = dynamic_cast<wxChoice*>(Control(id));
  // wxNOT_FOUND is -1 as well, so "no selection" and "no such list" look alike to the caller.
  return choice == nullptr ? -1 : choice->GetSelection();
}

void Dialog::ResetCombo(int id) {
  if (auto* choice = dynamic_cast<wxChoice*>(Control(id))) choice->Clear();
}

void Dialog::AddComboItem(int id, const std::string& text) {
  if (auto* choice = dynamic_cast<wxChoice*>(Control(id))) choice->Append(ToWx(text));
}

void Dialog::SetTimer(int id, unsigned ms) {
  // A reference into the map: a new id gets a null entry, which the next line fills. Calling again
  // for a known id restarts the same timer with the new interval.
  wxTimer*& timer = impl_->timers[id];
  if (timer == nullptr) timer = new wxTimer(impl_->frame, id);
  timer->Start((int)ms);
}

void Dialog::KillTimer(int id) {
  auto it = impl_->timers.find(id);
  // Stopped but not deleted, so a handler may kill the very timer whose event it is handling, and
  // SetTimer can start it again.
  if (it != impl_->timers.end()) it->second->Stop();
}

void RegisterWindow(Window w, Dialog* d) {
  // Null erases the entry instead of storing it, so the registry holds no null pointers.
  if (d == nullptr) {
    Registry().erase(w);
  } else {
    Registry()[w] = d;
  }
}

Dialog* RegisteredWindow(Window w) {
  auto it = Registry().find(w);
  return it == Registry().end() ? nullptr : it->second;
}

}  // namespace ui
