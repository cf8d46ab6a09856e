// Benchmark of the decoder kit on the scene composer's presets. For each preset it prints, for the
// kit on all cores, the kit with its pool limited to 4 threads, zxing-cpp's plain ReadBarcodes
// call and zbarimg: the codes read of those placed, false reads, codes delivered twice in one
// frame, the median and 90th percentile wall time and the CPU time per frame (process CPU time
// during the call, every thread counted), then the targets with their ratios. A breakdown per
// symbology and module size shows where the kit reads fewer codes than the plain call.
//
//   decoderkit_bench [--scenes N] [--runs R] [--preset NAME]... [--no-zbar] [--verbose]
//
// The kit is called through its C interface with the properties the decode pass sets. The
// 4-thread figures come from a second run of this program (--kit-only --kit-threads 4), since
// the pool is made once per process.
#include <ZXing/ReadBarcode.h>
#include <ZXing/ZXVersion.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_conditions.h"
#include "bench/bench_process.h"
#include "decoderkit/decoder_kit.h"
#include "decoderkit/kit_pool.h"
#include "scripts/scenegen/scenegen.h"

namespace {

// Set from the command line. kitThreads 0 means that no count was asked for; kitOnly makes this
// process the child that prints KIT lines and no tables.
struct Options {
    int scenes = 5, runs = 5, kitThreads = 0;
    bool zbar = true, verbose = false, kitOnly = false;
    std::vector<std::string> presets;
};
Options g_stOpt;

// RunKit empties this before each decode, so after its loop it holds the results of the last run,
// and a code read in several runs is not taken for a repeated delivery. Collect appends without a
// lock, so two threads must not deliver results at once.
std::vector<DecoderResult> g_vResults;
void Collect(void *, const DecoderResult *_p) { g_vResults.push_back(*_p); }

// One reader on one preset.
struct Tally {
    // Score adds to the first four once per scene, while frames, cpuMs and wallMs grow with each
    // timed run. With 5 scenes and 5 runs the kit has 25 frames, yet each placed code counts once.
    int placed = 0, read = 0, falseReads = 0, twice = 0, frames = 0;
    double cpuMs = 0;
    std::vector<double> wallMs;
    // Sorts a copy and takes the element at floor(q * n), without interpolating. For 25 samples
    // 0.5 gives index 12 and 0.9 gives index 22 (22.5 cut down); the min keeps a share of 1 from
    // running past the end.
    double Percentile(double _q) const {
        if (wallMs.empty()) return 0;
        std::vector<double> v = wallMs;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(_q * v.size()))];
    }
    double CpuPerFrame() const { return frames ? cpuMs / frames : 0; }
    double ReadShare() const { return placed ? 100.0 * read / placed : 100.0; }
};

// A class of codes for the breakdown: symbology, module size band and, for linear codes,
// whether the bars lie within 15 degrees of an axis.
struct ClassCount {
    int placed = 0, kit = 0, zxing = 0, zbar = 0;
};
std::map<std::string, ClassCount> g_mClasses;
const double kBands[] = {1.5, 2.0, 2.5, 3.0};
const char *kBandNames[] = {"<1.5", "1.5-2", "2-2.5", "2.5-3", ">=3"};

// Counts the bounds that the module size has reached, so a size on a bound belongs to the band
// above: 1.5 gives 1, 2.2 gives 2 and 3.0 gives 4.
int Band(double _dModule) {
    int i = 0;
    while (i < 4 && _dModule >= kBands[i]) ++i;
    return i;
}

std::string ClassRow(const scenegen::PlacedCode &_c) {
    std::string row = scenegen::SymbologyName(_c.symbology);
    if (scenegen::IsLinear(_c.symbology)) {
        // Folds the angle into 0 to 90 degrees and takes the distance to the nearer axis. For -100
        // the remainder is 10, which is near an axis; 80 is 10 away from 90 and also near; 45 is
        // rotated, and so is exactly 15.
        const double a = std::fmod(std::fabs(_c.angleDeg), 90.0);
        row += std::min(a, 90 - a) < 15 ? " near axis" : " rotated";
    }
    return row;
}

bool Inside(const scenegen::PlacedCode &_c, double _x, double _y, double _dMargin) {
    // Inside the placed corners grown by the margin (convex, either winding).
    double area = 0;
    // The sum is twice the signed area. Its sign tells the winding, which the distance test below
    // needs to know on which side of an edge the inside lies.
    for (int i = 0; i < 4; ++i) {
        const auto &a = _c.corners[i], &b = _c.corners[(i + 1) % 4];
        area += a.x * b.y - b.x * a.y;
    }
    for (int i = 0; i < 4; ++i) {
        const auto &a = _c.corners[i], &b = _c.corners[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        // Signed distance of the point from the edge's line, positive towards the inside. For the
        // square 0,0 100,0 100,100 0,100 the point 50,-5 lies at -5 from the first edge and passes
        // a margin of 10, while 50,-12 fails.
        const double d = (area > 0 ? 1 : -1) * ((b.x - a.x) * (_y - a.y) - (b.y - a.y) * (_x - a.x)) / len;
        if (d < -_dMargin) return false;
    }
    return true;
}

// Drops bytes outside 0x20 to 0x7e instead of escaping them, so a control character such as a
// group separator disappears. RunZbar puts both sides through it, so such bytes play no part in
// its comparison.
std::string Printable(const std::string &_s) {
    std::string out;
    for (unsigned char ch : _s)
        if (ch >= 0x20 && ch < 0x7f) out += static_cast<char>(ch);
    return out;
}

// Scores one frame's reads: each read counts for the placed code it matches; a code matched
// more than once was delivered twice; a read that matches none is false. Returns, per placed
// code, whether it was read.
template <typename Read, typename Match, typename Describe>
std::vector<bool> Score(const scenegen::Scene &_s, const std::vector<Read> &_reads, Match _fnMatch,
                        Describe _fnDescribe, const char *_szReader, Tally &_t) {
    std::vector<int> hits(_s.codes.size(), 0);
    for (const Read &r : _reads) {
        size_t i = 0;
        while (i < _s.codes.size() && !_fnMatch(_s.codes[i], r)) ++i;
        if (i < _s.codes.size()) {
            ++hits[i];
            continue;
        }
        ++_t.falseReads;
        if (g_stOpt.verbose) std::printf("  %s false read %s\n", _szReader, _fnDescribe(r).c_str());
    }
    std::vector<bool> read(_s.codes.size());
    _t.placed += static_cast<int>(_s.codes.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        read[i] = hits[i] > 0;
        _t.read += read[i];
        // Deliveries beyond the first: a code hit 3 times adds 1 to read and 2 to twice, a code
        // hit 0 times adds to neither.
        _t.twice += std::max(0, hits[i] - 1);
        const scenegen::PlacedCode &c = _s.codes[i];
        if (g_stOpt.verbose && !read[i])
            std::printf("  %s missed %-14s at %.0f,%.0f angle %.0f module %.2f tilt %.0f\n", _szReader,
                        scenegen::SymbologyName(c.symbology), c.corners[0].x, c.corners[0].y, c.angleDeg,
                        c.moduleSize, c.tiltDeg);
        if (g_stOpt.verbose && hits[i] > 1)
            std::printf("  %s delivered %s %d times\n", _szReader, scenegen::SymbologyName(c.symbology), hits[i]);
    }
    return read;
}

// The decoder properties as the decode pass sets them, every symbology on, GS1 on.
void SetKitProperties(int _w, int _h) {
    for (uint32_t id : {QR_DECODER_ID_ALWAYS_1A, QR_DECODER_ID_ALWAYS_1B, QR_DECODER_ID_ALWAYS_1C,
                        QR_DECODER_ID_ALWAYS_1D, QR_DECODER_ID_GS1, QR_DECODER_ID_EAN13, QR_DECODER_ID_EAN13_B,
                        QR_DECODER_ID_EAN8, QR_DECODER_ID_EAN8_B, QR_DECODER_ID_UPCA, QR_DECODER_ID_UPCA_B,
                        QR_DECODER_ID_UPCA_C, QR_DECODER_ID_UPCE, QR_DECODER_ID_UPCE_B, QR_DECODER_ID_UPCE_C})
        QRDecoderSet(id, 1);
    QRDecoderSet(QR_DECODER_ID_DM, 3);
    QRDecoderSet(QR_DECODER_ID_QR, 1);
    QRDecoderSet(QR_DECODER_ID_CODE39, 1);
    // The size describes the frame decoded next, so RunKit calls this before the first decode of a
    // scene. The stride equals the width because the grey image has one byte per pixel and no
    // padding between rows.
    QRDecoderSet(QR_DECODER_ID_WIDTH, _w);
    QRDecoderSet(QR_DECODER_ID_HEIGHT, _h);
    QRDecoderSet(QR_DECODER_ID_STRIDE, _w);
    QRDecoderSet(QR_DECODER_ID_HALF_WIDTH, _w >> 1);
    QRDecoderSet(QR_DECODER_ID_HALF_HEIGHT, _h >> 1);
}

std::vector<bool> RunKit(const scenegen::Scene &_s, Tally &_t) {
    SetKitProperties(_s.width, _s.height);
    for (int r = 0; r <= g_stOpt.runs; ++r) {
        g_vResults.clear();
        const double t0 = WallMs(), c0 = ProcessCpuMs();
        QRDecoderDecode(_s.grey.data());
        const double t1 = WallMs(), c1 = ProcessCpuMs();
        if (r == 0) continue; // warm-up
        _t.wallMs.push_back(t1 - t0);
        _t.cpuMs += c1 - c0;
        ++_t.frames;
    }
    return Score(_s, g_vResults, [](const scenegen::PlacedCode &c, const DecoderResult &r) {
        // The mean of the four corners does not depend on which corner comes first or on the
        // direction round the symbol, so the reader and the scene need not agree on either.
        const double cx = (r.s32X0 + r.s32X1 + r.s32X2 + r.s32X3) / 4.0, cy = (r.s32Y0 + r.s32Y1 + r.s32Y2 + r.s32Y3) / 4.0;
        // Type, exact bytes and place must all agree; the centre may lie up to 10 pixels outside
        // the placed outline. The position keeps apart two codes with the same content.
        return r.cType == c.type && std::string(reinterpret_cast<const char *>(r.au8Data), r.u32Length) == c.data &&
               Inside(c, cx, cy, 10);
    }, [](const DecoderResult &r) {
        char sz[160];
        std::snprintf(sz, sizeof sz, "%c ]%c%c at %d,%d %d,%d %d,%d %d,%d: ", r.cType, r.cAimCode, r.cAimModifier,
                      r.s32X0, r.s32Y0, r.s32X1, r.s32Y1, r.s32X2, r.s32Y2, r.s32X3, r.s32Y3);
        return sz + Printable(std::string(reinterpret_cast<const char *>(r.au8Data), r.u32Length));
    }, "kit", _t);
}

// Scores the plain call with its default options on the same grey pixels as the kit. It runs half
// as often, at least once and without a warm-up: 5 runs become 2, and 1 stays 1.
std::vector<bool> RunZxing(const scenegen::Scene &_s, Tally &_t) {
    const ZXing::ImageView iv(_s.grey.data(), _s.width, _s.height, ZXing::ImageFormat::Lum);
    ZXing::Barcodes reads;
    for (int r = 0; r < std::max(1, g_stOpt.runs / 2); ++r) {
        const double t0 = WallMs(), c0 = ProcessCpuMs();
        reads = ZXing::ReadBarcodes(iv);
        _t.wallMs.push_back(WallMs() - t0);
        _t.cpuMs += ProcessCpuMs() - c0;
        ++_t.frames;
    }
    return Score(_s, reads, [](const scenegen::PlacedCode &c, const ZXing::Barcode &b) {
        const std::string bytes(reinterpret_cast<const char *>(b.bytes().data()), b.bytes().size());
        // Data of type 'B' is compared without its first character. It must not be empty, since
        // substr(1) throws on an empty string.
        const std::string want = c.type == 'B' ? c.data.substr(1) : c.data;
        const auto &p = b.position();
        const double cx = (p[0].x + p[1].x + p[2].x + p[3].x) / 4.0, cy = (p[0].y + p[1].y + p[2].y + p[3].y) / 4.0;
        return bytes == want && Inside(c, cx, cy, 10);
    }, [](const ZXing::Barcode &b) { return ZXing::ToString(b.format()) + " " + Printable(b.text()); }, "zxing", _t);
}

// zbarimg on a PGM file of the frame: texts only, so a read matches a code by its text.
std::vector<bool> RunZbar(const scenegen::Scene &_s, const std::string &_strFile, Tally &_t) {
    // The frame goes through a file because zbarimg is a separate program. The file is written
    // before the clocks start, and it is removed below so that main's rmdir finds the directory
    // empty.
    scenegen::WritePgm(_strFile, _s.grey.data(), _s.width, _s.height);
    ProcessRun stRun;
    std::vector<std::string> lines;
    for (int r = 0; r < 2; ++r) {
        // When zbarimg cannot be started at all, no frame is counted and PrintRow shows "not run".
        // RunProcess resets stRun on each call, so the text scored below is that of the last run.
        if (!RunProcess({"zbarimg", "--quiet", "--raw", "-Supca.enable", "-Supce.enable", _strFile}, stRun)) break;
        _t.wallMs.push_back(stRun.wallMs);
        _t.cpuMs += stRun.cpuMs;
        ++_t.frames;
    }
    std::remove(_strFile.c_str());
    std::istringstream in(stRun.out);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return Score(_s, lines, [](const scenegen::PlacedCode &c, const std::string &line) {
        const std::string want = Printable(c.data), got = Printable(line);
        // For type 'F' a text with one extra leading zero is accepted too: where 123456789012 is
        // wanted, 0123456789012 also matches.
        return got == want || (c.type == 'F' && got == "0" + want);
    }, [](const std::string &line) { return Printable(line); }, "zbarimg", _t);
}

// Makes the preset's scenes on up to 8 threads (before the kit's pool exists); keeps grey only.
std::vector<scenegen::Scene> MakeScenes(const std::string &_strPreset) {
    // Sized in advance so that each worker moves its scenes into elements no other worker touches;
    // no lock is needed and the order does not depend on timing.
    std::vector<scenegen::Scene> scenes(static_cast<size_t>(g_stOpt.scenes));
    std::vector<std::thread> workers;
    const int n = std::min(8, g_stOpt.scenes);
    for (int w = 0; w < n; ++w)
        workers.emplace_back([&, w] {
            // Worker w takes each n-th scene starting at w. With 10 scenes there are 8 workers:
            // worker 0 makes scenes 0 and 8, worker 1 makes 1 and 9.
            for (int i = w; i < g_stOpt.scenes; i += n) {
                // The seed is the index plus one, whichever worker makes the scene, so the child
                // run, given the same --scenes, uses the same seeds and its figures can be set
                // beside these.
                scenegen::Scene s = scenegen::MakeScene(scenegen::Preset(_strPreset, static_cast<uint32_t>(i + 1)));
                s.bgr.clear(), s.bgr.shrink_to_fit(), s.jpeg.clear(), s.jpeg.shrink_to_fit();
                scenes[static_cast<size_t>(i)] = std::move(s);
            }
        });
    for (std::thread &t : workers) t.join();
    return scenes;
}

struct PresetFigures {
    std::string name;
    int width = 0, height = 0;
    bool codeFree = false;
    Tally kit, kit4, zxing, zbar;
};

// The kit line of the 4-thread run: "KIT name placed read false twice frames cpu wall...".
std::string KitLine(const PresetFigures &_p) {
    std::ostringstream out;
    // Fields are separated by blanks and read back in this order by ParseKitLines, so the two must
    // change together. The wall times come last because their number varies; a preset name must
    // contain no blank.
    out << "KIT " << _p.name << ' ' << _p.kit.placed << ' ' << _p.kit.read << ' ' << _p.kit.falseReads << ' '
        << _p.kit.twice << ' ' << _p.kit.frames << ' ' << _p.kit.cpuMs;
    for (double ms : _p.kit.wallMs) out << ' ' << ms;
    return out.str();
}

void ParseKitLines(const std::string &_strOut, std::vector<PresetFigures> &_v) {
    std::istringstream in(_strOut);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::string tag, name;
        if (!(ls >> tag >> name) || tag != "KIT") continue;
        for (PresetFigures &p : _v) {
            if (p.name != name) continue;
            ls >> p.kit4.placed >> p.kit4.read >> p.kit4.falseReads >> p.kit4.twice >> p.kit4.frames >> p.kit4.cpuMs;
            for (double ms; ls >> ms;) p.kit4.wallMs.push_back(ms);
        }
    }
}

void PrintRow(const char *_szPreset, const char *_szSize, const char *_szReader, const Tally &_t) {
    if (_t.frames == 0) {
        std::printf("%-8s %-10s %-14s %s\n", _szPreset, _szSize, _szReader, "not run");
        return;
    }
    char szRead[48];
    std::snprintf(szRead, sizeof szRead, "%d/%d %5.1f%%", _t.read, _t.placed, _t.ReadShare());
    std::printf("%-8s %-10s %-14s %-17s %5d %5d %8.1f %7.1f %9.1f\n", _szPreset, _szSize, _szReader, szRead,
                _t.falseReads, _t.twice, _t.Percentile(0.5), _t.Percentile(0.9), _t.CpuPerFrame());
}

// One target: what it asks, the figure, and whether it holds.
void Target(bool _bMet, const char *_szFormat, double _dValue, double _dLimit) {
    char sz[160];
    std::snprintf(sz, sizeof sz, _szFormat, _dValue, _dLimit);
    // A limit of 0 has no ratio, so it is left out. For an upper limit a ratio below 1 is good,
    // for a read target one above 1: 42 % read against 35 prints 1.20.
    if (_dLimit > 0)
        std::printf("    %-52s %s (%.2f of the limit)\n", sz, _bMet ? "met" : "MISSED", _dValue / _dLimit);
    else
        std::printf("    %-52s %s\n", sz, _bMet ? "met" : "MISSED");
}

void PrintTargets(const PresetFigures &_p) {
    const Tally &k = _p.kit, &k4 = _p.kit4;
    if (_p.codeFree) {
        // 15 ms for a 1920x1080 frame, scaled by pixel count: 640x480 allows 15 * 307200 / 2073600
        // = 2.22 ms. The printed limit is rounded to 2, but the comparison uses the unrounded
        // value. Starting with 15.0 keeps the product in floating point.
        const double limit = 15.0 * _p.width * _p.height / (1920.0 * 1080);
        Target(k.CpuPerFrame() <= limit, "CPU per frame %.1f ms <= %.0f ms", k.CpuPerFrame(), limit);
        Target(k.falseReads == 0, "reads %.0f <= %.0f", double(k.falseReads), 0);
        return;
    }
    if (_p.name == "docs") {
        // Codes on pages of print: at least what the plain call reads, nothing false, once each.
        Target(k.read >= _p.zxing.read, "read %.0f >= zxing-cpp plain call's %.0f", double(k.read), double(_p.zxing.read));
        Target(k.falseReads == 0, "false reads %.0f <= %.0f", double(k.falseReads), 0);
        Target(k.twice == 0, "codes delivered twice %.0f <= %.0f", double(k.twice), 0);
        Target(k.CpuPerFrame() <= 150, "CPU per frame %.1f ms <= %.0f ms", k.CpuPerFrame(), 150);
        return;
    }
    if (_p.name == "hard") {
        Target(k.ReadShare() >= 35, "read %.1f %% >= %.0f %%", k.ReadShare(), 35);
        Target(k.falseReads == 0, "false reads %.0f <= %.0f", double(k.falseReads), 0);
        return;
    }
    // At 99.5 % one miss in 200 placed codes still holds (199 of 200 is 99.5), one in 100 does
    // not. The preset vga4 allows no miss.
    const double share = _p.name == "vga4" ? 100 : 99.5;
    Target(k.ReadShare() >= share, "read %.1f %% >= %.1f %%", k.ReadShare(), share);
    Target(k.falseReads == 0, "false reads %.0f <= %.0f", double(k.falseReads), 0);
    Target(k.twice == 0, "codes delivered twice %.0f <= %.0f", double(k.twice), 0);
    const double cpu = _p.name == "vga4" ? 25 : _p.name == "hd20" ? 150 : 300;
    Target(k.CpuPerFrame() <= cpu, "CPU per frame %.1f ms <= %.0f ms", k.CpuPerFrame(), cpu);
    if (_p.name == "hd20") {
        Target(k.Percentile(0.5) <= 20, "wall median, all cores %.1f ms <= %.0f ms", k.Percentile(0.5), 20);
        // Without frames the median would be 0 and pass as met, so the target is left out when the
        // child run gave no figures.
        if (k4.frames)
            Target(k4.Percentile(0.5) <= 50, "wall median, 4 threads %.1f ms <= %.0f ms", k4.Percentile(0.5), 50);
    }
}

void PrintBreakdown() {
    std::printf("\nBreakdown over the presets with codes: kit / zxing-cpp plain call / placed per class and module\n"
                "size (pixels per module); \"<\" marks a class where the kit reads fewer than the plain call\n\n");
    std::printf("%-22s", "class");
    for (const char *b : kBandNames) std::printf(" %-16s", b);
    std::printf("\n");
    std::map<std::string, std::array<ClassCount, 5>> rows;
    for (const auto &[key, count] : g_mClasses) {
        // Splits the key at its last '|', as main built it: one ending in " near axis|2" gives the
        // row name before the bar and band 2, the 2-2.5 column. Bands without a key keep zero
        // counts and print as blanks.
        const size_t bar = key.rfind('|');
        rows[key.substr(0, bar)][static_cast<size_t>(std::atoi(key.c_str() + bar + 1))] = count;
    }
    int s32Below = 0;
    for (const auto &[row, bands] : rows) {
        std::printf("%-22s", row.c_str());
        for (const ClassCount &c : bands) {
            char sz[40] = "";
            if (c.placed) {
                std::snprintf(sz, sizeof sz, "%d/%d/%d%s", c.kit, c.zxing, c.placed, c.kit < c.zxing ? " <" : "");
                s32Below += c.kit < c.zxing;
            }
            std::printf(" %-16s", sz);
        }
        std::printf("\n");
    }
    std::printf("\nclasses where the kit reads fewer codes than zxing-cpp's plain call: %d%s\n", s32Below,
                s32Below ? " (target: none) MISSED" : " (target: none) met");
}

int Usage() {
    std::fprintf(stderr, "usage: decoderkit_bench [--scenes N] [--runs R] [--preset NAME]... [--no-zbar] [--verbose]\n");
    return 1;
}

} // namespace

// Checks the options and presets, measures the 4-thread kit in a child process, then measures the
// readers here scene by scene and prints the tables at the end. With --kit-only it is that child:
// it runs the kit alone and prints one KIT line per preset.
int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but stands last fails this test and falls through to Usage.
        const bool bValue = i + 1 < argc;
        if (a == "--scenes" && bValue) g_stOpt.scenes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--runs" && bValue) g_stOpt.runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--preset" && bValue) g_stOpt.presets.push_back(argv[++i]);
        else if (a == "--kit-threads" && bValue) g_stOpt.kitThreads = std::max(0, std::atoi(argv[++i]));
        else if (a == "--kit-only") g_stOpt.kitOnly = true;
        else if (a == "--no-zbar") g_stOpt.zbar = false;
        else if (a == "--verbose") g_stOpt.verbose = true;
        else return Usage();
    }
    if (g_stOpt.presets.empty()) g_stOpt.presets = scenegen::PresetNames();
    std::vector<PresetFigures> figures;
    for (const std::string &name : g_stOpt.presets) {
        PresetFigures p;
        p.name = name;
        try {
            // Looks up the names before anything is measured, so a misspelt preset ends the
            // program at once instead of after other presets have run.
            const scenegen::SceneOptions o = scenegen::Preset(name);
            p.width = o.width, p.height = o.height, p.codeFree = o.codeCount == 0;
        } catch (const std::exception &) {
            std::fprintf(stderr, "decoderkit_bench: unknown preset %s\n", name.c_str());
            return 1;
        }
        figures.push_back(p);
    }
    // The child is started with --kit-only and so skips this block, which keeps it from starting a
    // child of its own.
    if (!g_stOpt.kitOnly) {
        PrintBenchConditions("decoderkit_bench");
        std::printf("zxing-cpp %s; load average at start %s\n", ZXING_VERSION_STR, LoadAverage().c_str());
        std::printf("%d scenes per preset; the kit %d runs per scene after one warm-up, zxing-cpp %d, zbarimg 2\n",
                    g_stOpt.scenes, g_stOpt.runs, std::max(1, g_stOpt.runs / 2));
        std::printf("\"kit all cores\": the kit's own pool, %zu threads on %zu usable cores\n",
                    g_stOpt.kitThreads > 0 ? static_cast<size_t>(g_stOpt.kitThreads) : decoderkit::PoolThreads(),
                    decoderkit::UsableCores());
        std::fflush(stdout);
        // The 4-thread kit first, in a process of its own, while this one has no threads.
        std::vector<std::string> child = {"/proc/self/exe", "--kit-only", "--kit-threads", "4", "--scenes",
                                          std::to_string(g_stOpt.scenes), "--runs", std::to_string(g_stOpt.runs)};
        for (const std::string &name : g_stOpt.presets) child.insert(child.end(), {"--preset", name});
        ProcessRun stChild;
        char szSelf[4096] = {};
        // readlink adds no terminating zero; the zeroed array and the size less 1 supply it. If
        // the link cannot be read, the /proc path stays as the program to start.
        if (readlink("/proc/self/exe", szSelf, sizeof szSelf - 1) > 0) child[0] = szSelf;
        if (RunProcess(child, stChild, true) && stChild.exitCode == 0) ParseKitLines(stChild.out, figures);
        else std::printf("WARNING: the 4-thread run failed (exit %d)\n", stChild.exitCode);
    }
    // Must come before QRDecoderInit below, which makes the pool, since the pool is made once and
    // a later limit would miss it.
    decoderkit::SetPoolThreadLimit(static_cast<size_t>(g_stOpt.kitThreads));
    char szTmp[] = "/tmp/decoderkit_bench_XXXXXX";
    if (!mkdtemp(szTmp)) return 1;
    bool bReady = false;
    for (PresetFigures &p : figures) {
        const std::vector<scenegen::Scene> scenes = MakeScenes(p.name);
        if (!bReady) {
            // The pool is made here, after the first scenes' threads have ended.
            if (QRDecoderInit(640, 480) != 1 || InstallQRDecoderCallback(QR_DECODER_CALLBACK_RESULT, Collect) != 1) {
                std::fprintf(stderr, "decoder kit not ready\n");
                return 1;
            }
            bReady = true;
        }
        for (size_t i = 0; i < scenes.size(); ++i) {
            const scenegen::Scene &s = scenes[i];
            if (g_stOpt.verbose && !g_stOpt.kitOnly) std::printf("%s seed %zu\n", p.name.c_str(), i + 1);
            const std::vector<bool> kitRead = RunKit(s, p.kit);
            if (g_stOpt.kitOnly) continue;
            const std::vector<bool> zxRead = RunZxing(s, p.zxing);
            // When zbarimg is left out, a vector of false values takes its place so that the loop
            // below can index the three results alike.
            const std::vector<bool> zbRead = g_stOpt.zbar ? RunZbar(s, std::string(szTmp) + "/frame.pgm", p.zbar)
                                                          : std::vector<bool>(s.codes.size(), false);
            for (size_t c = 0; c < s.codes.size(); ++c) {
                ClassCount &cc = g_mClasses[ClassRow(s.codes[c]) + "|" + std::to_string(Band(s.codes[c].moduleSize))];
                ++cc.placed, cc.kit += kitRead[c], cc.zxing += zxRead[c], cc.zbar += zbRead[c];
            }
        }
        if (g_stOpt.kitOnly) std::printf("%s\n", KitLine(p).c_str());
    }
    rmdir(szTmp);
    if (g_stOpt.kitOnly) return 0;

    std::printf("load average at the end %s\n\n", LoadAverage().c_str());
    std::printf("%-8s %-10s %-14s %-17s %5s %5s %8s %7s %9s\n", "preset", "size", "reader", "read/placed", "false",
                "twice", "wall med", "p90 ms", "CPU ms/fr");
    for (const PresetFigures &p : figures) {
        char szSize[32];
        std::snprintf(szSize, sizeof szSize, "%dx%d", p.width, p.height);
        PrintRow(p.name.c_str(), szSize, "kit all cores", p.kit);
        PrintRow("", "", "kit 4 threads", p.kit4);
        PrintRow("", "", "zxing plain", p.zxing);
        if (g_stOpt.zbar) PrintRow("", "", "zbarimg", p.zbar);
        PrintTargets(p);
    }
    PrintBreakdown();
    std::printf("\n(CPU ms per frame: process CPU time during the call, all threads; zbarimg: the process's own,\n"
                " its wall time includes starting the process and reading the PGM file)\n");
    return 0;
}
