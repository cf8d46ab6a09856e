// The preview per frame: CImageCtrl::load (the BMP file read, the image made drawable, the paint
// through the memory bitmap onto the screen) called from a thread of its own as the preview
// thread does, while this thread runs the user-interface event loop. Grey and colour frames of
// 1920 x 1080 and 2592 x 1944, into the main window's control (own size, top left) and the
// floating window's (fitted, scaled down), and into the main control at the 640 x 480 its
// window's refit sets. Beside it the floor: making a bitmap of the frame's
// size from pixels already in memory (a wxBitmap from a wxImage, made ready to draw), and that
// floor with the bitmap drawn onto the control's window, which every paint has to do. Then the
// BMP reader against wx's BMP handler, and a run paced like a 30 fps camera at 1920 x 1080.
// Needs an X display (run it under xvfb-run -a).
#include <time.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/panel.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_conditions.h"
#include "platform/ui/ui_thread.h"
#include "scanner/ImageCtrl.h"
#include "scanner/preview_image.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_preview.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A camera-like frame: gradients with fine stripes, so that no layer can take shortcuts.
std::vector<uint8_t> MakeFile(int w, int h, bool colour) {
  const uint32_t header = colour ? kColorBmpHeaderSize : kGreyBmpHeaderSize;
  const int channels = colour ? 3 : 1;
  std::vector<uint8_t> file(header + (size_t)w * h * channels);
  _MakeBmpHeader(colour ? kBmpColor : kBmpGrey, w, h, file.data());
  uint8_t* p = file.data() + header;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < channels; c++) *p++ = (uint8_t)((x * (c + 1) + y * 3 + ((x / 3) & 1) * 80) & 0xFF);
  return file;
}

struct Figures {
  int frames = 0;
  double wall = 0;     // seconds
  double cpu = 0;      // process CPU seconds (preview thread and user-interface thread)
  double worker = 0;   // CPU seconds of the loading thread alone
  int late = 0;        // paced runs: frames whose load ended after the next frame was due
};

// Runs work on a thread of its own while this thread runs the event loop, until work returns.
void WhileLoopRuns(const std::function<void()>& work) {
  wxGUIEventLoop loop;
  std::thread worker([&] {
    work();
    wxTheApp->CallAfter([&loop] { loop.Exit(); });
  });
  loop.Run();
  worker.join();
}

// Loads the file into ctrl for one second of warm-up, then for `seconds`; paced at fps when
// fps > 0.
Figures RunLoads(CImageCtrl* ctrl, const std::vector<uint8_t>& file, double seconds, double fps,
                 const std::function<void()>& afterFirstLoad = {}) {
  Figures f;
  WhileLoopRuns([&] {
    ctrl->load(file.data(), (uint32_t)file.size());
    if (afterFirstLoad) afterFirstLoad();
    const auto warm = Clock::now();
    while (Since(warm) < 1.0) ctrl->load(file.data(), (uint32_t)file.size());
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double th0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    auto due = start;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(fps > 0 ? 1.0 / fps : 0));
    while (Since(start) < seconds) {
      if (ctrl->load(file.data(), (uint32_t)file.size()) != 1) std::fprintf(stderr, "load failed\n");
      f.frames++;
      if (fps > 0) {
        due += period;
        if (Clock::now() > due) f.late++;
        std::this_thread::sleep_until(due);
      }
    }
    f.wall = Since(start);
    f.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    f.worker = Seconds(CLOCK_THREAD_CPUTIME_ID) - th0;
  });
  return f;
}

// Per-call wall and CPU milliseconds of fn, over about `seconds`.
std::pair<double, double> TimeCalls(const std::function<void()>& fn, double seconds) {
  for (int i = 0; i < 3; i++) fn();
  int n = 0;
  const double cpu0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = Clock::now();
  while (Since(start) < seconds) {
    fn();
    n++;
  }
  return {Since(start) * 1e3 / n, (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0) * 1e3 / n};
}

}  // namespace

int main(int argc, char** argv) {
  PrintBenchConditions("preview_bench");
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "preview_bench: no X display (run it under xvfb-run -a)\n");
    return 1;
  }
  // The optional arguments are the measured seconds per case and a text that the frame and
  // control names must contain (e.g. "colour 1920x1080 main 640", to profile one case); wx sees
  // the program name alone.
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const std::string only = argc > 2 ? argv[2] : "";
  const auto chosen = [&only](const char* frameName, const char* controlName) {
    return (std::string(frameName) + " " + controlName).find(only) != std::string::npos;
  };
  int wxArgc = 1;
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "preview_bench: wx did not start\n");
    return 1;
  }
  wxInitAllImageHandlers();
  ui::SetUiThread();

  auto* frame = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(1300, 920));
  auto* panel = new wxPanel(frame);
  auto* mainCtrl = new CImageCtrl(panel, 1002, wxPoint(0, 0), wxSize(1282, 902));
  mainCtrl->m_u32FitMode = 0;
  mainCtrl->m_bKeepAspect = false;
  mainCtrl->m_u32Align = 0;
  auto* flyFrame = new wxFrame(nullptr, wxID_ANY, "fly", wxPoint(1300, 0), wxSize(380, 290));
  auto* flyCtrl = new CImageCtrl(flyFrame, 1023, wxPoint(0, 0), wxSize(380, 290));
  frame->Show();
  flyFrame->Show();
  const auto shown = Clock::now();
  while (Since(shown) < 0.5) wxTheApp->Yield(true);

  struct Case {
    const char* name;
    int w, h;
    bool colour;
  } cases[] = {
      {"grey 1920x1080", 1920, 1080, false},
      {"colour 1920x1080", 1920, 1080, true},
      {"grey 2592x1944", 2592, 1944, false},
      {"colour 2592x1944", 2592, 1944, true},
  };
  const wxSize mainSize = mainCtrl->GetClientSize();
  const wxSize flySize = flyCtrl->GetClientSize();
  std::printf("\nload + paint per frame; main control %dx%d (own size, top left), floating %dx%d (fitted)\n",
              mainSize.x, mainSize.y, flySize.x, flySize.y);
  std::printf("floor: wxBitmap of the frame's size made ready to draw from a wxImage already in memory\n");
  std::printf("floor+screen: that bitmap also drawn onto the control's window (clipped to it)\n");
  std::printf("target: within 2.00x of the floor\n\n");
  std::printf("%-17s %-9s %8s %8s %8s %8s %8s %8s %8s %8s\n", "frame", "control", "wall ms", "CPU ms",
              "loader", "floor", "+screen", "wall/fl", "CPU/fl", "wall/fs");
  wxBitmap one(1, 1);
  for (const Case& c : cases) {
    if (!chosen(c.name, "main") && !chosen(c.name, "main 640") && !chosen(c.name, "floating")) continue;
    const std::vector<uint8_t> file = MakeFile(c.w, c.h, c.colour);
    wxImage pixels(c.w, c.h, false);
    std::memcpy(pixels.GetData(), MakeFile(c.w, c.h, true).data() + kColorBmpHeaderSize, (size_t)c.w * c.h * 3);
    const auto floor = TimeCalls([&] {
      wxBitmap bitmap(pixels);
      wxMemoryDC dc(one);
      dc.DrawBitmap(bitmap, 0, 0);  // makes the bitmap's drawable form
    }, 1.0);
    // The main control as laid out at start (own size) and after the window's refit (640 x 480).
    struct Target {
      const char* name;
      CImageCtrl* ctrl;
      bool b640;
    } targets[] = {{"main", mainCtrl, false}, {"main 640", mainCtrl, true}, {"floating", flyCtrl, false}};
    for (const Target& t : targets) {
      if (!chosen(c.name, t.name)) continue;
      CImageCtrl* ctrl = t.ctrl;
      const char* name = t.name;
      const auto screen = TimeCalls([&] {
        wxBitmap bitmap(pixels);
        wxClientDC dc(ctrl);
        dc.DrawBitmap(bitmap, 0, 0);
      }, 1.0);
      g_bFirstLoad = 1;  // lay each control out for this frame size
      const Figures f = RunLoads(ctrl, file, seconds, 0, [&] {
        if (t.b640) ctrl->SetDisplaySize(640, 480);
      });
      const double wall = f.wall * 1e3 / f.frames, cpu = f.cpu * 1e3 / f.frames;
      std::printf("%-17s %-9s %8.2f %8.2f %8.2f %8.2f %8.2f %7.2fx %7.2fx %7.2fx\n", c.name, name, wall, cpu,
                  f.worker * 1e3 / f.frames, floor.first, screen.first, wall / floor.first, cpu / floor.first,
                  wall / screen.first);
    }
  }

  std::printf("\nBMP file to image, per read (own reader vs wx's BMP handler)\n");
  std::printf("%-18s %12s %12s %12s %12s %8s\n", "frame", "own wall ms", "own CPU ms", "wx wall ms", "wx CPU ms",
              "wx/own");
  for (const Case& c : cases) {
    if (!chosen(c.name, "reader")) continue;
    const std::vector<uint8_t> file = MakeFile(c.w, c.h, c.colour);
    const auto own = TimeCalls([&] {
      std::unique_ptr<PreviewImage> image;
      ReadPreviewBmp(file.data(), (uint32_t)file.size(), &image);
    }, 1.0);
    bool wxOk = true;
    const auto viaWx = TimeCalls([&] {
      wxMemoryInputStream in(file.data(), file.size());
      wxImage image;
      wxOk = wxOk && image.LoadFile(in, wxBITMAP_TYPE_BMP) && image.GetWidth() == c.w;
    }, 1.0);
    std::printf("%-18s %12.2f %12.2f %12.2f %12.2f %7.2fx%s\n", c.name, own.first, own.second, viaWx.first,
                viaWx.second, viaWx.first / own.first, wxOk ? "" : "  (wx failed)");
  }

  std::printf("\npaced like a 30 fps camera, main control shown at 640 x 480 as after the refit, %.0f s\n", seconds);
  std::printf("%-18s %8s %8s %10s %12s\n", "frame", "frames", "late", "cores", "target");
  for (const Case& c : {cases[0], cases[1]}) {
    if (!chosen(c.name, "paced")) continue;
    const std::vector<uint8_t> file = MakeFile(c.w, c.h, c.colour);
    g_bFirstLoad = 1;
    const Figures f = RunLoads(mainCtrl, file, seconds, 30.0, [&] { mainCtrl->SetDisplaySize(640, 480); });
    std::printf("%-18s %8d %8d %10.2f %12s\n", c.name, f.frames, f.late, f.cpu / f.wall, "< 1.00 core");
  }
  frame->Destroy();
  flyFrame->Destroy();
  wxTheApp->Yield(true);
  wxEntryCleanup();
  return 0;
}
