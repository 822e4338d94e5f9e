// What a kestrin.Symbol holds: the library's symbol and its modules as one
// byte each, which .matrix shows without a copy.  The bytes are made on
// first use, so that encoding pays nothing for them.
#pragma once

#include <cstdint>
#include <optional>

#include "kestrin/kestrin.h"
#include "kestrin/layout/bitmap.h"
#include "writers/module_grid.h"

namespace kestrin::python {

class SymbolObject {
public:
    SymbolObject(Symbol s, int runeValue, int eccAsked) : symbol(std::move(s)), rune(runeValue), ecc(eccAsked) {}

    // The modules, 1 = dark, row-major, row 0 at the top.  The first call
    // makes them: with the GIL held, or (png_many) from one thread per
    // object, so that no two threads make them at once.
    const cli::ModuleGrid& grid() const {
        if (!grid_) grid_.emplace(cli::gridOf(symbol.bitmap()));
        return *grid_;
    }
    int size() const noexcept { return symbol.size(); }

    Symbol symbol;
    int rune = -1;  // the Rune's value, -1 for a message symbol
    int ecc = 23;   // the error correction asked for

private:
    mutable std::optional<cli::ModuleGrid> grid_;
};

}  // namespace kestrin::python
