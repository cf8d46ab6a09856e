/*
 * Scene composer: camera-like test frames made of zint symbols.
 *
 * MakeScene places symbols of the chosen symbologies on a textured background without overlap,
 * each rotated, tilted (perspective: a mild keystone, or a surface tilted up to a given angle seen
 * through a wide-angle lens) and scaled to its module size, adds code-free sheets (paper, text,
 * tables, stripes, module grids) where asked, then applies uneven light, soft shadows, blur, read
 * and shot noise and optionally a JPEG round trip, as a camera frame of a package would show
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

// Code-free sheets a scene may hold beside (never over) its codes.
enum class Clutter {
    kPaper,   // blank paper with a crease and specks
    kText,    // dense lines of print-like glyphs
    kTable,   // ruled rows and columns with text in the cells
    kStripes, // patches of parallel bars, regular and of random widths
    kGrid,    // blocks of random dark and light modules without finder patterns
};

// "paper", "text", "table", "stripes", "grid".
const char *ClutterName(Clutter _enKind);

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
    // Frame pixels per module (X dimension). With a surface tilt: the size at the symbol's
    // centre, along its x axis for linear codes and the smaller of the two axes for 2D codes;
    // otherwise the mean along its top edge.
    double moduleSize = 0;
    double tiltDeg = 0;    // the surface's tilt from facing the camera (0 without surface tilt)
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
    // Surface tilt in place of maxTilt when above 0: each label lies on a plane tilted by up to
    // this many degrees from facing the camera (axis drawn from the seed), seen by a pinhole
    // camera of the horizontal field of view below, so that labels far from the centre are also
    // seen at a slant as through a wide-angle lens. Symbols are then drawn with 3 x 3 samples
    // per pixel (2 x 2 otherwise).
    double maxSurfaceTiltDeg = 0;
    double fieldOfViewDeg = 80;
    double blurSigma = 0.7;    // Gaussian blur in pixels (0: none)
    double noiseSigma = 3.0;   // Gaussian noise, grey levels (0: none): the sensor's read noise
    double shotNoise = 0;      // shot noise: the noise variance grows by this many grey levels
                               // squared per grey level of the pixel (0: none)
    double lightFalloff = 0.3; // uneven light: darkest share at the far side (0: flat)
    int shadowCount = 0;       // soft shadows (an arm, a box edge) across the frame
    double shadowDepth = 0.4;  // the darkest a shadow makes the light, as a share
    // Code-free sheets: clutterCount of them, kinds taken in turn from the list (empty: all),
    // placed after the codes where they overlap no code's label (they may overlap each other).
    int clutterCount = 0;
    std::vector<Clutter> clutter;
    // Sheets under the codes in place of beside them: each lies under one code in turn, whose
    // label is drawn over it, as a code printed on a page of text or a form.
    bool clutterUnderCodes = false;
    int jpegQuality = 85;      // JPEG round trip of the frame (0: none)
    bool colour = false;       // also make a BGR frame (grey is then its luma)
};

struct Scene {
    int width = 0, height = 0;
    std::vector<uint8_t> grey;   // width * height bytes, top row first, no row padding
    std::vector<uint8_t> bgr;    // width * height * 3 bytes when colour was asked, else empty
    std::vector<uint8_t> jpeg;   // the JPEG of the round trip (colour when asked, 4:2:0), as a
                                 // camera would send the frame; empty without the round trip.
                                 // grey (and bgr) are this JPEG decoded.
    std::vector<PlacedCode> codes;
};

// Composes a scene. Codes that find no free place after many tries are left out (codes.size()
// then is smaller than asked). Throws std::invalid_argument for a size below 16 x 16 or a
// content that zint refuses.
Scene MakeScene(const SceneOptions &_stOptions);

// Preset camera scenes. Each draws its camera from the seed: surface tilt up to 25-40 degrees
// through a 70-90 degree lens, blur, read and shot noise, uneven light and soft shadows, and a
// colour 4:2:0 JPEG round trip at quality 75-90.
//   "vga4"     640 x 480, 4 codes of mixed symbologies
//   "hd20"     1920 x 1080, 20 codes
//   "qsxga40"  2592 x 1944, 40 codes
//   "hard"     1920 x 1080, 20 codes at small modules (2D 1.6-2.6 px, bars 1.3-2.0 px), blur
//              sigma 0.9-1.4, more noise and deeper shadows
//   "docs"     1920 x 1080, 6 QR Code and Data Matrix symbols of small modules (1.8-2.6 px), each
//              printed on a large sheet of text or a table
//   "paper", "text", "table", "stripes", "grid"  1920 x 1080 without any code: sheets of that kind
//   "desk"     1920 x 1080 without any code: sheets of every kind
// Throws std::invalid_argument for another name.
SceneOptions Preset(std::string_view _szName, uint32_t _u32Seed = 1);
// Every preset name, those with codes first.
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
