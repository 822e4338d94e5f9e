// What a kestrin.Symbol holds: the library's symbol and its modules as one
// byte each, which .matrix shows without a copy.  The bytes are made on
// first use, so that encoding pays nothing for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "kestrin/kestrin.h"
#include "kestrin/layout/bitmap.h"
#include "writers/module_grid.h"

namespace kestrin::python {

class SymbolObject {
public:
    SymbolObject(Symbol s, int runeValue, int eccAsked) : symbol(std::move(s)), rune(runeValue), ecc(eccAsked) {}
    SymbolObject(SymbolObject&& other) noexcept
        : symbol(std::move(other.symbol)), rune(other.rune), ecc(other.ecc),
          grid_(other.grid_.exchange(nullptr, std::memory_order_acq_rel)) {}
    SymbolObject(const SymbolObject&) = delete;
    SymbolObject& operator=(const SymbolObject&) = delete;
    SymbolObject& operator=(SymbolObject&&) = delete;
    ~SymbolObject() { delete grid_.load(std::memory_order_acquire); }

    // The modules, 1 = dark, row-major, row 0 at the top.  Safe from any
    // number of threads, with or without the GIL: each thread that finds no
    // grid makes one, the first one published is kept for good, and the
    // others are dropped, so a grid once returned never changes or moves.
    const cli::ModuleGrid& grid() const {
        if (const cli::ModuleGrid* made = grid_.load(std::memory_order_acquire)) return *made;
        auto fresh = std::make_unique<const cli::ModuleGrid>(cli::gridOf(symbol.bitmap()));
        const cli::ModuleGrid* expected = nullptr;
        if (grid_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
            return *fresh.release();
        }
        return *expected;
    }
    int size() const noexcept { return symbol.size(); }

    Symbol symbol;
    int rune = -1;  // the Rune's value, -1 for a message symbol
    int ecc = 23;   // the error correction asked for

private:
    mutable std::atomic<const cli::ModuleGrid*> grid_{nullptr};
};

}  // namespace kestrin::python
