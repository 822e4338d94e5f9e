#include "request_settings.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

namespace kestrin::serve {

namespace {

enum class Kind {
    Value,   // --option=VALUE
    Flag,    // true: --option; false: nothing
    Base64,  // --option=DECODED and --bytes
};

struct Setting {
    std::string_view name;    // in queries and JSON
    std::string_view option;  // on the command line
    Kind kind;
};

// The one table of request names.  Every name but the aliases below is the
// command-line option's own long name; the checks are the parser's.
//   readerinit   -> --reader-init
//   tilde        -> --tilde when true (tildes are literal without it)
//   data_base64  -> --data with the decoded bytes, and --bytes
constexpr Setting SETTINGS[] = {
    {"data", "--data", Kind::Value},
    {"data_base64", "--data", Kind::Base64},
    {"format", "--format", Kind::Value},
    {"ecc", "--ecc", Kind::Value},
    {"size", "--size", Kind::Value},
    {"fixed-size", "--fixed-size", Kind::Flag},
    {"compact", "--compact", Kind::Flag},
    {"full", "--full", Kind::Flag},
    {"module", "--module", Kind::Value},
    {"margin", "--margin", Kind::Value},
    {"quiet-zone", "--quiet-zone", Kind::Value},
    {"dpi", "--dpi", Kind::Value},
    {"rotate", "--rotate", Kind::Value},
    {"fg", "--fg", Kind::Value},
    {"bg", "--bg", Kind::Value},
    {"binary", "--binary", Kind::Flag},
    {"eci", "--eci", Kind::Value},
    {"charset", "--charset", Kind::Value},
    {"structapp", "--structapp", Kind::Value},
    {"readerinit", "--reader-init", Kind::Flag},
    {"reader-init", "--reader-init", Kind::Flag},
    {"rune", "--rune", Kind::Value},
    {"tilde", "--tilde", Kind::Flag},
    {"compaction", "--compaction", Kind::Value},
    {"split", "--split", Kind::Flag},          // a series, as a JSON list (symbol_service.h)
    {"split-count", "--split", Kind::Value},   // a series of that many symbols
    {"series-id", "--series-id", Kind::Value},
};

const Setting* findSetting(std::string_view name) {
    for (const Setting& s : SETTINGS)
        if (s.name == name) return &s;
    return nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            const bool room = i + 2 < text.size();
            const int hi = room ? hexValue(text[i + 1]) : -1;
            const int lo = room ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                throw RequestError(400, "bad_query",
                                   "the query has a broken percent escape at position " + std::to_string(i));
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Standard or URL-safe base64, padding optional; nullopt for anything else.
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

std::optional<bool> flagValue(std::string_view v) {
    if (v.empty() || v == "1" || v == "true" || v == "yes" || v == "on") return true;
    if (v == "0" || v == "false" || v == "no" || v == "off") return false;
    return std::nullopt;
}

bool hasControl(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

void addSetting(std::vector<std::string>& args, const std::string& name, const std::string& value,
                std::optional<bool> flag) {
    const Setting* s = findSetting(name);
    if (s == nullptr) {
        std::string known;
        for (const Setting& k : SETTINGS) known += (known.empty() ? "" : ", ") + std::string(k.name);
        throw RequestError(400, "bad_setting", "unknown setting " + quoteText(name) + "; the settings are " + known);
    }
    // The message may hold any bytes; no other value holds a control
    // character, and the parser's texts would show such a value cut or
    // broken over lines.
    if (s->option != "--data" && hasControl(value)) {
        throw RequestError(400, "bad_setting",
                           name + " " + quoteText(value) + ": a control character is no part of any value here");
    }
    switch (s->kind) {
        case Kind::Value:
            args.push_back(std::string(s->option) + "=" + value);
            return;
        case Kind::Flag: {
            if (!flag) flag = flagValue(value);
            if (!flag) throw RequestError(400, "bad_setting", name + " " + quoteText(value) + ": give true or false");
            if (*flag) args.emplace_back(s->option);
            return;
        }
        case Kind::Base64: {
            const auto bytes = base64Decode(value);
            if (!bytes) throw RequestError(400, "bad_setting", name + " " + quoteText(value) + ": not base64 text");
            args.push_back(std::string(s->option) + "=" + *bytes);
            args.emplace_back("--bytes");
            return;
        }
    }
}

}  // namespace

std::string quoteText(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(percentDecode(part), std::string());
        } else {
            pairs.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
        }
    }
    return pairs;
}

std::vector<std::string> argumentsFromQuery(std::string_view query) {
    std::vector<std::string> args;
    for (const auto& [name, value] : parseQuery(query)) addSetting(args, name, value, std::nullopt);
    return args;
}

std::vector<std::string> argumentsFromJson(std::string_view body) {
    // The object's names as they come: the parsed object keeps only one
    // value of a name given twice.
    std::set<std::string> names;
    std::optional<std::string> twice;
    const nlohmann::json::parser_callback_t seeNames = [&](int depth, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
            if (!names.insert(parsed.get<std::string>()).second && !twice) twice = parsed.get<std::string>();
        }
        return true;
    };
    const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), seeNames, false);
    if (doc.is_discarded()) throw RequestError(400, "bad_json", "the body is not valid JSON");
    if (twice && doc.is_object()) {
        throw RequestError(400, "bad_setting", "the body names " + quoteText(*twice) + " twice; give each setting once");
    }
    if (!doc.is_object()) {
        throw RequestError(400, "bad_json", "the body must be a JSON object of settings, e.g. {\"data\": \"HELLO\"}");
    }
    std::vector<std::string> args;
    for (const auto& [name, value] : doc.items()) {
        if (value.is_null()) continue;
        if (value.is_string()) {
            addSetting(args, name, value.get<std::string>(), std::nullopt);
        } else if (value.is_boolean()) {
            const Setting* s = findSetting(name);
            if (s != nullptr && (s->kind == Kind::Value || s->kind == Kind::Base64)) {
                throw RequestError(400, "bad_setting", name + ": give a string or a number, not true or false");
            }
            addSetting(args, name, value.get<bool>() ? "true" : "false", value.get<bool>());
        } else if (value.is_number_integer()) {
            addSetting(args, name, value.dump(), std::nullopt);
        } else if (value.is_number()) {
            // The parser's own message names the value that is not whole.
            addSetting(args, name, value.dump(), std::nullopt);
        } else {
            throw RequestError(400, "bad_setting", name + ": give a string, a number or true/false");
        }
    }
    return args;
}

}  // namespace kestrin::serve
