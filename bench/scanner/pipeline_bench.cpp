// Benchmark of the whole scan pipeline as the program runs it: a file camera at 30 frames per
// second, capture, frame decoding, the decode pass with its filters and the outputs, with the
// text file and the WebSocket push on and preview, sound and keyboard off, the default
// mistake-prevention retries. Each case runs the program's own start-up (the main dialog, its
// settings file, its timers and worker threads) in a child process of its own, beside one
// WebSocket client on port 9988 (run the benchmark inside its own network namespace).
//
// It prints, for generated scenes at 1280 x 720, 1920 x 1080 and 2592 x 1944 with colour preview
// off and on, with the kit on all cores and with its pool limited to 4 threads: the frames per
// second of the four stages (the four counters of the frame-rate line), the time from a scene's
// first frame arriving in the capture callback to each of its codes reaching the WebSocket client
// (median and 99th percentile), the share of the scenes' codes that reached it, the cores used
// (process CPU time over wall time) and the resident memory against the frame slots plus 60 MiB.
// Then the cores busy for a code-free camera and for a camera with 20 codes in every frame, on all
// cores and under "taskset -c 0-3".
//
//   pipeline_bench [--seconds S] [--quick] [--kit-only]
//
// Before the runs it decodes each scene's grey frame with the kit alone, as the decode pass calls
// it, and lists the codes the kit never reads there and its false reads; the latency table then
// tells those codes' showings ("unread") apart from codes the kit reads that did not reach the
// client ("lost": the pipeline's own loss). --kit-only stops after that list.
//
// The program opens its windows: run it on an X display (xvfb-run -a) in its own network
// namespace.
//
// The camera of the latency cases loops over three scenes, each held for 15 frames and followed
// by 15 frames of a desk without code; the batch clears after 200 ms without a code, so every
// scene's codes are new to the batch each time they come round.
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_conditions.h"
#include "bench/bench_process.h"
#include "decoderkit/kit_pool.h"
#include "platform/ui/ui_controls.h"
#include "scanner/VondrelApp.h"
#include "scanner/scan_decode_callback.h"
#include "scanner/scan_decode_pass.h"
#include "scanner/scan_decoder_kit.h"
#include "scanner/scan_jpeg_decode.h"
#include "scanner/scan_pipeline.h"
#include "scripts/scenegen/scenegen.h"
#include "tests/websocketsrc/ws_test_support.h"
#include "tqv/tqv_non_blocking_buffer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHoldFrames = 15, kGapFrames = 15, kLatencyScenes = 3;
constexpr uint16_t kPort = 9988;

// A code's text reduced to its letters and digits: the push writes GS1 data with the
// identifiers in parentheses or with GS kept, either way the same letters and digits.
std::string Key(const std::string &_s) {
    std::string k;
    for (unsigned char c : _s)
        if (std::isalnum(c)) k += static_cast<char>(c);
    return k;
}

// --- the child: one run of the program ---------------------------------------------------------

// What the camera's frames are: scene number by JPEG size (-1: a frame without code), and the
// scene of every code.
std::map<uint32_t, int> g_mSceneBySize;
std::map<std::string, int> g_mSceneByCode;
std::map<std::string, bool> g_mKitReads; // whether the kit alone reads the code in its scene's frame
std::vector<int> g_vCodesInScene;

// Written by the capture callback's thread (through the buffer wrappers), read by the client.
std::atomic<bool> g_bWindow{false};
std::vector<std::atomic<double>> *g_pvHoldStart = nullptr; // first arrival of the current hold
std::atomic<int> g_as32HoldsInWindow[64];
double g_dPendingArrival = 0;
std::atomic<uint8_t *> g_pu8PendingSlot{nullptr};
int g_s32LastScene = -2;

// The frame-rate line's texts with the time they were set; the other controls' last texts.
class RecordingWindow : public ui::Backend {
  public:
    void SetText(ui::Window w, int id, const std::string &text) override {
        std::lock_guard<std::mutex> lock(mtx_);
        texts_[{int(w), id}] = text;
        if (w == ui::Window::kMain && id == 1005) rates_.push_back({WallMs(), text});
    }
    std::string GetText(ui::Window w, int id) override {
        std::lock_guard<std::mutex> lock(mtx_);
        return texts_[{int(w), id}];
    }
    void SetCheck(ui::Window, int, bool) override {}
    bool GetCheck(ui::Window, int) override { return false; }
    void SetComboSel(ui::Window, int, int) override {}
    int GetComboSel(ui::Window, int) override { return -1; }
    int MessageBox(const std::string &text, const std::string &, unsigned) override {
        std::fprintf(stderr, "message box: %s\n", text.c_str());
        return ui::IDOK;
    }
    // Mean of each of the four counters over the lines set between the two times.
    bool Rates(double _t0, double _t1, double _ad[4]) {
        std::lock_guard<std::mutex> lock(mtx_);
        int n = 0;
        std::fill(_ad, _ad + 4, 0.0);
        for (const auto &[t, text] : rates_) {
            unsigned a[4];
            if (t < _t0 || t > _t1 || std::sscanf(text.c_str(), "%u, %u, %u, %u", &a[0], &a[1], &a[2], &a[3]) != 4)
                continue;
            for (int i = 0; i < 4; ++i) _ad[i] += a[i];
            ++n;
        }
        for (int i = 0; n && i < 4; ++i) _ad[i] /= n;
        return n > 0;
    }

  private:
    std::mutex mtx_;
    std::map<std::pair<int, int>, std::string> texts_;
    std::vector<std::pair<double, std::string>> rates_;
};

} // namespace

// The camera's frames are stamped where the capture callback takes and gives back its JPEG slot
// (the program links with --wrap for both calls).
extern "C" int __real_TQV_NON_BLOCKING_BUFFER_Lock(TQV_HANDLE, TQV_LOCKER_E, uint8_t **);
extern "C" int __real_TQV_NON_BLOCKING_BUFFER_Unlock(TQV_HANDLE, const void *);
extern "C" int __wrap_TQV_NON_BLOCKING_BUFFER_Lock(TQV_HANDLE _h, TQV_LOCKER_E _en, uint8_t **_pp) {
    const double t = WallMs();
    const int s32Ret = __real_TQV_NON_BLOCKING_BUFFER_Lock(_h, _en, _pp);
    if (_h == g_hndJpegFrameNonBlockingBuffer && _en == TQV_LOCKER_PRODUCER && s32Ret == 1) {
        g_dPendingArrival = t;
        g_pu8PendingSlot = *_pp;
    }
    return s32Ret;
}
extern "C" int __wrap_TQV_NON_BLOCKING_BUFFER_Unlock(TQV_HANDLE _h, const void *_p) {
    if (_h == g_hndJpegFrameNonBlockingBuffer && _p == g_pu8PendingSlot.load() && g_pvHoldStart) {
        g_pu8PendingSlot = nullptr;
        const auto it = g_mSceneBySize.find(static_cast<const JpegFrameSlot *>(_p)->u32Size);
        const int s32Scene = it == g_mSceneBySize.end() ? -1 : it->second;
        if (s32Scene >= 0 && s32Scene != g_s32LastScene) {
            (*g_pvHoldStart)[size_t(s32Scene)].store(g_dPendingArrival);
            if (g_bWindow.load()) g_as32HoldsInWindow[s32Scene].fetch_add(1);
        }
        g_s32LastScene = s32Scene;
    }
    return __real_TQV_NON_BLOCKING_BUFFER_Unlock(_h, _p);
}

namespace {

struct ChildArgs {
    std::string camera;
    int colour = 0, kitThreads = 0;
    double seconds = 6;
};

bool ReadCameraMap(const std::string &_strFolder) {
    std::ifstream in(_strFolder + "/codes.txt");
    std::string kind;
    while (in >> kind) {
        if (kind == "frame") {
            uint32_t size = 0;
            int scene = 0;
            in >> scene >> size;
            g_mSceneBySize[size] = scene;
            if (scene >= 0 && size_t(scene) >= g_vCodesInScene.size()) g_vCodesInScene.resize(size_t(scene) + 1, 0);
        } else if (kind == "code") {
            int scene = 0, reads = 0;
            std::string key;
            in >> scene >> key >> reads;
            g_mSceneByCode[key] = scene;
            g_mKitReads[key] = reads > 0;
            if (size_t(scene) >= g_vCodesInScene.size()) g_vCodesInScene.resize(size_t(scene) + 1, 0);
            ++g_vCodesInScene[size_t(scene)];
        }
    }
    return !g_mSceneBySize.empty();
}

void WriteSettings(const std::string &_strFolder, int _s32Colour) {
    std::ofstream out(_strFolder + "/Tarvex批扫平台.ini");
    out << "[Setting]\nCameraByDb=0\nCameraIndex=0\nResolutionIndex=0\n"
        << "ColorPreview=" << _s32Colour << "\nOutputPreview=0\nOutputTxt=1\nOutputAudio=0\nOutputKeyevent=0\n"
        << "OutputWebsocket=1\nOpenEAN13=1\nOpenEAN8=1\nOpenUPCA=1\nOpenUPCE=1\nOpenQR=1\nOpenDM=1\nOpenCODE39=1\n"
        << "ClearBufferTimeout=200\n";
}

long StatusKb(const char *_szKey) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(_szKey, 0) == 0) return std::atol(line.c_str() + std::strlen(_szKey));
    return -1;
}

// The measuring thread: waits for the pipeline, connects the client, warms up, measures, prints
// one "RESULT" line and ends the process as the program's close does.
[[noreturn]] void Measure(const ChildArgs &_a, RecordingWindow &_window) {
    // Every code that reaches the client, with the first arrival of the hold it belongs to.
    struct Arrival {
        double start, ms;
        std::string key;
    };
    std::vector<Arrival> arrivals;
    std::vector<std::string> wrong; // texts that reached the client while measuring and are no code shown
    std::atomic<bool> stop{false};
    std::mutex mtx;
    // The client: connects once the server thread listens.
    std::unique_ptr<wstest::RawClient> client;
    for (int i = 0; i < 200 && !client; ++i) {
        auto c = std::make_unique<wstest::RawClient>(kPort);
        if (c->connected() && c->handshake()) client = std::move(c);
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!client) {
        std::printf("RESULT error=no-websocket\n");
        std::fflush(stdout);
        _exit(1);
    }
    std::thread reader([&] {
        while (!stop.load()) {
            wstest::RawClient::Frame f = client->readFrame(200);
            if (!f.ok) continue;
            const double now = WallMs();
            const auto it = g_mSceneByCode.find(Key(f.payload));
            if (it == g_mSceneByCode.end()) {
                std::lock_guard<std::mutex> lock(mtx);
                if (g_bWindow.load()) wrong.push_back(f.payload);
                continue;
            }
            const double start = (*g_pvHoldStart)[size_t(it->second)].load();
            std::lock_guard<std::mutex> lock(mtx);
            if (start > 0) arrivals.push_back({start, now - start, it->first});
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // warm-up: a whole camera loop and more
    const double t0 = WallMs(), c0 = ProcessCpuMs();
    g_bWindow = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(_a.seconds * 1000)));
    g_bWindow = false;
    const double t1 = WallMs(), c1 = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // codes of the last holds still on their way
    stop = true;
    reader.join();
    // The holds that began in the window: their codes' latencies, and how many reached the client.
    std::vector<double> latency;
    std::map<std::string, int> mArrived;
    for (const Arrival &a : arrivals)
        if (a.start >= t0 && a.start < t1) latency.push_back(a.ms), ++mArrived[a.key];
    double rates[4];
    const bool bRates = _window.Rates(t0 + 500, t1 + 500, rates);
    int expected = 0;
    for (size_t s = 0; s < g_vCodesInScene.size() && s < 64; ++s) expected += g_as32HoldsInWindow[s] * g_vCodesInScene[s];
    // The showings of codes the kit never reads in their frame, and those of codes it reads that
    // did not reach the client, each such code on a "LOST" line with its missing and shown count.
    int unread = 0, lost = 0;
    for (const auto &[key, scene] : g_mSceneByCode) {
        const int shown = scene < 64 ? g_as32HoldsInWindow[scene].load() : 0;
        const int missing = std::max(0, shown - mArrived[key]);
        if (!g_mKitReads[key]) {
            unread += shown;
        } else if (missing > 0) {
            lost += missing;
            std::printf("LOST %s %d %d\n", key.c_str(), missing, shown);
        }
    }
    for (const std::string &w : wrong) std::printf("WRONG %s\n", Key(w).c_str());
    std::sort(latency.begin(), latency.end());
    auto pct = [&](double q) { return latency.empty() ? -1.0 : latency[std::min(latency.size() - 1, size_t(q * latency.size()))]; };
    std::printf("RESULT ok=1 camera=%.1f jpeg=%.1f decode=%.1f preview=%.1f rates=%d latency_med=%.1f latency_p99=%.1f "
                "samples=%zu received=%d expected=%d unread=%d lost=%d wrong=%zu cores=%.2f rss_kb=%ld hwm_kb=%ld\n",
                rates[0], rates[1], rates[2], rates[3], bRates ? 1 : 0, pct(0.5), pct(0.99), latency.size(),
                static_cast<int>(latency.size()), expected, unread, lost, wrong.size(), (c1 - c0) / (t1 - t0), StatusKb("VmRSS:"), StatusKb("VmHWM:"));
    std::fflush(stdout);
    _exit(0);
}

int RunChild(const ChildArgs &_a, int _argc, char **_argv) {
    if (!ReadCameraMap(_a.camera)) {
        std::printf("RESULT error=camera-map\n");
        return 1;
    }
    static std::vector<std::atomic<double>> vHold(g_vCodesInScene.size() + 1);
    g_pvHoldStart = &vHold;
    char szSelf[4096] = {};
    if (readlink("/proc/self/exe", szSelf, sizeof szSelf - 1) <= 0) return 1;
    WriteSettings(fs::path(szSelf).parent_path().string(), _a.colour);
    setenv("VONDREL_FILE_CAMERA", (_a.camera + "/camera.txt").c_str(), 1);
    // The single-instance check counts the program's processes of this process group only, so
    // that copies of the program run by others on this machine do not stop this one.
    setpgid(0, 0);
    setenv("VONDREL_PROCESS_GROUP", std::to_string(getpgrp()).c_str(), 1);
    decoderkit::SetPoolThreadLimit(static_cast<size_t>(_a.kitThreads));
    // The program's own desktop start (its windows are real), then the recording backend in
    // place of the window's controls, so that the frame-rate line is read as it is set.
    if (!theApp.InitApplication(_argc, _argv)) {
        std::printf("RESULT error=no-display\n");
        return 1;
    }
    static RecordingWindow window;
    ui::SetBackend(&window);
    std::thread([&] { Measure(_a, window); }).detach();
    return theApp.InitInstance(); // the program's own start; the measuring thread ends the process
}

// --- the parent: cameras, runs, tables ---------------------------------------------------------

struct RunResult {
    bool ok = false;
    std::map<std::string, double> v;
    std::vector<std::string> lost;  // "LOST" lines: key, showings missing, showings
    std::vector<std::string> wrong; // "WRONG" lines: a text that is no code shown
};

RunResult ParseResult(const std::string &_strOut) {
    RunResult r;
    const size_t pos = _strOut.rfind("RESULT ");
    if (pos == std::string::npos) return r;
    std::istringstream in(_strOut.substr(pos + 7, _strOut.find('\n', pos) - pos - 7));
    for (std::string kv; in >> kv;) {
        const size_t eq = kv.find('=');
        if (eq != std::string::npos) r.v[kv.substr(0, eq)] = std::atof(kv.c_str() + eq + 1);
    }
    r.ok = r.v["ok"] == 1;
    std::istringstream lines(_strOut.substr(0, pos));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("LOST ", 0) == 0) r.lost.push_back(line.substr(5));
        else if (line.rfind("WRONG ", 0) == 0) r.wrong.push_back(line.substr(6));
    return r;
}

bool WriteFile(const fs::path &_p, const std::vector<uint8_t> &_v) {
    std::ofstream out(_p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(_v.data()), static_cast<std::streamsize>(_v.size()));
    return bool(out);
}

// A scene of a camera with what the kit alone reads in its frame: for each placed code, in how
// many of kKitTries decodes of the frame the kit read it; and the reads that match no code.
constexpr int kKitTries = 3;
struct BenchScene {
    scenegen::Scene scene;
    std::vector<int> kitReads;
    int falseReads = 0;
    std::vector<std::string> falseTexts; // each distinct false read: type letter, bytes, centre
};

// The grey frame the decode pass gets: the camera's JPEG decoded to grey as the JPEG stage does.
// Empty when it does not decode.
std::vector<uint8_t> GreyOfJpeg(const scenegen::Scene &_s) {
    std::vector<uint8_t> grey(size_t(_s.width) * size_t(_s.height));
    tjhandle h = tjInitDecompress();
    const bool ok = h != nullptr && tjDecompress2(h, _s.jpeg.data(), static_cast<unsigned long>(_s.jpeg.size()),
                                                  grey.data(), _s.width, 0, _s.height, TJPF_GRAY, 0) == 0;
    if (h != nullptr) tjDestroy(h);
    if (!ok) grey.clear();
    return grey;
}

// Decodes the scene's grey frame with the kit as the decode pass calls it, with the symbologies
// that WriteSettings switches on.
void ReadWithKit(BenchScene &_s) {
    static const bool s_bReady = [] {
        return _MyDecoderKit().pfnInit(640, 480) == 1 &&
               _MyDecoderKit().pfnInstallCallback(QR_DECODER_CALLBACK_RESULT, _MyDecodeCallback) == 1;
    }();
    static CVondrelDlg s_dlg;
    s_dlg.m_bOpenEAN13 = 1, s_dlg.m_bOpenEAN8 = 1, s_dlg.m_bOpenUPCA = 1, s_dlg.m_bOpenUPCE = 1;
    s_dlg.m_bOpenQR = 1, s_dlg.m_bOpenDM = 1, s_dlg.m_bOpenCODE39 = 1;
    const scenegen::Scene &sc = _s.scene;
    _s.kitReads.assign(sc.codes.size(), 0);
    _s.falseReads = 0;
    _s.falseTexts.clear();
    const std::vector<uint8_t> grey = GreyOfJpeg(sc);
    if (!s_bReady || grey.empty()) return;
    for (int t = 0; t < kKitTries; ++t) {
        g_u32DecoderResultCount = 0;
        _MyDecoderSetProperties(&s_dlg, uint32_t(sc.width), uint32_t(sc.height));
        _MyDecoderKit().pfnDecode(grey.data());
        std::vector<bool> seen(sc.codes.size(), false);
        for (uint32_t i = 0; i < g_u32DecoderResultCount; ++i) {
            const DecoderResult &r = g_astDecoderResult[i];
            const std::string key = Key(std::string(reinterpret_cast<const char *>(r.au8Data), r.u32Length));
            size_t k = 0;
            while (k < sc.codes.size() && Key(sc.codes[k].data) != key) ++k;
            if (k == sc.codes.size()) {
                ++_s.falseReads;
                char sz[200];
                std::snprintf(sz, sizeof sz, "'%c' \"%.*s\" at %d,%d", r.cType != 0 ? r.cType : '?', int(std::min<uint32_t>(r.u32Length, 60)),
                              reinterpret_cast<const char *>(r.au8Data), (r.s32X0 + r.s32X1 + r.s32X2 + r.s32X3) / 4,
                              (r.s32Y0 + r.s32Y1 + r.s32Y2 + r.s32Y3) / 4);
                if (std::find(_s.falseTexts.begin(), _s.falseTexts.end(), sz) == _s.falseTexts.end())
                    _s.falseTexts.push_back(sz);
            }
            else if (!seen[k]) seen[k] = true, ++_s.kitReads[k];
        }
    }
}

struct Camera {
    std::string folder;
    int width = 0, height = 0;
    double frameMiB = 0; // the camera's frames held in memory by the file camera
    std::map<std::string, std::string> codeText; // code key -> scene, symbology, size, angle, kit reads
};

// One placed code as the tables show it.
std::string CodeText(int _s32Scene, const scenegen::PlacedCode &_c, int _s32KitReads) {
    char sz[200];
    std::snprintf(sz, sizeof sz,
                  "scene %d %-14s \"%s\" at %.0f,%.0f, %.2f px/module, angle %.1f, tilt %.1f; kit reads it in %d of %d "
                  "decodes",
                  _s32Scene, scenegen::SymbologyName(_c.symbology), Key(_c.data).substr(0, 40).c_str(),
                  (_c.corners[0].x + _c.corners[1].x + _c.corners[2].x + _c.corners[3].x) / 4,
                  (_c.corners[0].y + _c.corners[1].y + _c.corners[2].y + _c.corners[3].y) / 4, _c.moduleSize,
                  _c.angleDeg, _c.tiltDeg, _s32KitReads, kKitTries);
    return sz;
}

// A camera: its frames (each file one frame, in name order) and its map of sizes and codes. Each
// element of _vSequence is a scene (>= 0) or a frame without code (-1 - k for desk k).
Camera MakeCamera(const fs::path &_dir, const std::string &_strName, const std::vector<BenchScene> &_vScenes,
                  const std::vector<BenchScene> &_vDesks, const std::vector<int> &_vSequence) {
    Camera cam;
    cam.folder = (_dir / _strName).string();
    fs::create_directories(fs::path(cam.folder) / "frames");
    const scenegen::Scene &first = (_vScenes.empty() ? _vDesks.front() : _vScenes.front()).scene;
    cam.width = first.width, cam.height = first.height;
    std::ofstream map(fs::path(cam.folder) / "codes.txt");
    for (size_t i = 0; i < _vScenes.size(); ++i) {
        const scenegen::Scene &sc = _vScenes[i].scene;
        map << "frame " << i << ' ' << sc.jpeg.size() << '\n';
        for (size_t k = 0; k < sc.codes.size(); ++k) {
            map << "code " << i << ' ' << Key(sc.codes[k].data) << ' ' << _vScenes[i].kitReads[k] << '\n';
            cam.codeText[Key(sc.codes[k].data)] = CodeText(int(i), sc.codes[k], _vScenes[i].kitReads[k]);
        }
    }
    for (const BenchScene &d : _vDesks) map << "frame -1 " << d.scene.jpeg.size() << '\n';
    size_t n = 0;
    double bytes = 0;
    for (int s : _vSequence) {
        const scenegen::Scene &sc = (s >= 0 ? _vScenes[size_t(s)] : _vDesks[size_t(-1 - s)]).scene;
        char sz[32];
        std::snprintf(sz, sizeof sz, "%05zu.jpg", n++);
        WriteFile(fs::path(cam.folder) / "frames" / sz, sc.jpeg);
        bytes += double(sc.jpeg.size());
    }
    cam.frameMiB = bytes / (1024.0 * 1024);
    std::ofstream desc(fs::path(cam.folder) / "camera.txt");
    desc << "device\nname Bench Camera\npath \\\\?\\usb#vid_1d6b&pid_0104&mi_00#bench\\global\nfps 30\njpeg frames\n"
         << "cap MJPG VideoInfo " << cam.width << ' ' << cam.height << '\n';
    return cam;
}

// Scenes of a size, each with what the kit reads in it; JPEG sizes made distinct (the stamp tells
// frames apart by their size).
std::vector<BenchScene> MakeScenes(const std::string &_strPreset, int _w, int _h, int _s32Codes, int _s32Count,
                                   uint32_t _u32Seed, std::map<size_t, bool> &_mSizes) {
    std::vector<BenchScene> out;
    for (uint32_t seed = _u32Seed; int(out.size()) < _s32Count; ++seed) {
        scenegen::SceneOptions o = scenegen::Preset(_strPreset, seed);
        o.width = _w, o.height = _h;
        if (_s32Codes >= 0) o.codeCount = _s32Codes;
        // The decode pass reads what the settings switch on: no plain Code 128 or GS1-128.
        o.symbologies = {scenegen::Symbology::kEan13, scenegen::Symbology::kQrCode, scenegen::Symbology::kUpcA,
                         scenegen::Symbology::kDataMatrix, scenegen::Symbology::kCode39, scenegen::Symbology::kEan8,
                         scenegen::Symbology::kGs1DataMatrix, scenegen::Symbology::kUpcE};
        scenegen::Scene s = scenegen::MakeScene(o);
        if (_mSizes.count(s.jpeg.size())) continue;
        _mSizes[s.jpeg.size()] = true;
        BenchScene b{std::move(s), {}, 0, {}};
        ReadWithKit(b);
        b.scene.grey.clear(), b.scene.bgr.clear();
        out.push_back(std::move(b));
    }
    return out;
}

struct Bench {
    fs::path dir;
    std::string child;
    double seconds = 6;
};

RunResult Run(const Bench &_b, const Camera &_cam, int _s32Colour, int _s32KitThreads, bool _bTaskset) {
    std::vector<std::string> argv;
    if (_bTaskset) argv = {"taskset", "-c", "0-3"};
    for (const std::string &s : {_b.child, std::string("--run"), _cam.folder, std::string("--colour"),
                                 std::to_string(_s32Colour), std::string("--kit-threads"), std::to_string(_s32KitThreads),
                                 std::string("--seconds"), std::to_string(_b.seconds)})
        argv.push_back(s);
    ProcessRun stRun;
    if (!RunProcess(argv, stRun)) return {};
    RunResult r = ParseResult(stRun.out);
    if (!r.ok) std::printf("  run failed (exit %d): %s\n", stRun.exitCode,
                           stRun.out.size() > 300 ? stRun.out.substr(stRun.out.size() - 300).c_str() : stRun.out.c_str());
    return r;
}

void PrintLatencyRow(const char *_szCase, const Camera &_cam, int _s32Colour, const char *_szKit, RunResult &_r) {
    if (!_r.ok) {
        std::printf("%-10s %-6s %-10s failed\n", _szCase, _s32Colour ? "on" : "off", _szKit);
        return;
    }
    auto &v = _r.v;
    const double slotsMiB = 12 + 6 * (_s32Colour ? 89 : 21);
    const double rssMiB = v["rss_kb"] / 1024 - _cam.frameMiB, peakMiB = v["hwm_kb"] / 1024 - _cam.frameMiB;
    std::printf("%-10s %-6s %-10s %5.1f %5.1f %6.1f %5.1f %8.0f %8.0f %5.0f%% %6.0f %4.0f %5.0f %6.2f %5.0f %5.0f / %-5.0f %s\n",
                _szCase, _s32Colour ? "on" : "off", _szKit, v["camera"], v["jpeg"], v["decode"], v["preview"],
                v["latency_med"], v["latency_p99"], v["expected"] > 0 ? 100.0 * v["received"] / v["expected"] : 0.0,
                v["unread"], v["lost"], v["wrong"], v["cores"], rssMiB, peakMiB, slotsMiB + 60,
                peakMiB <= slotsMiB + 60 ? "within" : "OVER");
    for (const std::string &l : _r.lost) {
        std::istringstream in(l);
        std::string key;
        int missing = 0, shown = 0;
        in >> key >> missing >> shown;
        const auto it = _cam.codeText.find(key);
        std::printf("    lost %d of %d showings: %s\n", missing, shown,
                    it == _cam.codeText.end() ? key.c_str() : it->second.c_str());
    }
    std::map<std::string, int> wrong;
    for (const std::string &w : _r.wrong) ++wrong[w];
    for (const auto &[text, n] : wrong) std::printf("    wrong code \"%s\" reached the client %d times\n", text.c_str(), n);
}

// What the kit alone reads in the frames of a camera's scenes, with every code it does not read.
void PrintKitReads(const char *_szCase, const std::vector<BenchScene> &_vScenes, const std::vector<BenchScene> &_vDesks) {
    int placed = 0, read = 0, falseScene = 0, falseDesk = 0;
    std::vector<std::string> unread;
    for (size_t i = 0; i < _vScenes.size(); ++i) {
        const BenchScene &b = _vScenes[i];
        falseScene += b.falseReads;
        for (const std::string &f : b.falseTexts) unread.push_back("false read in scene " + std::to_string(i) + ": " + f);
        for (size_t k = 0; k < b.scene.codes.size(); ++k) {
            ++placed;
            if (b.kitReads[k] == kKitTries) ++read;
            if (b.kitReads[k] < kKitTries) unread.push_back("not read: " + CodeText(int(i), b.scene.codes[k], b.kitReads[k]));
        }
    }
    for (const BenchScene &d : _vDesks) {
        falseDesk += d.falseReads;
        for (const std::string &f : d.falseTexts) unread.push_back("false read in a desk: " + f);
    }
    std::printf("%-10s the kit reads %d of %d codes in every decode of their frame; false reads: %d in %zu decodes "
                "of scenes, %d in %zu of desks\n",
                _szCase, read, placed, falseScene, kKitTries * _vScenes.size(), falseDesk, kKitTries * _vDesks.size());
    for (const std::string &u : unread) std::printf("    %s\n", u.c_str());
}

int RunParent(Bench &_b, bool _bQuick, bool _bKitOnly) {
    PrintBenchConditions("pipeline_bench");
    std::printf("load average at start %s\n", LoadAverage().c_str());
    char szTmp[] = "/tmp/pipeline_bench_XXXXXX";
    if (!mkdtemp(szTmp)) return 1;
    _b.dir = szTmp;
    // The program runs from a copy of this file with the program's name (its single-instance
    // check looks for that name), in a folder of its own for its settings file, log and texts.
    char szSelf[4096] = {};
    if (readlink("/proc/self/exe", szSelf, sizeof szSelf - 1) <= 0) return 1;
    _b.child = (_b.dir / "Tarvex批扫平台").string();
    fs::copy_file(szSelf, _b.child);
    chmod(_b.child.c_str(), 0755);

    struct Size {
        const char *name;
        int w, h, codes;
        const char *preset;
    };
    std::vector<Size> sizes = {{"1280x720", 1280, 720, 12, "hd20"},
                               {"1920x1080", 1920, 1080, 20, "hd20"},
                               {"2592x1944", 2592, 1944, 40, "qsxga40"}};
    if (_bQuick) sizes = {sizes[1]};
    std::printf("generating cameras...\n");
    std::fflush(stdout);
    std::vector<Camera> cams;
    for (const Size &z : sizes) {
        std::map<size_t, bool> used;
        const auto scenes = MakeScenes(z.preset, z.w, z.h, z.codes, kLatencyScenes, 301, used);
        const auto desks = MakeScenes("desk", z.w, z.h, -1, 1, 401, used);
        std::vector<int> seq;
        for (int s = 0; s < kLatencyScenes; ++s) {
            seq.insert(seq.end(), kHoldFrames, s);
            seq.insert(seq.end(), kGapFrames, -1);
        }
        cams.push_back(MakeCamera(_b.dir, std::string("cam_") + z.name, scenes, desks, seq));
        PrintKitReads(z.name, scenes, desks);
    }
    std::map<size_t, bool> used;
    const auto desks = MakeScenes("desk", 1920, 1080, -1, 6, 501, used);
    const auto busy = MakeScenes("hd20", 1920, 1080, 20, 10, 601, used);
    std::vector<int> seqFree, seqBusy;
    for (int i = 0; i < 6; ++i) seqFree.push_back(-1 - i);
    for (int i = 0; i < 10; ++i) seqBusy.push_back(i);
    const Camera camFree = MakeCamera(_b.dir, "cam_free", {}, desks, seqFree);
    const Camera camBusy = MakeCamera(_b.dir, "cam_codes", busy, {}, seqBusy);
    PrintKitReads("busy", busy, desks);
    std::error_code ec;
    if (_bKitOnly) {
        fs::remove_all(_b.dir, ec);
        return 0;
    }

    std::printf("\nScene to code: file camera at 30 fps looping over %d scenes of %s codes, each held %d frames and "
                "followed by %d frames without code;\n%.0f s measured after 2.5 s of warm-up per case; uptime load before "
                "the runs %s\n\n",
                kLatencyScenes, _bQuick ? "20" : "12 / 20 / 40", kHoldFrames, kGapFrames, _b.seconds,
                LoadAverage().c_str());
    std::printf("%-10s %-6s %-10s %5s %5s %6s %5s %8s %8s %6s %6s %4s %5s %6s %s\n", "frames", "colour", "kit", "cam",
                "jpeg", "decode", "prev", "med ms", "p99 ms", "codes", "unread", "lost", "wrong", "cores",
                "resident, peak MiB / slots+60");
    std::vector<std::pair<std::string, RunResult>> latency;
    for (size_t i = 0; i < cams.size(); ++i)
        for (int colour : {0, 1})
            for (int threads : {0, 4}) {
                RunResult r = Run(_b, cams[i], colour, threads, false);
                PrintLatencyRow(sizes[i].name, cams[i], colour, threads ? "4 threads" : "all cores", r);
                std::fflush(stdout);
                latency.push_back({sizes[i].name + std::string(colour ? " colour" : " grey") +
                                       (threads ? " 4" : " all"), r});
            }
    std::printf("(codes: share of the codes of the scenes shown that reached the client; unread: showings of codes the "
                "kit alone never reads in their frame;\n lost: showings of codes the kit reads that did not reach the "
                "client; wrong: texts that reached the client while measuring and are no code shown;\n resident memory "
                "at the end and its peak, less the file camera's frames in memory; slots: the frame slots the start-up "
                "allocates)\n");

    std::printf("\nCores busy (process CPU time over wall time), 1920x1080 camera at 30 fps, colour preview off; "
                "load before %s\n\n", LoadAverage().c_str());
    std::printf("%-26s %-34s %6s %6s %7s\n", "camera", "cores", "cores", "decode", "cam fps");
    struct BusyCase {
        const char *cores;
        bool taskset;
        int threads;
    } cases[] = {{"all cores, kit pool default", false, 0},
                 {"taskset -c 0-3, kit pool default", true, 0},
                 {"taskset -c 0-3, kit 4 threads", true, 4}};
    std::map<std::string, RunResult> busyResults;
    for (const Camera *cam : {&camFree, &camBusy})
        for (const BusyCase &c : cases) {
            RunResult r = Run(_b, *cam, 0, c.threads, c.taskset);
            const char *szCam = cam == &camFree ? "desk, no code" : "20 codes in every frame";
            if (r.ok)
                std::printf("%-26s %-34s %6.2f %6.1f %7.1f\n", szCam, c.cores, r.v["cores"], r.v["decode"], r.v["camera"]);
            else
                std::printf("%-26s %-34s failed\n", szCam, c.cores);
            std::fflush(stdout);
            busyResults[std::string(szCam) + "|" + c.cores] = r;
        }

    std::printf("\nTargets at 1920x1080, 30 fps camera (load at the end %s):\n", LoadAverage().c_str());
    for (auto &[name, r] : latency) {
        if (name.rfind("1920x1080", 0) != 0 || !r.ok) continue;
        const bool bAll = name.find(" all") != std::string::npos;
        if (bAll)
            std::printf("  %-24s scene to code median %.0f ms <= 100 %s, p99 %.0f ms <= 200 %s\n", name.c_str(),
                        r.v["latency_med"], r.v["latency_med"] <= 100 ? "met" : "MISSED", r.v["latency_p99"],
                        r.v["latency_p99"] <= 200 ? "met" : "MISSED");
        else
            std::printf("  %-24s decode stage %.1f fps >= 15 %s\n", name.c_str(), r.v["decode"],
                        r.v["decode"] >= 15 ? "met" : "MISSED");
    }
    RunResult &free = busyResults["desk, no code|all cores, kit pool default"];
    if (free.ok)
        std::printf("  %-24s cores busy %.2f <= 1 %s, decode stage %.1f fps at camera rate (%.1f) %s\n", "desk, no code",
                    free.v["cores"], free.v["cores"] <= 1 ? "met" : "MISSED", free.v["decode"], free.v["camera"],
                    free.v["decode"] >= free.v["camera"] - 1 ? "met" : "MISSED");
    RunResult &four = busyResults["20 codes in every frame|taskset -c 0-3, kit 4 threads"];
    if (four.ok)
        std::printf("  %-24s decode stage on 4 cores %.1f fps >= 15 %s\n", "20 codes a frame", four.v["decode"],
                    four.v["decode"] >= 15 ? "met" : "MISSED");
    fs::remove_all(_b.dir, ec);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Bench b;
    ChildArgs a;
    bool bChild = false, bQuick = false, bKitOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        const bool bValue = i + 1 < argc;
        if (s == "--run" && bValue) bChild = true, a.camera = argv[++i];
        else if (s == "--colour" && bValue) a.colour = std::atoi(argv[++i]);
        else if (s == "--kit-threads" && bValue) a.kitThreads = std::atoi(argv[++i]);
        else if (s == "--seconds" && bValue) a.seconds = b.seconds = std::max(1.0, std::atof(argv[++i]));
        else if (s == "--quick") bQuick = true;
        else if (s == "--kit-only") bKitOnly = true;
        else {
            std::fprintf(stderr, "usage: pipeline_bench [--seconds S] [--quick] [--kit-only]\n");
            return 1;
        }
    }
    return bChild ? RunChild(a, argc, argv) : RunParent(b, bQuick, bKitOnly);
}
