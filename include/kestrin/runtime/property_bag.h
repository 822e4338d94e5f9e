// PropertyBag: named values that a host stores with a document and hands
// to the control's ReadProperties and WriteProperties handlers.  Keys are
// compared exactly; the bag keeps the order in which keys were first written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kestrin/runtime/variant.h"

namespace kestrin::runtime {

class PropertyBag {
public:
    using Entry = std::pair<std::string, Variant>;

    // The value stored under key, or defaultValue when the key is absent.
    Variant ReadProperty(std::string_view key, const Variant& defaultValue = {}) const;

    // Stores value under key; a key written before keeps its place.
    void WriteProperty(std::string_view key, Variant value);

    bool contains(std::string_view key) const noexcept;
    // Removes key if present.
    void remove(std::string_view key);
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // Entries in order.
    const std::vector<Entry>& entries() const noexcept { return entries_; }

    friend bool operator==(const PropertyBag&, const PropertyBag&) = default;

private:
    const Variant* find(std::string_view key) const noexcept;
    std::vector<Entry> entries_;
};

}  // namespace kestrin::runtime
