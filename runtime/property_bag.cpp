/*
 * Keeps named values in a vector in the order they were first written, and finds them by a linear
 * search for the exact key.
 */
#include "kestrin/runtime/property_bag.h"

#include <algorithm>

namespace kestrin::runtime {

// The pointer refers into entries_, so a later write or removal can invalidate it.
const Variant* PropertyBag::find(std::string_view key) const noexcept {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
}

Variant PropertyBag::ReadProperty(std::string_view key, const Variant& defaultValue) const {
    const Variant* v = find(key);
    return v ? *v : defaultValue;
}

// Replacing in place keeps keys unique and leaves the entry at its position.
void PropertyBag::WriteProperty(std::string_view key, Variant value) {
    for (Entry& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::string(key), std::move(value));
}

bool PropertyBag::contains(std::string_view key) const noexcept {
    return find(key) != nullptr;
}

void PropertyBag::remove(std::string_view key) {
    std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
}

}  // namespace kestrin::runtime
