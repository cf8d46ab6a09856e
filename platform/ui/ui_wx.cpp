/*
 * Converts text and line ends between the program's strings and wx, turns a template's font into a
 * wx font, and draws the application icon in code. The text and font functions keep no state; the
 * icon bundle is drawn once and then shared.
 */
#include "platform/ui/ui_wx.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/settings.h>

namespace ui {

wxString ToWx(const std::string& text) {
  wxString s = wxString::FromUTF8(text.data(), text.size());
  // FromUTF8 gives an empty string for invalid input, so an empty result from non-empty text marks
  // the failure. Latin-1 has a character for every byte.
  if (s.empty() && !text.empty()) s = wxString(text.data(), wxConvISO8859_1, text.size());
  return s;
}

std::string FromWx(const wxString& text) {
  wxScopedCharBuffer utf8 = text.utf8_str();
  // The explicit length keeps text behind an embedded zero character.
  return std::string(utf8.data(), utf8.length());
}

std::string CrLfToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // Drops a "\r" only directly before "\n"; a lone one stays, also at the end of the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Expects "\n" alone as the line end: "a\nb" becomes "a\r\nb", but an existing "\r\n" would gain a
// second "\r".
std::string LfToCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

wxFont TemplateFont(const FontSpec& spec) {
  if (spec.face.empty() || spec.face == "MS Shell Dlg" || spec.face == "MS Shell Dlg 2") {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(spec.points);
    return font;
  }
  std::string face = spec.face == "宋体" ? std::string("WenQuanYi Zen Hei") : spec.face;
  return wxFont(wxFontInfo(spec.points).FaceName(ToWx(face)));
}

namespace {

// A white rounded tile with black bars of varying width and a red scan line across them.
wxBitmap DrawIcon(int size) {
  wxBitmap bmp(size, size, 32);
  {
    // The inner block ends the DC's hold on the bitmap before ConvertToImage reads it.
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxColour(40, 40, 40), size >= 32 ? 2 : 1));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRoundedRectangle(0, 0, size, size, size / 8.0);
    static const int kWidths[] = {2, 1, 1, 3, 1, 2, 1, 1, 3, 1, 2, 1};
    int units = 0;
    // Each bar is followed by a gap of one unit: widths of 19 and 12 gaps make 31 units. At 128
    // pixels a unit is about 3.14 pixels, so a bar of width 3 is drawn 9 wide.
    for (int w : kWidths) units += w + 1;
    double unit = (size * 0.76) / units;
    double x = size * 0.12;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    for (int w : kWidths) {
      // At 16 pixels a unit is only about 0.39 pixels, and a thin bar would round to 0 without the
      // minimum of 1.
      int bw = std::max(1, (int)(w * unit + 0.5));
      dc.DrawRectangle((int)x, (int)(size * 0.18), bw, (int)(size * 0.64));
      x += (w + 1) * unit;
    }
    dc.SetBrush(wxBrush(wxColour(230, 20, 20)));
    int line = std::max(1, size / 16);
    dc.DrawRectangle((int)(size * 0.06), size / 2 - line / 2, (int)(size * 0.88), line);
  }
  // Transparent outside the rounded tile's corners.
  wxImage img = bmp.ConvertToImage();
  if (!img.HasAlpha()) img.InitAlpha();
  double r = size / 8.0;
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      // dx and dy are distances into a corner square, and 0 outside it. At size 32 the radius is
      // 4: pixel (0,0) gives 16 + 16 > 16 and turns transparent, while (2,2) gives 8 and stays
      // opaque.
      double dx = x < r ? r - x : (x >= size - r ? x - (size - r - 1) : 0);
      double dy = y < r ? r - y : (y >= size - r ? y - (size - r - 1) : 0);
      img.SetAlpha(x, y, dx * dx + dy * dy > r * r ? 0 : 255);
    }
  }
  return wxBitmap(img);
}

}  // namespace

const wxIconBundle& AppIconBundle() {
  // The first call draws all the sizes, so the wx application must exist by then; later calls
  // return the same bundle.
  static wxIconBundle* bundle = [] {
    auto* b = new wxIconBundle;  // kept for the life of the process, like a resource
    for (int size : {16, 24, 32, 48, 64, 128}) {
      wxIcon icon;
      icon.CopyFromBitmap(DrawIcon(size));
      b->AddIcon(icon);
    }
    return b;
  }();
  return *bundle;
}

}  // namespace ui
