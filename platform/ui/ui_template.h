// Dialog templates as tables: a window's size, caption, font and style, and its controls with
// their ids, kinds, texts, positions and sizes, all in dialog units of the template's font. A
// program's dialog is one such table plus its handlers (platform/ui/ui_dialog.h).
//
// Fonts are named as the templates name them: "MS Shell Dlg" is the desktop's default sans font
// and "宋体" an installed CJK font (WenQuanYi Zen Hei), each at the given point size; any other
// name is asked of the font system as it stands.
//
// Thread safety: plain constant data.
#ifndef PLATFORM_UI_UI_TEMPLATE_H
#define PLATFORM_UI_UI_TEMPLATE_H

#include <string>
#include <utility>
#include <vector>

namespace ui {

// The id of controls that no handler names (labels).
constexpr int IDC_STATIC = -1;

enum class ControlKind {
  kLabel,          // static text
  kFrame,          // bordered static: an empty sunken frame, or the place of an owner's control
  kButton,         // push button; its id's command handler runs on a click
  kCheckBox,       // automatic check box; its id's command handler runs after each click
  kDropList,       // drop-down list; its id's command handler runs when the user changes it
  kEdit,           // single-line edit with horizontal auto-scroll
  kListEdit,       // bordered multi-line read-only edit with horizontal auto-scroll
  kGroupBox,       // group box around other controls (list it before them)
};

struct FontSpec {
  std::string face;  // "MS Shell Dlg", "宋体", or a face name of the system
  int points = 9;
};

struct ControlTemplate {
  ControlTemplate(int id_, ControlKind kind_, std::string text_, int x_, int y_, int cx_, int cy_,
                  std::vector<std::string> items_ = {}, bool hidden_ = false)
      : id(id_), kind(kind_), text(std::move(text_)), x(x_), y(y_), cx(cx_), cy(cy_),
        items(std::move(items_)), hidden(hidden_) {}
  int id = IDC_STATIC;
  ControlKind kind = ControlKind::kLabel;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::vector<std::string> items;    // kDropList: the items, in order
  bool hidden = false;
};

// Window styles of a template.
enum : unsigned {
  kStyleResizable = 1u << 0,    // resizing frame with minimise and maximise boxes
  kStyleToolWindow = 1u << 1,   // small caption, kept off the task list
};

struct DialogTemplate {
  int id = 0;                   // template number, for logs
  std::string caption;
  int cx = 0, cy = 0;           // client size, dialog units
  FontSpec font;
  unsigned style = 0;
  std::vector<ControlTemplate> controls;
};

}  // namespace ui

#endif
