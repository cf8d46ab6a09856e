/*
 * QR Code finder patterns found in grey values, where blur has merged the one-module light
 * ring of each finder so that a binarized image no longer shows its 1:1:3:1:1 runs: a dark
 * core with a lighter ring around it and a darker ring around that, at any rotation. Three of
 * them in the corners of a square give the symbol's outline.
 *
 * Thread safety: plain functions.
 */
#ifndef DECODERKIT_KIT_FINDERS_H
#define DECODERKIT_KIT_FINDERS_H

#include <array>
#include <vector>

#include "decoderkit/kit_regions.h"

namespace decoderkit {

// A QR Code symbol found by its finders.
struct QrOutline {
    // Frame pixels: the centres of the top-left, top-right and bottom-left finders.
    std::array<double, 6> centres{};
    double module = 0;  // the module size at which the finders showed best, roughly

    // The outer corners (top-left, top-right, bottom-right, bottom-left) of an n x n symbol
    // with these finders: each finder's centre lies 3.5 modules in from two edges.
    std::array<double, 8> Quad(int _n) const;
};

// The QR Code symbols whose three finders lie in [x0, x1) x [y0, y1) of the frame, for modules
// of about 1.5 to 3 pixels; at most a few, best first.
std::vector<QrOutline> FindQrOutlines(const GreyView &_img, int _x0, int _y0, int _x1, int _y1);

} // namespace decoderkit

#endif
