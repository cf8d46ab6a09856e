// The preview's scaler: an image drawn into a rectangle by box averaging, written as
// red-green-blue pixels into a window of the rectangle.
//
// Along each axis drawn pixel d of a rectangle at origin o, s long, over an image side of n
// pixels covers the image pixels [(d - o) n / s, (d + 1 - o) n / s) (rounded down, at least one
// pixel): scaled down, the spans of neighbouring pixels abut and every image pixel counts once,
// with equal weight inside its span; scaled up, each image pixel becomes a block. A drawn pixel
// is the average of the image pixels of its row span times its column span, rounded down.
//
// The work is done row by row in integers: the rows of a span are summed into one row of
// accumulators (16 bits while a span has at most 257 rows), then each drawn pixel sums its
// columns of that row and multiplies by a reciprocal in place of a division. Exact 2:1, 3:1 and
// 4:1 column spans and the image's own size take paths of their own.
//
// Thread safety: any thread; each thread keeps its own scratch rows.
#ifndef SCANNER_PREVIEW_SCALE_H
#define SCANNER_PREVIEW_SCALE_H

#include <cstddef>
#include <cstdint>

#include "scanner/image_layout.h"

struct PreviewImage;

// Draws _stImage scaled into _stRect, but only the part of it that lies in _stWindow (both in
// the same pixel coordinates), into the pixels at _pu8Rgb: row r of the window starts at
// _pu8Rgb + r * _szStride, 3 bytes red, green, blue per pixel. Pixels of the window outside the
// rectangle are not written. An empty rectangle, window or image writes nothing.
void ScalePreview(const PreviewImage& _stImage, const ImageRect& _stRect, const ImageRect& _stWindow,
                  uint8_t* _pu8Rgb, size_t _szStride);

#endif
