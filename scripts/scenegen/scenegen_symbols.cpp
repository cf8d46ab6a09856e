/*
 * Makes random contents, has zint encode them and works out what a reader should report.
 * RandomContent returns text in the form zint takes as input: EAN and UPC numbers without their
 * check digit, GS1 data with bracketed identifiers. EncodeSymbol looks up the symbology's settings
 * in Info, runs zint, crops the bitmap to the dark modules and fills in the expected data, which
 * for some symbologies differs from the input. Unknown symbologies and encoding failures are
 * thrown as std::invalid_argument.
 */
#include "scripts/scenegen/scenegen_symbols.h"

#include <zint.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace scenegen {
namespace {

// Frees the zint symbol together with its bitmap, also when EncodeSymbol throws.
struct ZintDeleter {
    void operator()(zint_symbol *_p) const noexcept { ZBarcode_Delete(_p); }
};

std::string Digits(std::mt19937 &_rng, int _s32Count) {
    std::string str;
    for (int i = 0; i < _s32Count; ++i) str += static_cast<char>('0' + _rng() % 10);
    return str;
}

// The length is between _s32Min and _s32Max, both included. The alphabet must not be empty and
// _s32Min must not exceed _s32Max, or a modulo would have a bad divisor.
std::string FromAlphabet(std::mt19937 &_rng, const char *_szAlphabet, int _s32Min, int _s32Max) {
    const size_t n = std::strlen(_szAlphabet);
    const int len = _s32Min + static_cast<int>(_rng() % static_cast<uint32_t>(_s32Max - _s32Min + 1));
    std::string str;
    for (int i = 0; i < len; ++i) str += _szAlphabet[_rng() % n];
    return str;
}

// GS1 mod-10 check digit over the digits given (weights 3, 1, 3 ... from the right).
char Gs1CheckDigit(const std::string &_strDigits) {
    int sum = 0;
    for (size_t i = 0; i < _strDigits.size(); ++i) {
        const int d = _strDigits[_strDigits.size() - 1 - i] - '0';
        sum += (i % 2 == 0) ? 3 * d : d;
    }
    // The outer modulo handles a sum that is already a multiple of ten: "1234567" adds up to 60,
    // and 10 - 0 must become the digit 0.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string Gtin14(std::mt19937 &_rng) {
    // A leading 0, 12 random digits and the check digit make up the 14.
    std::string str = "0" + Digits(_rng, 12);
    return str + Gs1CheckDigit(str);
}

std::string Gs1Date(std::mt19937 &_rng) {
    // Holds six digits and the terminator. Days stop at 28 so that the date exists in every month.
    char sz[8];
    std::snprintf(sz, sizeof sz, "%02u%02u%02u", unsigned(24 + _rng() % 6), unsigned(1 + _rng() % 12),
                  unsigned(1 + _rng() % 28));
    return sz;
}

std::string RandomGs1(std::mt19937 &_rng, bool _bSscc) {
    const char *szAlnum = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
    if (_bSscc) {
        // 17 digits plus the check digit give the 18 of an SSCC.
        std::string sscc = Digits(_rng, 17);
        return "[00]" + sscc + Gs1CheckDigit(sscc) + "[10]" + FromAlphabet(_rng, szAlnum, 3, 8);
    }
    // The variants differ in where the variable-length values stand. In the first the batch comes
    // last and needs no separator; in the other two such a value is followed by another element,
    // so ElementString has to insert a GS.
    switch (_rng() % 3) {
    case 0: return "[01]" + Gtin14(_rng) + "[17]" + Gs1Date(_rng) + "[10]" + FromAlphabet(_rng, szAlnum, 3, 10);
    case 1: return "[01]" + Gtin14(_rng) + "[10]" + FromAlphabet(_rng, szAlnum, 3, 8) + "[21]" +
                   FromAlphabet(_rng, szAlnum, 4, 10);
    default: return "[01]" + Gtin14(_rng) + "[21]" + FromAlphabet(_rng, szAlnum, 4, 10) + "[17]" + Gs1Date(_rng);
    }
}

// AIs whose value length is fixed by their first two digits: no GS follows their value.
bool PredefinedLength(const std::string &_strAi) {
    static const char *aszFixed[] = {"00", "01", "02", "03", "04", "11", "12", "13", "14", "15",
                                     "16", "17", "18", "19", "20", "31", "32", "33", "34", "35",
                                     "36", "41"};
    // Only the first two characters count, so a four-digit AI such as 3103 is found through "31".
    for (const char *sz : aszFixed)
        if (_strAi.compare(0, 2, sz) == 0) return true;
    return false;
}

// "[01]123[10]AB[17]250101" -> "01123" "10AB" GS "17250101".
std::string ElementString(const std::string &_strBracketed) {
    std::string out;
    size_t pos = 0;
    bool bNeedGs = false;
    // pos stands on an opening bracket at the start of every round; a string that does not begin
    // with one gives an empty result.
    while (pos < _strBracketed.size() && _strBracketed[pos] == '[') {
        const size_t close = _strBracketed.find(']', pos);
        const size_t next = _strBracketed.find('[', close);
        const std::string ai = _strBracketed.substr(pos + 1, close - pos - 1);
        const std::string value = _strBracketed.substr(close + 1, next == std::string::npos ? std::string::npos
                                                                                             : next - close - 1);
        // The flag comes from the element before, so the separator is written only once another
        // element follows. A variable-length value at the end gets none.
        if (bNeedGs) out += '\x1d';
        out += ai + value;
        bNeedGs = !PredefinedLength(ai);
        pos = next == std::string::npos ? _strBracketed.size() : next;
    }
    return out;
}

// Fixed facts per symbology. The type and AIM characters and the quiet zones, counted in modules,
// are copied into the SymbolBitmap; zint and gs1 steer the encoder.
struct SymbologyInfo {
    int zint;
    char type, aimCode, aimModifier;
    int quietX, quietY;
    bool gs1;
};

SymbologyInfo Info(Symbology _enSym) {
    switch (_enSym) {
    case Symbology::kEan13: return {BARCODE_EANX, 'D', 'E', '0', 12, 2, false};
    // EAN-8 and EAN-13 share one zint symbology, which chooses by the number of digits.
    // RandomContent must therefore supply 7 digits for the one and 12 for the other.
    case Symbology::kEan8: return {BARCODE_EANX, 'C', 'E', '4', 9, 2, false};
    case Symbology::kUpcA: return {BARCODE_UPCA, 'F', 'E', '0', 12, 2, false};
    case Symbology::kUpcE: return {BARCODE_UPCE, 'E', 'E', '0', 10, 2, false};
    case Symbology::kQrCode: return {BARCODE_QRCODE, 'U', 'Q', '1', 4, 4, false};
    case Symbology::kDataMatrix: return {BARCODE_DATAMATRIX, 'V', 'd', '1', 3, 3, false};
    // The same zint symbology as plain Data Matrix; the gs1 flag is what switches the encoder
    // over, and the AIM modifier differs.
    case Symbology::kGs1DataMatrix: return {BARCODE_DATAMATRIX, 'V', 'd', '2', 3, 3, true};
    case Symbology::kCode39: return {BARCODE_CODE39, 'I', 'A', '0', 12, 2, false};
    case Symbology::kCode128: return {BARCODE_CODE128, 'A', 'C', '0', 12, 2, false};
    case Symbology::kGs1_128: return {BARCODE_GS1_128, 'B', 'C', '1', 12, 2, true};
    }
    throw std::invalid_argument("unknown symbology");
}

} // namespace

std::string RandomContent(Symbology _enSym, std::mt19937 &_rng) {
    switch (_enSym) {
    // The first digit is never 0, because an EAN-13 that starts with 0 is the same symbol as a
    // UPC-A and could be reported as one.
    case Symbology::kEan13: return static_cast<char>('1' + _rng() % 9) + Digits(_rng, 11);
    case Symbology::kEan8: return Digits(_rng, 7);
    case Symbology::kUpcA: return Digits(_rng, 11);
    case Symbology::kUpcE: return Digits(_rng, 6);
    case Symbology::kQrCode:
        return "VDL:" + FromAlphabet(_rng, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-/.",
                                     8, 30);
    case Symbology::kDataMatrix:
        return FromAlphabet(_rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 6, 24);
    case Symbology::kGs1DataMatrix: return RandomGs1(_rng, false);
    case Symbology::kCode39: return FromAlphabet(_rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 5, 8);
    case Symbology::kCode128:
        return FromAlphabet(_rng, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-", 6, 12);
    // One content in four is an SSCC with a batch.
    case Symbology::kGs1_128: return RandomGs1(_rng, _rng() % 4 == 0);
    }
    throw std::invalid_argument("unknown symbology");
}

SymbolBitmap EncodeSymbol(Symbology _enSym, const std::string &_strContent) {
    const SymbologyInfo stInfo = Info(_enSym);
    std::unique_ptr<zint_symbol, ZintDeleter> pSym{ZBarcode_Create()};
    if (!pSym) throw std::invalid_argument("ZBarcode_Create failed");
    pSym->symbology = stInfo.zint;
    pSym->show_hrt = 0;
    pSym->scale = 0.5f; // one pixel per module
    pSym->whitespace_width = 0;
    pSym->whitespace_height = 0;
    pSym->border_width = 0;
    // In this mode zint reads the bracketed identifiers as GS1 syntax instead of encoding the
    // brackets as data.
    if (stInfo.gs1) pSym->input_mode = GS1_MODE;
    // Keeps automatic sizing to square symbols; without it zint may pick a rectangular one.
    if (_enSym == Symbology::kDataMatrix || _enSym == Symbology::kGs1DataMatrix)
        pSym->option_3 = DM_SQUARE;
    // Set for linear symbols only, since the height of a matrix symbol follows from its modules.
    if (IsLinear(_enSym)) pSym->height = 30.0f;
    const int s32Ret = ZBarcode_Encode_and_Buffer(pSym.get(), reinterpret_cast<const unsigned char *>(_strContent.data()),
                                                  static_cast<int>(_strContent.size()), 0);
    // Codes below ZINT_ERROR are warnings: a symbol was still made and is used.
    if (s32Ret >= ZINT_ERROR)
        throw std::invalid_argument(std::string("zint refused '") + _strContent + "': " + pSym->errtxt);

    // zint leaves the EAN/UPC quiet zones in the bitmap: keep only the extent of the dark
    // modules, so that the corners are the symbol's own.
    const int bw = pSym->bitmap_width, bh = pSym->bitmap_height;
    // The bitmap has three bytes per pixel, and the first is enough to tell black from white.
    auto dark = [&](int x, int y) { return pSym->bitmap[3 * (static_cast<size_t>(y) * bw + x)] < 128; };
    // The box starts inside out, so the first dark module sets all four sides and x1 stays at -1
    // if there is none.
    int x0 = bw, y0 = bh, x1 = -1, y1 = -1;
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            if (dark(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) throw std::invalid_argument("zint made an empty symbol");
    SymbolBitmap stBitmap;
    // Both ends are dark modules, hence the + 1: an EAN-13 with dark modules from column 11 to 105
    // is 95 wide.
    stBitmap.width = x1 - x0 + 1;
    stBitmap.height = y1 - y0 + 1;
    stBitmap.modules.resize(static_cast<size_t>(stBitmap.width) * stBitmap.height);
    for (int y = 0; y < stBitmap.height; ++y)
        for (int x = 0; x < stBitmap.width; ++x)
            stBitmap.modules[static_cast<size_t>(y) * stBitmap.width + x] = dark(x0 + x, y0 + y) ? 1 : 0;
    stBitmap.type = stInfo.type;
    stBitmap.aimCode = stInfo.aimCode;
    stBitmap.aimModifier = stInfo.aimModifier;
    stBitmap.quietX = stInfo.quietX;
    stBitmap.quietY = stInfo.quietY;
    switch (_enSym) {
    case Symbology::kEan13:
    case Symbology::kEan8:
    case Symbology::kUpcA:
    // zint's text includes the check digit it computed, so 12 digits of EAN-13 input are reported
    // as 13.
    case Symbology::kUpcE: stBitmap.data = reinterpret_cast<const char *>(pSym->text); break;
    case Symbology::kGs1DataMatrix: stBitmap.data = ElementString(_strContent); break;
    // Both GS1 kinds drop the brackets and gain separators; this one also carries a prefix byte
    // that GS1 Data Matrix does not.
    case Symbology::kGs1_128: stBitmap.data = "\x81" + ElementString(_strContent); break;
    default: stBitmap.data = _strContent; break;
    }
    return stBitmap;
}

} // namespace scenegen
