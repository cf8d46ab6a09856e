/*
 * Builds a dialog from a template of controls measured in dialog units and links it both ways to a
 * separate logic object. User events travel inward: the event table picks a handler, which calls
 * the matching method of the logic object. Data travels the other way through Backend, which the
 * constructor installs in the ui layer: it finds a control by its id, converts between UTF-8 and
 * wxString, and reads or changes the control. The destructor uninstalls it, so calls through the
 * layer reach these controls only while the window exists. Two small icons are drawn in code
 * rather than loaded.
 */
#include "settings_tool/VondrelSettingWindow.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/iconbndl.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <dlfcn.h>

#include <string>

#include "platform/ui/ui_controls.h"
#include "settings_tool/VondrelSettingDlg.h"

using namespace vondrel_setting;

namespace {

// The size is passed along, so a NUL byte inside the text does not cut it short. Bytes that are
// not valid UTF-8 make wxString::FromUTF8 return an empty string.
wxString FromUtf8(const std::string& _strText) { return wxString::FromUTF8(_strText.data(), _strText.size()); }
std::string ToUtf8(const wxString& _strText) {
  // The buffer must be a named local: it keeps the bytes alive while the string copies them.
  wxScopedCharBuffer buf = _strText.utf8_str();
  return std::string(buf.data(), buf.length());
}

// "\r\n" in a message text is one line break.
wxString MessageText(const std::string& _strText) {
  wxString strText = FromUtf8(_strText);
  // Only the pair is replaced: "a\r\nb" becomes "a\nb", while a lone "\r" stays.
  strText.Replace("\r\n", "\n");
  return strText;
}

// The template places rows 14 dialog units apart (about 26 pixels at 9 points); GTK's themes
// give lists, edits and buttons more height than that. Their padding goes, process-wide (the
// tool has one window), so that every control keeps its template place. The GTK calls are taken
// from the toolkit that wxWidgets has loaded; without them (another toolkit) nothing changes.
void CompactControls() {
  static const char kCss[] =
      "combobox button, button.combo, button { min-height: 0; padding-top: 1px; padding-bottom: 1px; }\n"
      "entry { min-height: 0; padding-top: 1px; padding-bottom: 1px; }\n";
  using NewFn = void* (*)();
  using LoadFn = int (*)(void*, const char*, long, void**);
  using ScreenFn = void* (*)();
  using AddFn = void (*)(void*, void*, unsigned);
  using UnrefFn = void (*)(void*);
  // dlsym searches the libraries already loaded into the process and gives null for a name it
  // lacks. Opaque pointers stand in for GTK's types, so no GTK header is needed, but the
  // signatures above must match GTK's own by hand.
  auto fnNew = reinterpret_cast<NewFn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_new"));
  auto fnLoad = reinterpret_cast<LoadFn>(dlsym(RTLD_DEFAULT, "gtk_css_provider_load_from_data"));
  auto fnScreen = reinterpret_cast<ScreenFn>(dlsym(RTLD_DEFAULT, "gdk_screen_get_default"));
  auto fnAdd = reinterpret_cast<AddFn>(dlsym(RTLD_DEFAULT, "gtk_style_context_add_provider_for_screen"));
  auto fnUnref = reinterpret_cast<UnrefFn>(dlsym(RTLD_DEFAULT, "g_object_unref"));
  if (fnNew == nullptr || fnLoad == nullptr || fnScreen == nullptr || fnAdd == nullptr || fnUnref == nullptr) return;
  void* pScreen = fnScreen();
  if (pScreen == nullptr) return;
  void* pProvider = fnNew();
  // A length of -1 tells GTK that the text ends at its NUL.
  fnLoad(pProvider, kCss, -1, nullptr);
  const unsigned kPriorityApplication = 600;  // GTK_STYLE_PROVIDER_PRIORITY_APPLICATION
  fnAdd(pScreen, pProvider, kPriorityApplication);
  // The screen holds its own reference once the provider is added, so this drops only the one
  // gained by creating it.
  fnUnref(pProvider);
}

}  // namespace

// The layer's view of the window: controls by id, message boxes over the window.
class CSettingWindow::Backend : public ui::Backend {
 public:
  explicit Backend(CSettingWindow* _pWindow) : m_pWindow(_pWindow) {}

  void SetText(ui::Window w, int id, const std::string& text) override {
    if (w != ui::Window::kSetting) return;
    if (id == kIdWindowTitle) {
      m_pWindow->SetTitle(FromUtf8(text));
    } else if (auto* pEdit = Find<wxTextCtrl>(id)) {
      // ChangeValue, unlike SetValue, sends no text event, so a change made by the program is not
      // taken for typing.
      pEdit->ChangeValue(FromUtf8(text));
    } else if (auto* pLabel = Find<wxStaticText>(id)) {
      pLabel->SetLabel(FromUtf8(text));
    }
  }
  std::string GetText(ui::Window w, int id) override {
    if (w != ui::Window::kSetting) return std::string();
    if (id == kIdWindowTitle) return ToUtf8(m_pWindow->GetTitle());
    if (auto* pEdit = Find<wxTextCtrl>(id)) return ToUtf8(pEdit->GetValue());
    if (auto* pLabel = Find<wxStaticText>(id)) return ToUtf8(pLabel->GetLabel());
    return std::string();
  }
  void SetCheck(ui::Window w, int id, bool checked) override {
    if (auto* pBox = w == ui::Window::kSetting ? Find<wxCheckBox>(id) : nullptr) pBox->SetValue(checked);
  }
  bool GetCheck(ui::Window w, int id) override {
    auto* pBox = w == ui::Window::kSetting ? Find<wxCheckBox>(id) : nullptr;
    return pBox != nullptr && pBox->GetValue();
  }
  // A position that names no item leaves the list without a selection.
  void SetComboSel(ui::Window w, int id, int sel) override {
    auto* pList = w == ui::Window::kSetting ? Find<wxChoice>(id) : nullptr;
    if (pList == nullptr) return;
    // With 3 items, 0 to 2 are selected as given, while -1 and 3 both clear the selection. Setting
    // it from code sends no choice event, so OnCamera and its like do not run.
    pList->SetSelection(sel >= 0 && static_cast<unsigned>(sel) < pList->GetCount() ? sel : wxNOT_FOUND);
  }
  int GetComboSel(ui::Window w, int id) override {
    auto* pList = w == ui::Window::kSetting ? Find<wxChoice>(id) : nullptr;
    // wxNOT_FOUND is -1 too, so a missing list and a list without a selection look the same to the
    // caller.
    return pList == nullptr ? -1 : pList->GetSelection();
  }
  void ResetComboItems(ui::Window w, int id) override {
    if (auto* pList = w == ui::Window::kSetting ? Find<wxChoice>(id) : nullptr) pList->Clear();
  }
  void AddComboItem(ui::Window w, int id, const std::string& text) override {
    if (auto* pList = w == ui::Window::kSetting ? Find<wxChoice>(id) : nullptr) pList->Append(FromUtf8(text));
  }
  std::vector<std::string> GetComboItems(ui::Window w, int id) override {
    std::vector<std::string> vecItems;
    if (auto* pList = w == ui::Window::kSetting ? Find<wxChoice>(id) : nullptr) {
      for (const wxString& strItem : pList->GetStrings()) vecItems.push_back(ToUtf8(strItem));
    }
    return vecItems;
  }
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    long s32Style = (type & ui::MB_OKCANCEL) ? wxOK | wxCANCEL : wxOK;
    // While the window is not yet shown, the box gets no parent, as a hidden window cannot serve
    // as one on screen.
    wxGenericMessageDialog dlgBox(m_pWindow->IsShown() ? m_pWindow : nullptr, MessageText(text), FromUtf8(caption),
                                  s32Style);
    return dlgBox.ShowModal() == wxID_CANCEL ? ui::IDCANCEL : ui::IDOK;
  }

 private:
  template <class T>
  T* Find(int _s32Id) {
    // Null when no control has the id or when it is of another type; callers rely on this to try
    // one type after another and to ignore unknown ids. The test for positive ids keeps out
    // wxID_ANY and the negative ids that wxWidgets hands to controls made with it.
    return _s32Id > 0 ? dynamic_cast<T*>(m_pWindow->FindWindow(_s32Id)) : nullptr;
  }
  CSettingWindow* m_pWindow;
};

// Edits and check boxes have no entry, so changing one calls nothing in the logic object; their
// values are fetched through Backend.
wxBEGIN_EVENT_TABLE(CSettingWindow, wxDialog)
  EVT_BUTTON(kIdDefault,           CSettingWindow::OnDefault)
  EVT_BUTTON(kIdRead,              CSettingWindow::OnRead)
  EVT_BUTTON(kIdSave,              CSettingWindow::OnSave)
  EVT_CHOICE(kIdLstCamera,         CSettingWindow::OnCamera)
  EVT_CHOICE(kIdLstBarcodeEnd,     CSettingWindow::OnBarcodeEnd)
  EVT_CHOICE(kIdLstBarcodeEnd2,    CSettingWindow::OnBarcodeEnd2)
  EVT_CHOICE(kIdLstKeyType,        CSettingWindow::OnKeyType)
  EVT_CHOICE(kIdLstBarcodeTxtEnd,  CSettingWindow::OnBarcodeTxtEnd)
  EVT_CHAR_HOOK(CSettingWindow::OnCharHook)
wxEND_EVENT_TABLE()

CSettingWindow::CSettingWindow(wxWindow* _pParent, CVondrelSettingDlg* _pDlg, const DialogTemplate& _stTemplate)
    : wxDialog(_pParent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      m_pDlg(_pDlg),
      m_pBackend(new Backend(this)) {
  wxFont stFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  stFont.SetPointSize(_stTemplate.pointSize);
  // Must come before any ConvertDialogToPixels call, since dialog units are scaled by the window's
  // current font. Controls created later also inherit it.
  SetFont(stFont);
  SetIcons(SettingIcons());
  CompactControls();
  for (const ControlTemplate& c : _stTemplate.controls) {
    const wxPoint stPos = ConvertDialogToPixels(wxPoint(c.x, c.y));
    const wxSize stSize = ConvertDialogToPixels(wxSize(c.cx, c.cy));
    // Static items share one id in the template, so they get automatic ids here and cannot be
    // reached through Backend.
    const int s32Id = c.id == kIdStatic ? wxID_ANY : c.id;
    switch (c.kind) {
      case ControlKind::kGroup: new wxStaticBox(this, s32Id, FromUtf8(c.text), stPos, stSize); break;
      case ControlKind::kLabel: new wxStaticText(this, s32Id, FromUtf8(c.text), stPos, stSize); break;
      // The template's text is not used for check boxes and edits; both start empty.
      case ControlKind::kCheck: new wxCheckBox(this, s32Id, wxString(), stPos, stSize); break;
      case ControlKind::kEdit: new wxTextCtrl(this, s32Id, wxString(), stPos, stSize); break;
      case ControlKind::kButton: new wxButton(this, s32Id, FromUtf8(c.text), stPos, stSize); break;
      case ControlKind::kCombo: {
        wxArrayString astrItems;
        for (const std::string& strItem : c.items) astrItems.Add(FromUtf8(strItem));
        // The template gives only the width. The height is fixed at 12 units, which leaves 2
        // between lists in rows 14 apart.
        new wxChoice(this, s32Id, stPos, wxSize(stSize.x, ConvertDialogToPixels(wxSize(0, 12)).y), astrItems);
        break;
      }
    }
  }
  // Sets the inner area, so the title bar and borders add to the template's size.
  SetClientSize(ConvertDialogToPixels(wxSize(_stTemplate.cx, _stTemplate.cy)));
  // Installed last, when every control exists and can be found by id.
  ui::SetBackend(m_pBackend);
}

CSettingWindow::~CSettingWindow() {
  // Uninstall before deleting, so the layer never holds a dangling pointer. The child controls are
  // still alive here; the base class destroys them afterwards.
  ui::SetBackend(nullptr);
  delete m_pBackend;
}

void CSettingWindow::OnDefault(wxCommandEvent&) { m_pDlg->OnBnClickedDefault(); }
void CSettingWindow::OnRead(wxCommandEvent&) { m_pDlg->OnBnClickedRead(); }
void CSettingWindow::OnSave(wxCommandEvent&) { m_pDlg->OnBnClickedSave(); }
void CSettingWindow::OnCamera(wxCommandEvent&) { m_pDlg->OnCbnSelchangeLstCamera(); }
void CSettingWindow::OnBarcodeEnd(wxCommandEvent&) { m_pDlg->OnCbnSelchangeLstBarcodeEnd(); }
void CSettingWindow::OnBarcodeEnd2(wxCommandEvent&) { m_pDlg->OnCbnSelchangeLstBarcodeEnd2(); }
void CSettingWindow::OnKeyType(wxCommandEvent&) { m_pDlg->OnCbnSelchangeLstKeyType(); }
void CSettingWindow::OnBarcodeTxtEnd(wxCommandEvent&) { m_pDlg->OnCbnSelchangeLstBarcodeTxtEnd(); }

// Esc and Enter end the dialog without saving, as its close box does.
void CSettingWindow::OnCharHook(wxKeyEvent& _stEvent) {
  const int s32Key = _stEvent.GetKeyCode();
  if (s32Key == WXK_ESCAPE || s32Key == WXK_RETURN || s32Key == WXK_NUMPAD_ENTER) {
    // EndModal is valid only inside ShowModal; a window shown modelessly is closed instead.
    if (IsModal()) {
      EndModal(wxID_CANCEL);
    } else {
      Close();
    }
    // Returning without Skip consumes the key, so Enter on a focused button ends the dialog rather
    // than pressing it.
    return;
  }
  _stEvent.Skip();
}

// A white card with black bars and a red reading line across them.
static wxIcon DrawIcon(int _s32Size) {
  wxBitmap stBitmap(_s32Size, _s32Size, 24);
  {
    // The inner scope ends the DC before the bitmap is copied into the icon; until then the bitmap
    // is still selected into it.
    wxMemoryDC dc(stBitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    static const int kBars[] = {2, 1, 1, 3, 1, 2, 1, 1, 2, 3};
    int s32Unit = _s32Size >= 32 ? 2 : 1;
    int x = _s32Size / 8;
    // Even entries are bars, odd ones widen the gap between them. At 32 pixels the unit is 2 and x
    // starts at 4: bars fall at 4, 14 and 26, then x reaches 30, past the limit of 28, and the
    // loop ends with entries left over. At 16 pixels they fall at 2, 7 and 13.
    for (size_t i = 0; i < sizeof(kBars) / sizeof(kBars[0]) && x < _s32Size - _s32Size / 8; ++i) {
      int w = kBars[i] * s32Unit;
      if (i % 2 == 0) dc.DrawRectangle(x, _s32Size / 8, w, _s32Size * 3 / 4);
      x += w + s32Unit;
    }
    dc.SetBrush(*wxRED_BRUSH);
    // Drawn after the bars so that it covers them: rows 15 and 16 at 32 pixels, row 8 at 16.
    dc.DrawRectangle(0, _s32Size / 2 - s32Unit / 2, _s32Size, s32Unit);
  }
  wxIcon stIcon;
  stIcon.CopyFromBitmap(stBitmap);
  return stIcon;
}

wxIconBundle SettingIcons() {
  wxIconBundle stIcons;
  stIcons.AddIcon(DrawIcon(16));
  stIcons.AddIcon(DrawIcon(32));
  return stIcons;
}
