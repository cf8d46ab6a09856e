/*
 * Bridges C callers to the C++ ui::MessageBox through C linkage.
 */
#include "tqv/tqv_message_box.h"

#include "platform/ui/ui_controls.h"

extern "C" void TQV_MESSAGE_BOX_Ok(const char *_szText)
{
    ui::MessageBox(_szText, ui::DefaultCaption(), ui::MB_OK);
}
