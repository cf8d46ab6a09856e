// Work handed to the user-interface thread, the way a sent window message runs there: the caller
// waits until it has run.
//
// The thread that runs the wx application's event loop declares itself with SetUiThread before
// its first window exists. Until then (and in tests that open no window) there is no such thread
// and RunOnUiThread runs the work on the calling thread at once.
//
// Thread safety: every function may be called from any thread.
#ifndef PLATFORM_UI_UI_THREAD_H
#define PLATFORM_UI_UI_THREAD_H

#include <functional>

namespace ui {

// Makes the calling thread the user-interface thread. Call once, from the thread that runs the
// wx event loop, after the wx application object exists.
void SetUiThread();

// Whether the calling thread is the user-interface thread (false while none is set).
bool OnUiThread();

// Runs fn on the user-interface thread and returns when it has returned. On that thread, or
// while none is set, fn runs at once on the calling thread. The user-interface thread runs
// queued work also while it shows a modal window (a message box), so a caller never waits for
// the box to close; it must not itself wait for the calling thread, or both stop for good.
void RunOnUiThread(const std::function<void()>& fn);

}  // namespace ui

#endif
