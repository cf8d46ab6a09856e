/*
 * Image helpers for the looks at small, blurred 2D codes: enlarging a crop with a cubic
 * interpolator, an unsharp mask matched to the camera's blur, and a few steps of deconvolution
 * by a Gaussian blur.
 *
 * Thread safety: plain functions on the caller's buffers.
 */
#ifndef DECODERKIT_KIT_ENHANCE_H
#define DECODERKIT_KIT_ENHANCE_H

#include <cstdint>
#include <vector>

#include "decoderkit/kit_regions.h"

namespace decoderkit {

// A grey image that owns its pixels: w x h bytes, rows packed.
struct GreyImage {
    int w = 0, h = 0;
    std::vector<uint8_t> p;
    GreyView View() const { return {p.data(), w, h, w}; }
};

// [x0, x1) x [y0, y1) of _img (clipped to it) enlarged _k times with a cubic (Catmull-Rom)
// interpolator: patch pixel (x, y) shows frame point (x0 + (x + 0.5) / _k - 0.5, likewise y).
// Empty when the clipped area is empty.
GreyImage EnlargeCubic(const GreyView &_img, int _x0, int _y0, int _x1, int _y1, double _k);

// Sharpens in place: _img + _dAmount (_img - Gaussian(_img, _dSigma)), clamped to 0..255.
void UnsharpMask(GreyImage &_img, double _dSigma, double _dAmount);

// Richardson-Lucy deconvolution in place: _n steps against a Gaussian blur of _dSigma pixels.
void Deconvolve(GreyImage &_img, double _dSigma, int _n);

} // namespace decoderkit

#endif
