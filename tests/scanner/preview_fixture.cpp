/*
 * Runs wx windows on a private X server and lets tests drive and photograph them. StartGui must
 * succeed first, as it sets the display connection that the screen grabs and pointer calls share.
 * No wx main loop runs here, so windows react only while Pump or one of the waiting functions is
 * turning events over. GreyBmp and ColorBmp need none of this and just build frame files in
 * memory.
 */
#include "tests/scanner/preview_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "scanner/scan_jpeg_decode.h"
#include "tests/platform/input/x_recorder.h"

namespace previewtest {
namespace {

testing_x::XServer* g_pServer = nullptr;
Display* g_pDisplay = nullptr;  // the tests' own connection, for screen reads and XTest

}  // namespace

// g_pDisplay is set last and so marks a complete start, which makes further calls return at once.
bool StartGui() {
  if (g_pDisplay != nullptr) return true;
  setenv("NO_AT_BRIDGE", "1", 1);
  // GTK reads its environment while it initialises, so this has to precede wxEntryStart. The X11
  // backend is needed because grabs and pointer input go through X.
  setenv("GDK_BACKEND", "x11", 1);
  g_pServer = new testing_x::XServer;  // lives until the process exits
  if (!g_pServer->Start("1024x768x24")) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  static int argc = 1;
  static char arg0[] = "preview_test";
  static char* argv[] = {arg0, nullptr};
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "wx did not start on %s\n", g_pServer->display().c_str());
    return false;
  }
  wxInitAllImageHandlers();
  ui::SetUiThread();
  g_pDisplay = XOpenDisplay(nullptr);
  if (g_pDisplay == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", g_pServer->display().c_str());
    return false;
  }
  return true;
}

void Pump() {
  // FALSE keeps each iteration from blocking, and the cap of 1000 ends the loop even if a source
  // is always ready.
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); i++) {
  }
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

// The predicate can run several times per round and once more after the deadline, so it should be
// cheap and free of side effects.
bool PumpUntil(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return pred();
    Pump();
    if (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Shot GrabClient(wxWindow* win) {
  Shot shot;
  const wxPoint pt = win->ClientToScreen(wxPoint(0, 0));
  const wxSize size = win->GetClientSize();
  shot.x = pt.x;
  shot.y = pt.y;
  shot.width = size.x;
  shot.height = size.y;
  // Filled with black beforehand, so a failed grab still returns a shot of the right size.
  shot.rgb.assign((size_t)size.x * size.y, 0);
  XSync(g_pDisplay, False);
  // Reads the root window, so anything covering the client area is in the picture too. The area
  // must lie wholly on the screen, or X refuses the request.
  XImage* pImage = XGetImage(g_pDisplay, DefaultRootWindow(g_pDisplay), pt.x, pt.y, size.x, size.y,
                             AllPlanes, ZPixmap);
  if (pImage == nullptr) return shot;
  for (int y = 0; y < size.y; y++) {
    for (int x = 0; x < size.x; x++) shot.rgb[(size_t)y * size.x + x] = XGetPixel(pImage, x, y) & 0xFFFFFF;
  }
  XDestroyImage(pImage);
  return shot;
}

bool SaveShot(const Shot& shot, const std::string& path) {
  wxImage image(shot.width, shot.height);
  for (int y = 0; y < shot.height; y++) {
    for (int x = 0; x < shot.width; x++) {
      const uint32_t c = shot.At(x, y);
      image.SetRGB(x, y, c >> 16, (c >> 8) & 0xFF, c & 0xFF);
    }
  }
  return image.SaveFile(path, wxBITMAP_TYPE_PNG);
}

// Packed as 0xRRGGBB like the pixels of a Shot, so the two compare directly.
uint32_t FaceColour() {
  const wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  return ((uint32_t)c.Red() << 16) | ((uint32_t)c.Green() << 8) | c.Blue();
}

void PointerMove(int x, int y) {
  XTestFakeMotionEvent(g_pDisplay, -1, x, y, CurrentTime);
  // Without the flush the request could stay in Xlib's output buffer while the test waits for its
  // effect.
  XFlush(g_pDisplay);
}

bool PointerMoveUntil(int x, int y, const std::function<bool()>& followed, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // One move at a time, each after the events of the last have run: a second move sent right
  // behind the first is the one that is dropped.
  for (int step = 0;; step++) {
    // Alternating between x and x + 1 makes each attempt a real movement, so the pointer may end
    // one pixel to the right.
    PointerMove(step % 2 == 0 ? x : x + 1, y);
    if (PumpUntil(followed, 200)) return true;
    // Checked only after a wait of up to 200 ms: a timeout of 500 allows about three moves and
    // ends near 600 ms.
    if (std::chrono::steady_clock::now() > deadline) return followed();
  }
}

void PointerButton(unsigned button, bool press) {
  XTestFakeButtonEvent(g_pDisplay, button, press ? True : False, CurrentTime);
  XFlush(g_pDisplay);
}

std::vector<uint8_t> GreyBmp(int width, int height, const std::function<uint8_t(int, int)>& grey) {
  std::vector<uint8_t> file(kGreyBmpHeaderSize + (size_t)width * height);
  _MakeBmpHeader(kBmpGrey, width, height, file.data());
  for (int y = 0; y < height; y++) {
    // Rows are top-down and unpadded: at width 5, pixel (2, 1) lies 7 bytes past the header.
    for (int x = 0; x < width; x++) file[kGreyBmpHeaderSize + (size_t)y * width + x] = grey(x, y);
  }
  return file;
}

std::vector<uint8_t> ColorBmp(int width, int height, const std::function<uint32_t(int, int)>& rgb) {
  std::vector<uint8_t> file(kColorBmpHeaderSize + (size_t)width * height * 3);
  _MakeBmpHeader(kBmpColor, width, height, file.data());
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint32_t c = rgb(x, y);
      uint8_t* p = &file[kColorBmpHeaderSize + ((size_t)y * width + x) * 3];
      // Bytes go in as blue, green, red, so 0x112233 is stored as 33 22 11.
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = c >> 16;
    }
  }
  return file;
}

}  // namespace previewtest
