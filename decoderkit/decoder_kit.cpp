// The decoder kit's C interface: properties, geometry checks, and delivery of the merged reads
// of one frame as DecoderResult records.
#include "decoderkit/decoder_kit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "decoderkit/kit_merge.h"
#include "decoderkit/kit_reader.h"
#include "tqv/tqv_debug.h"

namespace {

using ZXing::BarcodeFormat;

// Largest frame the kit reads: the grey image region of a frame slot.
constexpr int64_t kMaxPixels = 17824714;

struct KitState {
    bool bReady = false;
    QRDecoderCallback pfnCallback = nullptr;
    int32_t s32Width = 0, s32Height = 0, s32Stride = 0;
    // Symbology switches (all on until set); Code 128 is always read.
    bool bEan13 = true, bEan8 = true, bUpcA = true, bUpcE = true, bDm = true, bQr = true, bCode39 = true;
    // Made once and never destroyed, like the kit itself: the decoding thread may still be in a
    // frame while the process exits, so no exit-time destructor may stop the workers under it.
    decoderkit::WorkerPool *pPool = nullptr;
    // The text of the last failure logged: a failure that repeats frame after frame is logged
    // once, until a frame is read again.
    std::string strLastFailure;
};

KitState &State() {
    static KitState stState;
    return stState;
}

ZXing::BarcodeFormats Formats(const KitState &_s) {
    ZXing::BarcodeFormats f = BarcodeFormat::Code128;
    if (_s.bEan13) f |= BarcodeFormat::EAN13;
    if (_s.bEan8) f |= BarcodeFormat::EAN8;
    if (_s.bUpcA) f |= BarcodeFormat::UPCA;
    if (_s.bUpcE) f |= BarcodeFormat::UPCE;
    if (_s.bDm) f |= BarcodeFormat::DataMatrix;
    if (_s.bQr) f |= BarcodeFormat::QRCode;
    if (_s.bCode39) f |= BarcodeFormat::Code39;
    return f;
}

char TypeLetter(const decoderkit::Candidate &_c) {
    switch (_c.format) {
    case BarcodeFormat::EAN13: return 'D';
    case BarcodeFormat::EAN8: return 'C';
    case BarcodeFormat::UPCA: return 'F';
    case BarcodeFormat::UPCE: return 'E';
    case BarcodeFormat::QRCode: return 'U';
    case BarcodeFormat::DataMatrix: return 'V';
    case BarcodeFormat::Code39: return 'I';
    case BarcodeFormat::Code128: return _c.symbologyId == "]C1" ? 'B' : 'A';
    default: return '?';
    }
}

// A UPC-A symbol is also an EAN-13 with a leading 0: with UPC-A off, zxing reports it as that
// EAN-13, which the switch must stop as well.
bool SwitchedOff(const KitState &_s, const decoderkit::Candidate &_c) {
    return !_s.bUpcA && _c.format == BarcodeFormat::EAN13 && !_c.bytes.empty() && _c.bytes[0] == '0';
}

void Fill(const decoderkit::Candidate &_c, DecoderResult &_r) {
    std::memset(&_r, 0, sizeof _r);
    _r.cType = TypeLetter(_c);
    size_t n = 0;
    if (_r.cType == 'B') _r.au8Data[n++] = 0x81; // GS1-128: FNC1 lead, then the element string
    const size_t nCopy = std::min(_c.bytes.size(), sizeof _r.au8Data - n);
    std::memcpy(_r.au8Data + n, _c.bytes.data(), nCopy);
    _r.u32Length = static_cast<uint32_t>(n + nCopy);
    // A read on one scan line only gets a height of 15 % of its length, at most 60 pixels.
    const std::array<double, 8> q = decoderkit::Widened(_c.outline, 0.15);
    int32_t *apCorner[8] = {&_r.s32X0, &_r.s32Y0, &_r.s32X1, &_r.s32Y1, &_r.s32X2, &_r.s32Y2, &_r.s32X3, &_r.s32Y3};
    for (int i = 0; i < 8; ++i) *apCorner[i] = static_cast<int32_t>(std::lround(std::clamp(q[i], -1e9, 1e9)));
    if (_c.symbologyId.size() >= 3 && _c.symbologyId[0] == ']') {
        _r.cAimCode = _c.symbologyId[1];
        _r.cAimModifier = _c.symbologyId[2];
    }
    // zxing marks a Code 39 whose last character happens to fit the check sum as checked ('1');
    // this kit checks no Code 39 check character, so the modifier is always '0'.
    if (_c.format == BarcodeFormat::Code39) _r.cAimModifier = '0';
}

void LogFailure(KitState &_s, const char *_szWhat) {
    if (_s.strLastFailure == _szWhat) return;
    try {
        _s.strLastFailure = _szWhat;
    } catch (...) {
        _s.strLastFailure.clear();
    }
    TQV_FAILED("QRDecoderDecode(): %s; the frame counts as one without codes", _szWhat);
}

} // namespace

extern "C" int QRDecoderInit(int _s32Width, int _s32Height) {
    KitState &s = State();
    if (_s32Width <= 0 || _s32Height <= 0 || static_cast<int64_t>(_s32Width) * _s32Height > kMaxPixels) return 0;
    if (!s.pPool) {
        s.pPool = decoderkit::MakeKitPool();
        if (!s.pPool) {
            TQV_FAILED("QRDecoderInit(): no memory for the worker pool");
            return 0;
        }
        if (!s.pPool->StartFailure().empty())
            TQV_FAILED("QRDecoderInit(): %zu of %zu worker threads started: %s", s.pPool->Threads(),
                       decoderkit::PoolThreads() - 1, s.pPool->StartFailure().c_str());
    }
    s.s32Width = _s32Width, s.s32Height = _s32Height, s.s32Stride = _s32Width;
    s.bReady = true;
    return 1;
}

extern "C" int InstallQRDecoderCallback(int _s32Type, QRDecoderCallback _pfnCallback) {
    KitState &s = State();
    if (!s.bReady || _s32Type != QR_DECODER_CALLBACK_RESULT || !_pfnCallback) return 0;
    s.pfnCallback = _pfnCallback;
    return 1;
}

extern "C" int QRDecoderSet(uint32_t _u32Id, int32_t _s32Value) {
    KitState &s = State();
    const bool bOn = _s32Value != 0;
    switch (_u32Id) {
    case QR_DECODER_ID_ALWAYS_1A:
    case QR_DECODER_ID_ALWAYS_1B:
    case QR_DECODER_ID_ALWAYS_1C:
    case QR_DECODER_ID_ALWAYS_1D:
    case QR_DECODER_ID_EAN13_B:
    case QR_DECODER_ID_EAN8_B:
    case QR_DECODER_ID_UPCA_B:
    case QR_DECODER_ID_UPCA_C:
    case QR_DECODER_ID_UPCE_B:
    case QR_DECODER_ID_UPCE_C:
    case QR_DECODER_ID_GS1: return 1; // options of the reader that this kit always has on
    case QR_DECODER_ID_EAN13: s.bEan13 = bOn; return 1;
    case QR_DECODER_ID_EAN8: s.bEan8 = bOn; return 1;
    case QR_DECODER_ID_UPCA: s.bUpcA = bOn; return 1;
    case QR_DECODER_ID_UPCE: s.bUpcE = bOn; return 1;
    case QR_DECODER_ID_DM: s.bDm = bOn; return 1;
    case QR_DECODER_ID_QR: s.bQr = bOn; return 1;
    case QR_DECODER_ID_CODE39: s.bCode39 = bOn; return 1;
    case QR_DECODER_ID_WIDTH: s.s32Width = _s32Value; return 1;
    case QR_DECODER_ID_HEIGHT: s.s32Height = _s32Value; return 1;
    case QR_DECODER_ID_STRIDE: s.s32Stride = _s32Value; return 1;
    case QR_DECODER_ID_HALF_WIDTH:
    case QR_DECODER_ID_HALF_HEIGHT: return 1; // the kit picks its own reduced scales
    default: return 0;
    }
}

extern "C" int QRDecoderDecode(const uint8_t *_pu8Grey) {
    KitState &s = State();
    if (!s.bReady || !s.pfnCallback || !_pu8Grey) return -1;
    if (s.s32Width <= 0 || s.s32Height <= 0 || s.s32Stride < s.s32Width ||
        static_cast<int64_t>(s.s32Width) * s.s32Height > kMaxPixels)
        return -1;
    decoderkit::GreyView img;
    img.p = _pu8Grey, img.w = s.s32Width, img.h = s.s32Height, img.stride = s.s32Stride;
    std::vector<decoderkit::Candidate> reads;
    // Out of memory or a reader failure: logged, and the frame is one without codes.
    try {
        reads = decoderkit::CurrentFrameRead()(img, Formats(s), *s.pPool);
        s.strLastFailure.clear();
    } catch (const std::exception &e) {
        LogFailure(s, e.what());
        return 0;
    } catch (...) {
        LogFailure(s, "unknown exception");
        return 0;
    }
    int s32Count = 0;
    static DecoderResult stResult; // one record at a time; only the decoding thread uses it
    for (const decoderkit::Candidate &c : reads) {
        if (s32Count == 128) break;
        if (SwitchedOff(s, c)) continue;
        Fill(c, stResult);
        s.pfnCallback(nullptr, &stResult);
        ++s32Count;
    }
    return s32Count;
}
