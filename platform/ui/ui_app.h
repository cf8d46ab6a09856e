// The application on the desktop: the connection to the display, the toolkit, and what the
// whole screen offers (the work area).
//
// InitApplication makes the calling thread the user-interface thread and installs the window
// backend of platform/ui/ui_controls.h: from then on message boxes are real modal boxes (their
// text also goes to standard output, one line, so that a terminal shows why a start stops), and
// control texts, checks and lists go to the windows registered with RegisterWindow
// (platform/ui/ui_dialog.h), from any thread, carried out on the user-interface thread while
// the caller waits.
//
// On a Wayland desktop the program uses the X11 backend (XWayland), so that window positions,
// top-most windows, the work area and synthetic key events behave as on X11.
//
// Thread safety: InitApplication once, from the thread that will run the windows; the rest from
// the user-interface thread.
#ifndef PLATFORM_UI_UI_APP_H
#define PLATFORM_UI_UI_APP_H

#include "platform/ui/ui_dialog.h"

namespace ui {

// Opens the X display and starts the toolkit. Returns true, or false after one line on standard
// error ("<program>: cannot open the window: ...") when no X display can be reached.
bool InitApplication(int argc, char** argv);
// Whether InitApplication succeeded in this process.
bool ApplicationRunning();

// The work area of the primary screen: the screen less the desktop's panels.
Rect GetWorkArea();

// Drop-down lists, edits and buttons of every window of the program lose the theme's extra
// padding, so that rows a template places 14 dialog units apart do not overlap (GTK's themes
// make them taller than that). Call after InitApplication, before the windows are built.
void UseCompactControls();

}  // namespace ui

#endif
