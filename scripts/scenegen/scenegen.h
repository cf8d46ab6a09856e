/*
 * Scene composer: camera-like test frames made of zint symbols.
 *
 * MakeScene places symbols of the chosen symbologies on a textured background without overlap,
 * each rotated, slightly tilted (perspective) and scaled to its module size, then applies uneven
 * light, blur, noise and optionally a JPEG round trip, as a camera frame of a package would show
 * them. It returns the grey frame (and a colour one when asked) together with what a reader must
 * report for every placed code: symbology, data bytes, type letter, AIM identifier and corners.
 *
 * Everything is made from the seed: the same options give the same scene, byte for byte.
 * Thread safety: the functions keep no state; they can be called from any thread at once.
 */
#ifndef SCRIPTS_SCENEGEN_SCENEGEN_H
#define SCRIPTS_SCENEGEN_SCENEGEN_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scenegen {

enum class Symbology {
    kEan13,
    kEan8,
    kUpcA,
    kUpcE,
    kQrCode,
    kDataMatrix,
    kGs1DataMatrix,
    kCode39,
    kCode128,
    kGs1_128,
};

// Every symbology in the order above.
const std::vector<Symbology> &AllSymbologies();
// "EAN-13", "EAN-8", "UPC-A", "UPC-E", "QRCode", "DataMatrix", "GS1-DataMatrix", "Code39",
// "Code128", "GS1-128".
const char *SymbologyName(Symbology _enSym);
// The one-dimensional symbologies (EAN/UPC, Code 39, Code 128, GS1-128).
bool IsLinear(Symbology _enSym);

struct Point {
    double x = 0, y = 0;
};

// One code as placed in the frame.
struct PlacedCode {
    Symbology symbology = Symbology::kQrCode;
    // The bytes a reader reports: EAN/UPC digits with check digit; GS1-128: 0x81, then the
    // element string with GS (0x1D) after each variable-length field but the last;
    // GS1 DataMatrix: the element string alone; others: the encoded bytes.
    std::string data;
    char type = 0;         // type letter: 'D' EAN-13, 'C' EAN-8, 'F' UPC-A, 'E' UPC-E, 'U' QR,
                           // 'V' Data Matrix (also GS1), 'I' Code 39, 'B' GS1-128, 'A' Code 128
    char aimCode = 0;      // AIM identifier "]" aimCode aimModifier, e.g. 'E' '0', 'd' '2'
    char aimModifier = 0;
    // The symbol's corners in frame pixels (bars and modules only, quiet zone excluded), in the
    // symbol's own order: top-left, top-right, bottom-right, bottom-left as the symbol reads.
    std::array<Point, 4> corners;
    double angleDeg = 0;   // rotation of the symbol's x axis, degrees counter-clockwise on screen
    double moduleSize = 0; // frame pixels per module (X dimension)
};

// An explicit code to place; a value left 0 or empty is drawn from the seed.
struct CodeSpec {
    Symbology symbology = Symbology::kQrCode;
    // zint input: EAN/UPC digits without check digit; GS1 in zint's bracket form
    // "[01]09501101530003[10]ABC"; others plain bytes. Empty: made from the seed.
    std::string content;
    double moduleSize = 0; // pixels per module; 0: from SceneOptions' range
    double angleDeg = 0;   // used when fixedAngle is set
    bool fixedAngle = false;
};

struct SceneOptions {
    int width = 640;
    int height = 480;
    uint32_t seed = 1;

    // Random codes: codeCount of them, symbologies taken in turn from the list (empty: all).
    int codeCount = 4;
    std::vector<Symbology> symbologies;
    // Explicit codes, placed first (in addition to codeCount random ones).
    std::vector<CodeSpec> codes;

    double minModule1D = 2.0, maxModule1D = 3.0; // pixels per module of linear codes
    double minModule2D = 2.5, maxModule2D = 4.0; // pixels per module of 2D codes
    double maxAngleDeg = 180;  // rotation drawn from [-max, +max]
    double maxTilt = 0.06;     // perspective: one end of a label up to this share taller than
                               // the other (less for labels under half the frame), corners moved
                               // up to half this share of the label's short side
    double blurSigma = 0.7;    // Gaussian blur in pixels (0: none)
    double noiseSigma = 3.0;   // Gaussian noise, grey levels (0: none)
    double lightFalloff = 0.3; // uneven light: darkest share at the far side (0: flat)
    int jpegQuality = 85;      // JPEG round trip of the frame (0: none)
    bool colour = false;       // also make a BGR frame (grey is then its luma)
};

struct Scene {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;   // width * height bytes, top row first, no row padding
    std::vector<uint8_t> bgr;    // width * height * 3 bytes when colour was asked, else empty
    std::vector<PlacedCode> codes;
};

// Composes a scene. Codes that find no free place after many tries are left out (codes.size()
// then is smaller than asked). Throws std::invalid_argument for a size below 16 x 16 or a
// content that zint refuses.
Scene MakeScene(const SceneOptions &_stOptions);

// Preset scenes of mixed symbologies: "vga4" (640 x 480, 4 codes), "hd20" (1920 x 1080,
// 20 codes), "qsxga40" (2592 x 1944, 40 codes). Throws std::invalid_argument for another name.
SceneOptions Preset(std::string_view _szName, uint32_t _u32Seed = 1);
const std::vector<std::string> &PresetNames();

// JPEG of 1 (grey) or 3 (BGR) channels per pixel, quality 1..100. Empty on failure.
std::vector<uint8_t> EncodeJpeg(const uint8_t *_pu8Pixels, int _s32Width, int _s32Height,
                                int _s32Channels, int _s32Quality);

// Writes a binary PGM (grey) file. Returns false when the file cannot be written.
bool WritePgm(const std::string &_strPath, const uint8_t *_pu8Grey, int _s32Width, int _s32Height);

// The expected-codes file: a "# width height count" line, then one line per code:
// symbology name, type letter, "]" AIM code and modifier, data as hex, the four corners
// "x,y" rounded to 0.1 pixel; fields separated by tabs.
std::string ExpectedText(const Scene &_stScene);

} // namespace scenegen

#endif
