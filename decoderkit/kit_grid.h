/*
 * The modules of a located 2D symbol read from the grey values at their centres, with the
 * camera's blur taken into account: where modules are about two pixels wide, a blur of a pixel
 * gives a module's own value less weight than that of its eight neighbours together, so no
 * threshold on the image separates dark from light. Each module's sample is modelled as the
 * light level (allowing a gradient of light across the symbol) less the contrast times the
 * blurred module pattern, and the pattern that explains the samples best is taken; it is then
 * drawn as a clean symbol for a decoder to read.
 *
 * Thread safety: plain functions.
 */
#ifndef DECODERKIT_KIT_GRID_H
#define DECODERKIT_KIT_GRID_H

#include <array>

#include "decoderkit/kit_enhance.h"
#include "decoderkit/kit_regions.h"

namespace decoderkit {

// The symbologies whose fixed patterns (finders, timing) are known while the modules are estimated.
enum class GridKind { kDataMatrix, kQrCode };

// The n x n modules inside _quad (frame pixels, the symbol's outer corners in its own order:
// top-left, top-right, bottom-right, bottom-left) estimated with the fixed patterns of _enKind
// known, once for each Gaussian blur of _vSigmas (frame pixels; the grid is placed under the
// first), each drawn _s32Scale pixels per module with a quiet zone of two modules. Empty when
// the symbol lies too close to the frame's edge or the samples do not fit a symbol.
std::vector<GreyImage> SampleModules(const GreyView &_img, const std::array<double, 8> &_quad, GridKind _enKind, int _n,
                                     const std::vector<double> &_vSigmas, int _s32Scale);

// How well n x n modules fit the samples in _quad under a blur of _dSigma, the grid moved a
// little: the residual per sample over the quiet zone and the fixed patterns, as a share of the
// contrast between dark and light modules (smaller is better), or a negative value as above.
// Cheap enough to compare the sizes a symbol may have.
double GridResidual(const GreyView &_img, const std::array<double, 8> &_quad, GridKind _enKind, int _n, double _dSigma);

} // namespace decoderkit

#endif
