// Support of the preview's tests on a real display: a private X server with a wx application
// whose user-interface thread is the test's main thread, event pumping with a bound, screen
// pixels read back from the X server, pointer input through XTest, and BMP files made by the
// frame slots' own header writer.
#ifndef TESTS_SCANNER_PREVIEW_FIXTURE_H
#define TESTS_SCANNER_PREVIEW_FIXTURE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace previewtest {

// Starts Xvfb (1024 x 768) and the wx application once per process, before any other thread
// exists, and makes the calling thread the user-interface thread. False with the reason on stderr.
bool StartGui();

// Runs the user-interface thread's events until pred() holds or timeout_ms have passed; returns
// pred() at the end.
bool PumpUntil(const std::function<bool()>& pred, int timeout_ms = 5000);
// Runs the events that are due now.
void Pump();

// Screen pixels as 0xRRGGBB, read from the X server.
struct Shot {
  int x = 0, y = 0, width = 0, height = 0;  // the screen rectangle read
  std::vector<uint32_t> rgb;
  uint32_t At(int px, int py) const { return rgb[(size_t)py * width + px]; }  // relative to x, y
};
// The client area of win as the screen shows it now.
Shot GrabClient(wxWindow* win);
// Saves a shot as a PNG file (to look at it).
bool SaveShot(const Shot& shot, const std::string& path);

// The button-face colour as 0xRRGGBB.
uint32_t FaceColour();

// Pointer input through XTest, in screen pixels; each call is flushed to the server.
void PointerMove(int x, int y);
void PointerButton(unsigned button, bool press);  // 1 left, 4 wheel forward, 5 wheel back
// Moves the pointer to (x, y) and runs the events until followed() holds (at most timeout_ms);
// returns followed() at the end. A window hears of pointer motion as motion hints: after each
// motion event the toolkit asks for the next one, and a move that the server makes before it
// has asked reaches the window as no event at all (the server's pointer is there, the window
// never learns of it). A hand on a mouse sends a stream of moves; this moves the pointer on to
// the next pixel and back, one move at a time, until the window has followed it.
bool PointerMoveUntil(int x, int y, const std::function<bool()>& followed, int timeout_ms = 5000);

// A grey BMP file as the frame slots hold it (1078 bytes of headers, top row first, rows not
// padded), its pixel (x, y) being grey(x, y).
std::vector<uint8_t> GreyBmp(int width, int height, const std::function<uint8_t(int, int)>& grey);
// A colour BMP file as the frame slots hold it (54 bytes of headers), pixel (x, y) rgb(x, y) as
// 0xRRGGBB.
std::vector<uint8_t> ColorBmp(int width, int height, const std::function<uint32_t(int, int)>& rgb);

}  // namespace previewtest

#endif
