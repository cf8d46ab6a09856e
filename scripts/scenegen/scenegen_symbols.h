/*
 * Symbols of the scene composer: contents drawn from a random source, zint encoding into a
 * module bitmap, and what a reader must report for each symbol. Used by scenegen.cpp only.
 */
#ifndef SCRIPTS_SCENEGEN_SCENEGEN_SYMBOLS_H
#define SCRIPTS_SCENEGEN_SCENEGEN_SYMBOLS_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scripts/scenegen/scenegen.h"

namespace scenegen {

// A symbol as modules: one byte per module, 1 dark, 0 light, rows top first.
struct SymbolBitmap {
    int width = 0, height = 0;     // in modules
    std::vector<uint8_t> modules;
    std::string data;              // the bytes a reader reports (see PlacedCode::data)
    char type = 0, aimCode = 0, aimModifier = 0;
    int quietX = 0, quietY = 0;    // quiet zone needed on each side, in modules
};

// A content for the symbology in zint's input form, drawn from _rng.
std::string RandomContent(Symbology _enSym, std::mt19937 &_rng);

// Encodes the content with zint. Throws std::invalid_argument when zint refuses it.
SymbolBitmap EncodeSymbol(Symbology _enSym, const std::string &_strContent);

} // namespace scenegen

#endif
