// Helpers of the decoder kit tests: decoding a grey frame through the kit's C interface and
// comparing the delivered records with the codes a scene placed.
#ifndef TESTS_DECODERKIT_KIT_TEST_SUPPORT_H
#define TESTS_DECODERKIT_KIT_TEST_SUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "decoderkit/decoder_kit.h"
#include "scripts/scenegen/scenegen.h"

namespace kittest {

// Makes the kit ready (once per process) and installs the callback that collects into Results().
void ReadyKit();
std::vector<DecoderResult> &Results();

// Sets the geometry and decodes; returns QRDecoderDecode's value, the records in Results().
int Decode(const uint8_t *_pu8Grey, int _s32Width, int _s32Height, int _s32Stride = 0);

std::string Data(const DecoderResult &_r);
// "]" AIM code and modifier.
std::string Aim(const DecoderResult &_r);
// A readable form of a record for failure messages.
std::string Describe(const DecoderResult &_r);

// True when the record is this placed code: type letter, AIM identifier and data equal, the
// centre of its corners on the code and every corner near the code (see the source for the
// tolerances). _strWhy says what differs.
bool Matches(const scenegen::PlacedCode &_c, const DecoderResult &_r, std::string &_strWhy);

// A scene of one 1D code whose bars are as tall as the code is long (_dHeightShare of its
// length), _dModule pixels per module, turned _dAngleDeg counter-clockwise, on a label in an
// 800 x 800 frame with mild blur and noise: the bands of such a field read one code apart.
scenegen::Scene TallBarsScene(scenegen::Symbology _enSym, const std::string &_strContent, double _dModule,
                              double _dAngleDeg, double _dHeightShare = 1.0);

// Symbols of that kind (each of _dHeightShare of its own length) one under the other, centred
// on one axis and two modules apart, so that their bars form one tall field; else as
// TallBarsScene.
scenegen::Scene StackedBarsScene(const std::vector<std::pair<scenegen::Symbology, std::string>> &_vSymbols, double _dModule,
                                 double _dAngleDeg, double _dHeightShare = 1.0);

// Checks that the records are the scene's codes, each exactly once, and nothing else.
// Returns an empty text on success, else what is wrong.
std::string CompareWithScene(const scenegen::Scene &_s, const std::vector<DecoderResult> &_v);

} // namespace kittest

#endif
