/*
 * The kit's reading strategy over zxing-cpp: the gradient structure of the whole frame says
 * where codes can be; every bar field whose bars run on is read straightened (bars upright),
 * near-axis ones also as they stand, and every textured area about half dark is read as it
 * stands; then regions with code-like structure that no read explains get an enlarged second
 * look. All pieces run on the worker pool; their reads are merged into one list, one per content.
 *
 * Thread safety: ReadFrame may be called by one thread at a time per pool.
 */
#ifndef DECODERKIT_KIT_READER_H
#define DECODERKIT_KIT_READER_H

#include <ZXing/BarcodeFormat.h>

#include <array>
#include <string>
#include <vector>

#include "decoderkit/kit_pool.h"
#include "decoderkit/kit_regions.h"

namespace decoderkit {

// One read, in frame pixels.
struct Candidate {
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::None;
    std::string bytes;         // zxing's bytes(): GS1 element strings with GS, no leading FNC1
    std::string symbologyId;   // "]C1", "]d2", ...
    std::array<double, 8> quad{};  // x0, y0 .. x3, y3: top-left, top-right, bottom-right, bottom-left
    // The outline to report: quad, or for a 1D read on a few scan lines of a bar field, the read's
    // span along the field by the field's height.
    std::array<double, 8> outline{};
    int hits = 1;              // how many pieces of work read it
    // False for a read of a second look at a bar field (sharpened, or agreeing on two rows
    // only): such a read counts only when at least two pieces of work read it, as sharpening and
    // a lax agreement can turn a blurred symbol into a wrong valid one.
    bool firm = true;
    // True for a read of an enlarged look at a bar field, which resolves narrow bars best.
    bool enlarged = false;
    int lines = 0;             // for a 1D read, how many rows of the image agreed on it
};

// Reads every code of the enabled formats in the frame, merged (see kit_merge.h). Throws what
// a piece of the work threw (std::bad_alloc and the like).
std::vector<Candidate> ReadFrame(const GreyView &_img, ZXing::BarcodeFormats _formats, WorkerPool &_pool);

// The reading the kit's decode calls: ReadFrame unless replaced; tests put in place one that
// fails. Returns the one it replaces. Call only while no frame is being decoded.
using FrameRead = std::vector<Candidate> (*)(const GreyView &, ZXing::BarcodeFormats, WorkerPool &);
FrameRead SetFrameRead(FrameRead _fnRead);
FrameRead CurrentFrameRead();

} // namespace decoderkit

#endif
