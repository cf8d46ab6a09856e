// Helpers of the user-interface layer shared by its sources: text conversion between the
// program's UTF-8 and wx, the template fonts, the application icon. Not for other folders.
#ifndef PLATFORM_UI_UI_WX_H
#define PLATFORM_UI_UI_WX_H

#include <wx/font.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

#include <string>

#include "platform/ui/ui_template.h"

namespace ui {

// UTF-8 text as wx text; bytes that are not UTF-8 show as Latin-1 rather than vanish.
wxString ToWx(const std::string& text);
std::string FromWx(const wxString& text);
// "\r\n" as the toolkit's "\n", and back.
std::string CrLfToLf(const std::string& text);
std::string LfToCrLf(const std::string& text);
// The font a template names (see platform/ui/ui_template.h).
wxFont TemplateFont(const FontSpec& spec);
// Icon 128: a barcode glyph, drawn at 16, 24, 32, 48, 64 and 128 pixels.
const wxIconBundle& AppIconBundle();

}  // namespace ui

#endif
