// What a kestrin.Symbol holds: the library's symbol and its modules as one
// byte each, which .matrix shows without a copy.
#pragma once

#include <cstdint>

#include "kestrin/kestrin.h"
#include "writers/module_grid.h"

namespace kestrin::python {

struct SymbolObject {
    Symbol symbol;
    cli::ModuleGrid grid;  // 1 = dark, row-major, row 0 at the top
    int rune = -1;         // the Rune's value, -1 for a message symbol
    int ecc = 23;          // the error correction asked for

    SymbolObject(Symbol s, int runeValue, int eccAsked)
        : symbol(std::move(s)), grid(cli::gridOf(symbol.bitmap())), rune(runeValue), ecc(eccAsked) {}
};

}  // namespace kestrin::python
