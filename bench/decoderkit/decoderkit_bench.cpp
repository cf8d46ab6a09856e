// Benchmark of the decoder kit: for each preset scene it prints the kit's median time per frame
// and the codes it read of those placed, beside zxing-cpp's ReadBarcodes with its default
// options and beside zbarimg on the same images, and the ratios.
//
//   decoderkit_bench [--scenes N] [--runs R] [--no-zbar] [--verbose]
#include <ZXing/ReadBarcode.h>
#include <ZXing/ZXVersion.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench_conditions.h"
#include "decoderkit/decoder_kit.h"
#include "scripts/scenegen/scenegen.h"

namespace {

std::vector<DecoderResult> g_vResults;

void Collect(void *, const DecoderResult *_p) { g_vResults.push_back(*_p); }

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Inside(const scenegen::PlacedCode &_c, double _x, double _y, double _dMargin) {
    // Inside the placed corners grown by the margin (convex, either winding).
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const auto &a = _c.corners[i], &b = _c.corners[(i + 1) % 4];
        area += a.x * b.y - b.x * a.y;
    }
    for (int i = 0; i < 4; ++i) {
        const auto &a = _c.corners[i], &b = _c.corners[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double d = (area > 0 ? 1 : -1) * ((b.x - a.x) * (_y - a.y) - (b.y - a.y) * (_x - a.x)) / len;
        if (d < -_dMargin) return false;
    }
    return true;
}

struct Tally {
    int placed = 0, read = 0, wrong = 0;
    std::vector<double> ms;
};

// Counts placed codes that some read matches (same bytes, centre on the code); reads that match
// nothing are wrong.
bool g_bVerbose = false;

template <typename Read, typename Match>
void Score(const scenegen::Scene &_s, const std::vector<Read> &_reads, Match _fnMatch, Tally &_t) {
    std::vector<bool> used(_reads.size(), false);
    _t.placed += static_cast<int>(_s.codes.size());
    for (const auto &c : _s.codes) {
        bool bFound = false;
        for (size_t i = 0; i < _reads.size() && !bFound; ++i)
            if (!used[i] && _fnMatch(c, _reads[i])) used[i] = bFound = true, ++_t.read;
        if (!bFound && g_bVerbose)
            std::printf("  missed %-14s at %.0f,%.0f angle %.0f module %.2f\n", scenegen::SymbologyName(c.symbology),
                        c.corners[0].x, c.corners[0].y, c.angleDeg, c.moduleSize);
    }
    _t.wrong += static_cast<int>(std::count(used.begin(), used.end(), false));
}

std::string Printable(const std::string &_s) {
    std::string out;
    for (unsigned char ch : _s)
        if (ch >= 0x20 && ch < 0x7f) out += static_cast<char>(ch);
    return out;
}

// zbarimg on the PGM file: decoded texts, one per line.
std::vector<std::string> RunZbar(const std::string &_strFile, double &_dMs) {
    const std::string cmd = "zbarimg --quiet --raw -Supca.enable -Supce.enable '" + _strFile + "' 2>/dev/null";
    const double t0 = NowMs();
    std::vector<std::string> lines;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char sz[8192];
        while (std::fgets(sz, sizeof sz, p)) {
            std::string line = sz;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            lines.push_back(line);
        }
        pclose(p);
    }
    _dMs = NowMs() - t0;
    return lines;
}

void PrintConditions() {
    PrintBenchConditions("decoderkit_bench");
    std::printf("zxing-cpp %s\n", ZXING_VERSION_STR);
}

} // namespace

int main(int argc, char **argv) {
    int s32Scenes = 3, s32Runs = 15;
    bool bZbar = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--scenes") && i + 1 < argc) s32Scenes = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) s32Runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--no-zbar")) bZbar = false;
        else if (!std::strcmp(argv[i], "--verbose")) g_bVerbose = true;
        else {
            std::fprintf(stderr, "usage: decoderkit_bench [--scenes N] [--runs R] [--no-zbar] [--verbose]\n");
            return 1;
        }
    }
    PrintConditions();
    std::printf("%d scenes per preset, kit median of %d runs per scene after one warm-up\n"
                "targets: kit reads 100 %% of placed codes; 1920x1080 under 33 ms per frame\n\n",
                s32Scenes, s32Runs);
    if (QRDecoderInit(640, 480) != 1 || InstallQRDecoderCallback(QR_DECODER_CALLBACK_RESULT, Collect) != 1) {
        std::fprintf(stderr, "decoder kit not ready\n");
        return 1;
    }
    char szTmp[] = "/tmp/decoderkit_bench_XXXXXX";
    if (!mkdtemp(szTmp)) return 1;
    std::printf("%-9s %-11s | %-29s | %-29s | %-29s | %s\n", "scene", "size", "kit ms  read/placed      wrong",
                "zxing ms  read/placed    wrong", "zbarimg ms read/placed   wrong", "kit speed vs zxing, zbar");
    bool bTargetsMet = true;
    for (const std::string &name : scenegen::PresetNames()) {
        Tally kit, zx, zb;
        int w = 0, h = 0;
        for (int seed = 1; seed <= s32Scenes; ++seed) {
            const scenegen::Scene s = scenegen::MakeScene(scenegen::Preset(name, static_cast<uint32_t>(seed)));
            w = s.width, h = s.height;
            QRDecoderSet(QR_DECODER_ID_WIDTH, w);
            QRDecoderSet(QR_DECODER_ID_HEIGHT, h);
            QRDecoderSet(QR_DECODER_ID_STRIDE, w);
            for (int r = 0; r <= s32Runs; ++r) {
                g_vResults.clear();
                const double t0 = NowMs();
                QRDecoderDecode(s.grey.data());
                if (r > 0) kit.ms.push_back(NowMs() - t0);
            }
            auto kitMatch = [](const scenegen::PlacedCode &c, const DecoderResult &r) {
                const double cx = (r.s32X0 + r.s32X1 + r.s32X2 + r.s32X3) / 4.0, cy = (r.s32Y0 + r.s32Y1 + r.s32Y2 + r.s32Y3) / 4.0;
                return r.cType == c.type && std::string(reinterpret_cast<const char *>(r.au8Data), r.u32Length) == c.data &&
                       Inside(c, cx, cy, 10);
            };
            Score(s, g_vResults, kitMatch, kit);
            if (g_bVerbose)
                for (const DecoderResult &r : g_vResults)
                    if (std::none_of(s.codes.begin(), s.codes.end(), [&](const auto &c) { return kitMatch(c, r); }))
                        std::printf("  wrong read %c ]%c%c %s at %d,%d %d,%d %d,%d %d,%d (scene %d)\n", r.cType, r.cAimCode,
                                    r.cAimModifier,
                                    Printable(std::string(reinterpret_cast<const char *>(r.au8Data), r.u32Length)).c_str(),
                                    r.s32X0, r.s32Y0, r.s32X1, r.s32Y1, r.s32X2, r.s32Y2, r.s32X3, r.s32Y3, seed);
            const bool bVerbose = g_bVerbose;
            g_bVerbose = false;

            const ZXing::ImageView iv(s.grey.data(), w, h, ZXing::ImageFormat::Lum);
            ZXing::Barcodes zxReads;
            for (int r = 0; r < std::max(1, s32Runs / 3); ++r) {
                const double t0 = NowMs();
                zxReads = ZXing::ReadBarcodes(iv);
                zx.ms.push_back(NowMs() - t0);
            }
            Score(s, zxReads, [](const scenegen::PlacedCode &c, const ZXing::Barcode &b) {
                const std::string bytes(reinterpret_cast<const char *>(b.bytes().data()), b.bytes().size());
                const std::string want = c.type == 'B' ? c.data.substr(1) : c.data;
                const auto &p = b.position();
                const double cx = (p[0].x + p[1].x + p[2].x + p[3].x) / 4.0, cy = (p[0].y + p[1].y + p[2].y + p[3].y) / 4.0;
                return bytes == want && Inside(c, cx, cy, 10);
            }, zx);

            if (bZbar) {
                const std::string file = std::string(szTmp) + "/" + name + ".pgm";
                scenegen::WritePgm(file, s.grey.data(), w, h);
                std::vector<std::string> lines;
                for (int r = 0; r < 3; ++r) {
                    double ms = 0;
                    lines = RunZbar(file, ms);
                    zb.ms.push_back(ms);
                }
                Score(s, lines, [](const scenegen::PlacedCode &c, const std::string &line) {
                    const std::string want = Printable(c.data), got = Printable(line);
                    return got == want || (c.type == 'F' && got == "0" + want);
                }, zb);
                std::remove(file.c_str());
            }
            g_bVerbose = bVerbose;
        }
        const double kMs = Median(kit.ms), zMs = Median(zx.ms), bMs = Median(zb.ms);
        char szSize[32], szKit[64], szZx[64], szZb[64];
        std::snprintf(szSize, sizeof szSize, "%dx%d", w, h);
        std::snprintf(szKit, sizeof szKit, "%7.1f  %4d/%-4d %3.0f%%  %3d", kMs, kit.read, kit.placed,
                      100.0 * kit.read / std::max(1, kit.placed), kit.wrong);
        std::snprintf(szZx, sizeof szZx, "%7.1f  %4d/%-4d %3.0f%%  %3d", zMs, zx.read, zx.placed,
                      100.0 * zx.read / std::max(1, zx.placed), zx.wrong);
        if (bZbar)
            std::snprintf(szZb, sizeof szZb, "%7.1f  %4d/%-4d %3.0f%%  %3d", bMs, zb.read, zb.placed,
                          100.0 * zb.read / std::max(1, zb.placed), zb.wrong);
        else
            std::snprintf(szZb, sizeof szZb, "%s", "skipped");
        std::printf("%-9s %-11s | %-29s | %-29s | %-29s | %.2fx, %.2fx\n", name.c_str(), szSize, szKit, szZx, szZb,
                    zMs / std::max(1e-9, kMs), bZbar ? bMs / std::max(1e-9, kMs) : 0.0);
        const bool bAll = kit.read == kit.placed && kit.wrong == 0;
        const bool bFast = name != "hd20" || kMs < 33;
        char szTime[96] = "";
        if (name == "hd20")
            std::snprintf(szTime, sizeof szTime, ", under 33 ms %s (%.2f of the target)", bFast ? "met" : "MISSED", kMs / 33);
        std::printf("          target: read 100 %% %s (%.0f %%)%s\n", bAll ? "met" : "MISSED",
                    100.0 * kit.read / std::max(1, kit.placed), szTime);
        bTargetsMet = bTargetsMet && bAll && bFast;
    }
    rmdir(szTmp);
    std::printf("\n(zbarimg times include starting the process and reading the PGM file)\n");
    return bTargetsMet ? 0 : 2;
}
