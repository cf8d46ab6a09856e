// Capture and frame decoding: time per frame of the grabber callback's copy and of the decoding
// stage's turn (grey, and grey plus colour), beside plain tjDecompress2 on the same frames.
//
//   capture_bench [--seconds S]     (measured time per case, default 2; 0.5 s warm-up first)
//
// Targets: the stage adds under 10 % to the bare decompression, and keeps up with 30 frames
// per second at 1920 x 1080 with its 10 ms sleep per turn.
#include "bench/bench_conditions.h"
#include <sys/utsname.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scanner/VondrelDlg.h"
#include "scanner/scan_capture.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "scripts/scenegen/scenegen.h"
#include "tqv/tqv_non_blocking_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

double g_dSeconds = 2.0;

constexpr int kRounds = 5;

// Seconds per call of fn over calls that last about _dSeconds.
double Round(const std::function<void()>& fn, double _dSeconds) {
  long n = 0;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(_dSeconds);
  Clock::time_point now;
  do {
    fn();
    ++n;
    now = Clock::now();
  } while (now < end);
  return std::chrono::duration<double>(now - start).count() / static_cast<double>(n);
}

// Seconds per call of a and of b: 0.5 s warm-up each, then kRounds alternating rounds that
// share g_dSeconds per function; the fastest round of each counts, so that other work on the
// machine disturbs the comparison as little as possible.
std::pair<double, double> TimePair(const std::function<void()>& a, const std::function<void()>& b) {
  Round(a, 0.5);
  Round(b, 0.5);
  double dA = 1e9, dB = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    dA = std::min(dA, Round(a, g_dSeconds / kRounds));
    dB = std::min(dB, Round(b, g_dSeconds / kRounds));
  }
  return {dA, dB};
}

void PrintConditions() {
  PrintBenchConditions("capture_bench (libjpeg-turbo TurboJPEG API)");
  std::printf("per case %.1f s in %d alternating rounds after 0.5 s warm-up, fastest round shown; frames: scene composer, colour JPEG quality 85\n\n", g_dSeconds, kRounds);
}

// Bare decompression of one frame (grey, or grey then BGR) with a handle made once.
std::function<void()> Bare(tjhandle t, const std::vector<uint8_t>& jpeg, int w, int h, std::vector<uint8_t>* grey,
                           std::vector<uint8_t>* bgr) {
  return [=, &jpeg] {
    tjDecompress2(t, jpeg.data(), jpeg.size(), grey->data(), w, 0, h, TJPF_GRAY, 0);
    if (bgr != nullptr) tjDecompress2(t, jpeg.data(), jpeg.size(), bgr->data(), w, 0, h, TJPF_BGR, 0);
  };
}

// One turn of the stage, with a new camera frame handed over by the callback before it (the
// callback's copy is timed on its own and taken off).
std::function<void()> Stage(CVondrelDlg* dlg, CFakeCallbackL* cb, const std::vector<uint8_t>& jpeg) {
  return [=, &jpeg] {
    cb->BufferCB(0.0, const_cast<BYTE*>(jpeg.data()), static_cast<LONG>(jpeg.size()));
    _MyJpegDecodeTurn(dlg);
  };
}

void Row(const char* what, double sec, double bare) {
  std::printf("  %-26s %8.3f ms  %7.1f fps", what, sec * 1e3, 1.0 / sec);
  if (bare > 0) std::printf("   %+6.1f %% vs bare (target < +10 %%)", (sec / bare - 1.0) * 100.0);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0) g_dSeconds = std::atof(argv[i + 1]);
  PrintConditions();

  static TQV_NON_BLOCKING_BUFFER s_stJpeg, s_stY;
  TQV_NON_BLOCKING_BUFFER_PARAMS stJpeg = {kJpegFrameSlotSize}, stY = {kYFrameSlotSizeColor};
  g_hndJpegFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stJpeg, &s_stJpeg);
  g_hndYFrameNonBlockingBuffer = TQV_NON_BLOCKING_BUFFER_Init(&stY, &s_stY);
  if (g_hndJpegFrameNonBlockingBuffer == nullptr || g_hndYFrameNonBlockingBuffer == nullptr) return 1;
  static CVondrelDlg s_dlg;
  CFakeCallbackL cb;

  struct Size {
    const char* preset;
    int w, h;
  } sizes[] = {{"hd20", 1280, 720}, {"hd20", 1920, 1080}, {"qsxga40", 2592, 1944}};
  for (const Size& s : sizes) {
    scenegen::SceneOptions o = scenegen::Preset(s.preset, 7);
    o.width = s.w;
    o.height = s.h;
    o.colour = true;
    o.jpegQuality = 0;
    scenegen::Scene scene = scenegen::MakeScene(o);
    std::vector<uint8_t> jpeg = scenegen::EncodeJpeg(scene.bgr.data(), s.w, s.h, 3, 85);
    std::printf("%d x %d MJPG, %zu bytes per frame\n", s.w, s.h, jpeg.size());

    auto copy = [&] { cb.BufferCB(0.0, jpeg.data(), static_cast<LONG>(jpeg.size())); };
    double dCopy = TimePair(copy, copy).first;
    Row("capture copy (BufferCB)", dCopy, 0);

    std::vector<uint8_t> grey(static_cast<size_t>(s.w) * s.h), bgr(grey.size() * 3);
    tjhandle t = tjInitDecompress();
    s_dlg.m_u32FrameWidth = static_cast<uint32_t>(s.w);
    s_dlg.m_u32FrameHeight = static_cast<uint32_t>(s.h);
    s_dlg.m_bFrameCompressed = 1;
    s_dlg.m_bColorPreview = 0;
    auto [dBareGrey, dStageGrey] = TimePair(Bare(t, jpeg, s.w, s.h, &grey, nullptr), Stage(&s_dlg, &cb, jpeg));
    double dGrey = dStageGrey - dCopy;
    Row("bare tjDecompress2 grey", dBareGrey, 0);
    Row("stage turn, grey", dGrey, dBareGrey);
    s_dlg.m_bColorPreview = 1;
    s_dlg.m_bOutputPreview = 1;
    auto [dBareColour, dStageColour] = TimePair(Bare(t, jpeg, s.w, s.h, &grey, &bgr), Stage(&s_dlg, &cb, jpeg));
    double dColour = dStageColour - dCopy;
    tjDestroy(t);
    Row("bare grey + BGR", dBareColour, 0);
    Row("stage turn, grey + colour", dColour, dBareColour);
    std::printf("  stage with its 10 ms sleep: %.1f fps grey, %.1f fps with colour%s\n\n", 1.0 / (dGrey + 0.010),
                1.0 / (dColour + 0.010), s.w == 1920 ? "  (target >= 30 fps grey)" : "");
  }
  return 0;
}
