// The main program's dialog templates: the main window (102), the floating count window (133)
// and the floating preview window (135), with every control, text, position and size in dialog
// units.
#ifndef SCANNER_VONDREL_TEMPLATES_H
#define SCANNER_VONDREL_TEMPLATES_H

#include "platform/ui/ui_template.h"

const ui::DialogTemplate& VondrelDialogTemplate();
const ui::DialogTemplate& FlyCountTemplate();
const ui::DialogTemplate& FlyPreviewTemplate();

#endif
