// Persistence: the 19 property-bag keys, written and read in one order.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kestrin/core/ascii.h"

#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"

namespace kestrin {

using runtime::PropertyBag;
using runtime::Variant;

namespace {

// The colours cross the bag as 32-bit integers with the same bits.
Variant colorValue(OleColor c) {
    return Variant::longInteger(static_cast<int32_t>(c));
}

// Reads one key and converts it; an error names the key.
template <typename Convert>
auto readKey(const PropertyBag& bag, std::string_view key, const Variant& defaultValue, Convert convert) {
    const Variant value = bag.ReadProperty(key, defaultValue);
    try {
        return convert(value);
    } catch (const Error& e) {
        throw Error(e.kind(), std::string(e.what()) + " (reading property \"" + std::string(key) + "\")");
    }
}

// What a value is, as a settings file may give it: a whole number of
// either width is a number.
const char* kindOf(runtime::VariantType type) {
    switch (type) {
        case runtime::VariantType::Text:
            return "a text";
        case runtime::VariantType::Boolean:
            return "a boolean";
        case runtime::VariantType::Integer:
        case runtime::VariantType::Long:
            return "a whole number";
        case runtime::VariantType::Array:
            return "an array";
        case runtime::VariantType::Empty:
            break;
    }
    return "null";
}

// Edits between two keys, case ignored, for a suggestion.
std::size_t keyDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = asciiLower(a[i - 1]) == asciiLower(b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

void checkSavedSettings(const PropertyBag& bag) {
    RKestrin fresh;
    PropertyBag written;
    fresh.WriteProperties(written);
    for (const auto& [key, value] : bag.entries()) {
        if (!written.contains(key)) {
            std::string_view nearest;
            std::size_t best = 3;  // a suggestion only for a near miss
            for (const std::string_view known : PROPERTY_KEYS) {
                if (const std::size_t d = keyDistance(key, known); d < best) {
                    best = d;
                    nearest = known;
                }
            }
            throwError(ErrorKind::InvalidArgument,
                       "invalid argument: the key \"" + shownValue(key) + "\" is not one of the control's settings" +
                           (nearest.empty() ? std::string(" (see a file --save-settings writes)")
                                            : " (did you mean " + std::string(nearest) + "?)"));
        }
        const char* wanted = kindOf(written.ReadProperty(key).type());
        if (std::string_view(kindOf(value.type())) != wanted) {
            throwError(ErrorKind::TypeMismatch, "type mismatch: the key \"" + shownValue(key) + "\" holds " +
                                                    kindOf(value.type()) + " (" + shownValue(value.describe(), 40) +
                                                    ") where " + wanted + " belongs");
        }
    }
}

void RKestrin::WriteProperties(PropertyBag& bag) {
    bag.WriteProperty("azFileId", Variant::text(m_fileId));
    bag.WriteProperty("azReaderInitialization", Variant::boolean(m_readerInitilization));
    bag.WriteProperty("azConfigurationType", Variant::integer(m_configurationType));
    bag.WriteProperty("azRune", Variant::integer(m_rune));
    bag.WriteProperty("azCode", Variant::text(m_code));
    bag.WriteProperty("azStructuredAppend", Variant::boolean(m_structuredAppend));
    bag.WriteProperty("azStructuredAppendCounter", Variant::integer(m_structuredAppendCounter));
    bag.WriteProperty("azStructuredAppendIndex", Variant::integer(m_structuredAppendIndex));
    bag.WriteProperty("azPreferredVersion", Variant::integer(m_preferredConfiguration));
    bag.WriteProperty("azMargin", Variant::integer(m_margin));
    bag.WriteProperty("azModuleWidth", Variant::integer(m_moduleSize));
    bag.WriteProperty("azEncoding", Variant::longInteger(m_encoding));
    bag.WriteProperty("azCorrectionLevel", Variant::integer(m_errorCorrectionLevel));
    bag.WriteProperty("azAutoConfigurate", Variant::boolean(m_autoConfigurate));
    bag.WriteProperty("azProcessTilde", Variant::boolean(m_processTilde));
    bag.WriteProperty("azStandalone", Variant::boolean(m_standAlone));
    bag.WriteProperty("azBackColor", colorValue(m_backColor));
    bag.WriteProperty("azForeColor", colorValue(m_barColor));
    bag.WriteProperty("azCompaction", Variant::integer(m_compaction));
}

// Each key is stored as soon as it is read, without the setters (so without
// a refresh); a failing key ends the load with the keys before it applied.
// An absent "azPreferredVersion", "azEncoding" or "azCompaction" reads as 0,
// the creation value (so a file written before compaction existed keeps
// the exact encoder).
void RKestrin::ReadProperties(PropertyBag& bag) {
    const auto text = [](const Variant& v) { return v.toText(); };
    const auto boolean = [](const Variant& v) { return v.toBoolean(); };
    const auto int16 = [](const Variant& v) { return v.toInteger(); };
    const auto int32 = [](const Variant& v) { return v.toLong(); };
    const auto color = [](const Variant& v) { return static_cast<OleColor>(v.toLong()); };

    m_fileId = readKey(bag, "azFileId", Variant::text(""), text);
    m_readerInitilization = readKey(bag, "azReaderInitialization", Variant::boolean(false), boolean);
    m_configurationType = readKey(bag, "azConfigurationType", Variant::longInteger(0), int16);
    m_rune = readKey(bag, "azRune", Variant::integer(-1), int16);
    m_code = readKey(bag, "azCode", Variant::text("Test"), text);
    m_structuredAppend = readKey(bag, "azStructuredAppend", Variant::boolean(false), boolean);
    m_structuredAppendCounter = readKey(bag, "azStructuredAppendCounter", Variant::integer(-1), int16);
    m_structuredAppendIndex = readKey(bag, "azStructuredAppendIndex", Variant::integer(-1), int16);
    m_preferredConfiguration = readKey(bag, "azPreferredVersion", Variant::integer(0), int16);
    m_margin = readKey(bag, "azMargin", Variant::integer(30), int16);
    m_moduleSize = readKey(bag, "azModuleWidth", Variant::integer(4), int16);
    m_encoding = readKey(bag, "azEncoding", Variant::longInteger(0), int32);
    m_errorCorrectionLevel = readKey(bag, "azCorrectionLevel", Variant::integer(23), int16);
    m_autoConfigurate = readKey(bag, "azAutoConfigurate", Variant::boolean(true), boolean);
    m_processTilde = readKey(bag, "azProcessTilde", Variant::boolean(false), boolean);
    m_standAlone = readKey(bag, "azStandalone", Variant::boolean(false), boolean);
    m_backColor = readKey(bag, "azBackColor", colorValue(m_backColor), color);
    surface().BackColor(m_backColor);  // as the setter does, so the next paint clears to it
    m_barColor = readKey(bag, "azForeColor", colorValue(m_barColor), color);
    m_compaction = readKey(bag, "azCompaction", Variant::integer(0), int16);
}

}  // namespace kestrin
