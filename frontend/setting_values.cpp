// The values of the settings every front end shares: sizes, colours and
// character-set lists.  Without CLI11 and without the control, so that the
// Python module takes them alone.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "kestrin/core/ascii.h"
#include "kestrin/core/error.h"
#include "kestrin/encoder/configurations.h"
#include "setting_values.h"

namespace kestrin::cli {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// A whole decimal number (optional sign) that fills the text, or nullopt.
std::optional<int64_t> wholeNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars reads a minus sign but not a plus, so the plus is taken off first.
    if (text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping short of the end refuses 12a, and ec refuses a text without digits or a number
    // beyond int64_t.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<int16_t> sizeRows(const std::string& text) {
    std::string s = lowerAscii(text);
    if (s.rfind("row:", 0) == 0) {
        const auto row = wholeNumber(s.substr(4));
        // wholeNumber lets a plus through, so row:+7 is turned away here; the bound keeps the row
        // a valid index for symbolConfigs.
        if (row && *row >= 0 && *row < CONFIGURATION_COUNT && s.size() > 4 && s[4] != '+')
            return {static_cast<int16_t>(*row)};
        return {};
    }
    const bool enumeration = s.rfind("configuration_", 0) == 0;
    if (enumeration) s = s.substr(14);
    bool compact = false;
    // The longer spellings come before their own endings: were compact tried before _compact,
    // 19x19_compact would leave 19x19_ and its height would not read as a number.
    for (std::string_view suffix : {"_compact", " compact", "-compact", "compact", "c"}) {
        if (s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0) {
            compact = true;
            s.resize(s.size() - suffix.size());
            break;
        }
    }
    // "31x31", or a bare side "31" (not for the enumeration names).
    const std::size_t x = s.find('x');
    if (x == std::string::npos && enumeration) return {};
    const std::string widthText = x == std::string::npos ? s : s.substr(0, x);
    const auto w = wholeNumber(widthText);
    if (!w || widthText.empty() || !std::isdigit(static_cast<unsigned char>(widthText.front()))) return {};
    // Both sides are optionals, so a missing or unreadable height differs from the width and is
    // refused just as 31x30 is.
    if (x != std::string::npos && wholeNumber(s.substr(x + 1)) != w) return {};
    const bool bare = x == std::string::npos;
    std::vector<int16_t> rows;
    for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) {
        if (symbolConfigs()[static_cast<std::size_t>(row)].width != *w) continue;
        if (compact && !isCompactConfiguration(row)) continue;
        rows.push_back(row);
    }
    // Compact first; "19x19" is the full-range one, "19" both.
    std::sort(rows.begin(), rows.end(),
              [](int16_t a, int16_t b) { return isCompactConfiguration(a) && !isCompactConfiguration(b); });
    // Two rows here mean a compact and a full-range symbol share the side, and the sort has put
    // the compact one in front. For 19x19 that row is dropped; a bare 19 keeps both for
    // resolveSize to settle, and a side with a single row, compact or not, keeps it.
    if (!compact && !bare && rows.size() > 1) rows.erase(rows.begin());
    return rows;
}

std::string sizeName(int16_t row) {
    const int width = symbolConfigs()[static_cast<std::size_t>(row)].width;
    return std::to_string(width) + "x" + std::to_string(width) + (isCompactConfiguration(row) ? "c" : "");
}

std::optional<ColourOption> parseColour(const std::string& text, bool alpha) {
    std::string_view s = text;
    if (alpha && lowerAscii(s) == "none") return ColourOption{runtime::COLOR_WHITE, 0};
    if (!s.empty() && s.front() == '#') s.remove_prefix(1);
    ColourOption colour;
    // With eight digits the last two are the opacity: FFFFFF80 gives alpha 128 and leaves FFFFFF
    // for the colour. Six digits keep the default alpha of 255.
    if (alpha && s.size() == 8) {
        const int a = runtime::hexByte(s.substr(6));
        if (a < 0) return std::nullopt;
        colour.alpha = static_cast<uint8_t>(a);
        s.remove_suffix(2);
    }
    const auto rgb = runtime::parseRgbHex(s);
    if (!rgb) return std::nullopt;
    colour.rgb = *rgb;
    return colour;
}

TextCharsets parseCharsetList(std::string_view names) {
    TextCharsets out;
    std::vector<std::string_view> parts;
    // The part after the last comma is pushed before the loop ends, so an empty list or a trailing
    // comma yields an empty name, which is refused below.
    for (std::size_t start = 0;;) {
        const std::size_t comma = names.find(',', start);
        parts.push_back(names.substr(start, comma == std::string_view::npos ? names.npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (std::string_view name : parts) {
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name.empty()) {
            throw CharsetListError("a character set name is empty");
        }
        const EciCharset* set = eciCharsetByName(name);
        if (set == nullptr) {
            throw CharsetListError("no character set is called '" + shownValue(name) +
                                   "' (names such as iso-8859-5, windows-1251, shift_jis, big5, gb18030, "
                                   "euc-kr, utf-16be, utf-8)");
        }
        if (std::find(out.ecis.begin(), out.ecis.end(), set->eci) == out.ecis.end()) out.ecis.push_back(set->eci);
    }
    // 26 is the ECI of UTF-8. This runs after duplicates are dropped, so utf-8,utf-8 also counts
    // as UTF-8 alone; next to another set it stays an ordinary entry.
    if (out.ecis.size() == 1 && out.ecis[0] == 26) {
        out.ecis.clear();
        out.oneSegment = true;
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        if (v < 0) return std::nullopt;
        // Older bits run off the top of the unsigned accumulator, which is fine since a byte is
        // taken as soon as eight bits are waiting. TWE gives 12 bits, then M with 4 left, then a
        // with 2 left; those left-over bits are dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    if (bits >= 6) return std::nullopt;  // a lone sixth of a byte
    return out;
}

std::string base64Encode(std::string_view bytes) {
    static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Bytes past the end read as 0, so the last group needs no case of its own; the cast through
    // uint8_t stops a byte above 0x7F from spreading its sign bit over the group.
    const auto at = [&](std::size_t i) {
        return i < bytes.size() ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) : 0u;
    };
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += DIGITS[(v >> 18) & 63];
        out += DIGITS[(v >> 12) & 63];
        // One byte left over gives two digits and two pads: M becomes TQ==.
        out += left > 1 ? DIGITS[(v >> 6) & 63] : '=';
        out += left > 2 ? DIGITS[v & 63] : '=';
    }
    return out;
}

}  // namespace kestrin::cli
