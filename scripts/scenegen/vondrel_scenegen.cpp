// vondrel_scenegen: writes camera-like scenes of zint symbols as image files with the codes a
// reader must find in each.
//
//   vondrel_scenegen [--preset NAME] [--seed N] [--frames K] [--colour | --grey]
//                    [--jpeg-quality Q] [--width W --height H --codes N] --out PREFIX
//
// NAME is one of scenegen::PresetNames() (vga4, hd20, qsxga40, hard, and the code-free paper,
// text, table, stripes, grid and desk). The presets make colour frames with their own JPEG
// quality; --colour, --grey and --jpeg-quality override them.
//
// For each frame i (seed N + i) it writes PREFIX_i.jpg (the frame as a camera would send it),
// PREFIX_i.pgm (the grey frame a decoder reads, the JPEG decoded) and PREFIX_i.txt (the
// expected codes, see scenegen::ExpectedText). Exit code 0 on success, 1 on a bad argument or
// a file that cannot be written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "scripts/scenegen/scenegen.h"

static int Usage() {
    std::fprintf(stderr,
                 "usage: vondrel_scenegen [--preset NAME] [--seed N] [--frames K] [--colour | --grey]\n"
                 "                        [--jpeg-quality Q] [--width W --height H --codes N] --out PREFIX\n");
    return 1;
}

static bool WriteFile(const std::string &_strPath, const void *_pData, size_t _n) {
    std::FILE *pFile = std::fopen(_strPath.c_str(), "wb");
    if (!pFile) return false;
    bool bOk = std::fwrite(_pData, 1, _n, pFile) == _n;
    return std::fclose(pFile) == 0 && bOk;
}

int main(int argc, char **argv) {
    std::string strPreset = "vga4", strOut;
    unsigned long u32Seed = 1, u32Frames = 1;
    int s32Width = 0, s32Height = 0, s32Codes = -1, s32Quality = 0;
    int s32Colour = -1; // -1: as the preset says
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *szValue = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--colour" || arg == "--grey") { s32Colour = arg == "--colour"; continue; }
        if (!szValue) return Usage();
        ++i;
        if (arg == "--preset") strPreset = szValue;
        else if (arg == "--seed") u32Seed = std::strtoul(szValue, nullptr, 10);
        else if (arg == "--frames") u32Frames = std::strtoul(szValue, nullptr, 10);
        else if (arg == "--jpeg-quality") s32Quality = std::atoi(szValue);
        else if (arg == "--width") s32Width = std::atoi(szValue);
        else if (arg == "--height") s32Height = std::atoi(szValue);
        else if (arg == "--codes") s32Codes = std::atoi(szValue);
        else if (arg == "--out") strOut = szValue;
        else return Usage();
    }
    if (strOut.empty() || u32Frames == 0 || s32Quality < 0 || s32Quality > 100) return Usage();
    try {
        for (unsigned long f = 0; f < u32Frames; ++f) {
            scenegen::SceneOptions o = scenegen::Preset(strPreset, static_cast<uint32_t>(u32Seed + f));
            if (s32Width > 0) o.width = s32Width;
            if (s32Height > 0) o.height = s32Height;
            if (s32Codes >= 0) o.codeCount = s32Codes;
            if (s32Colour >= 0) o.colour = s32Colour == 1;
            if (s32Quality > 0) o.jpegQuality = s32Quality;
            const bool bColour = o.colour;
            const int s32FileQuality = o.jpegQuality > 0 ? o.jpegQuality : 90;
            const scenegen::Scene s = scenegen::MakeScene(o);
            char szIndex[32];
            std::snprintf(szIndex, sizeof szIndex, "_%04lu", f);
            const std::string base = strOut + szIndex;
            // The round trip's own JPEG where there was one, so that the file is the frame the
            // grey picture was decoded from.
            const std::vector<uint8_t> jpeg = !s.jpeg.empty() ? s.jpeg
                                              : scenegen::EncodeJpeg(bColour ? s.bgr.data() : s.grey.data(), s.width,
                                                                     s.height, bColour ? 3 : 1, s32FileQuality);
            const std::string expected = scenegen::ExpectedText(s);
            if (jpeg.empty() || !WriteFile(base + ".jpg", jpeg.data(), jpeg.size()) ||
                !scenegen::WritePgm(base + ".pgm", s.grey.data(), s.width, s.height) ||
                !WriteFile(base + ".txt", expected.data(), expected.size())) {
                std::fprintf(stderr, "vondrel_scenegen: cannot write %s.*\n", base.c_str());
                return 1;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vondrel_scenegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
