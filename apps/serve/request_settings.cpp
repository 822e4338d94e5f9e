/*
 * Turns a query string or a JSON body into name and value texts and passes both through addSetting
 * into the same symbol request. Two error types leave here: serve::RequestError, with status 400,
 * for text that cannot be read as a query or a JSON object, and frontend::RequestError for a name
 * or value the setting table does not take. Text errors are found before the first setting is
 * assigned, but a bad setting can leave the request partly filled.
 */
#include "request_settings.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "settings.h"

namespace kestrin::serve {

namespace {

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
            // Both digits must lie inside the text, so "%4" at its end is refused without reading
            // past it.
            const bool room = i + 2 < text.size();
            const int hi = room ? hexValue(text[i + 1]) : -1;
            const int lo = room ? hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                throw RequestError(400, "bad_query",
                                   "the query has a broken percent escape at position " + std::to_string(i));
            }
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits, so decoded text is not decoded again: "%2541" gives "%41".
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool hasControl(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 text above 0x7F are negative and would pass for
        // control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

using frontend::Fault;

using frontend::SettingId;

// One setting; `flag` is the JSON boolean of a flag, when it came as one.
void addSetting(frontend::SymbolRequest& request, const std::string& name, const std::string& value,
                std::optional<bool> flag) {
    const frontend::SettingRow* row = frontend::settingByKey(name);
    // The name is settled first, since the checks below need its row. Data stands in as the
    // setting here because an unknown name has no id of its own.
    if (row == nullptr) throw frontend::RequestError(Fault::UnknownSetting, SettingId::Data, name, frontend::nearestKey(name));
    // The message may hold any bytes; no other value holds a control
    // character, which an error text would show cut or broken over lines.
    if (row->id != SettingId::Data && hasControl(value)) {
        throw frontend::RequestError(Fault::BadValue, row->id, value, "a control character is no part of any value here");
    }
    if (flag && row->kind != frontend::ValueKind::Flag) {
        throw frontend::RequestError(Fault::BadValue, row->id, *flag ? "true" : "false",
                           "give a string or a number, not true or false");
    }
    // A JSON boolean becomes the same text a query would carry, so both sources meet the same
    // parser.
    frontend::assign(request, row->id, flag ? (*flag ? "true" : "false") : value);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // Without another '&' the part is the whole rest, and an empty view ends the loop.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(percentDecode(part), std::string());
        } else {
            // Splitting comes before decoding, so an escaped '&' or '=' stays inside its value:
            // "data=a%26b" gives "a&b". Only the first '=' splits, so "a=b=c" has the value "b=c".
            pairs.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
        }
    }
    return pairs;
}

void addQuerySettings(frontend::SymbolRequest& request, std::string_view query) {
    // parseQuery decodes the whole query before the loop starts, so a broken escape in the last
    // pair still leaves the request untouched.
    for (const auto& [name, value] : parseQuery(query)) addSetting(request, name, value, std::nullopt);
}

void addJsonSettings(frontend::SymbolRequest& request, std::string_view body) {
    // The object's names as they come: the parsed object keeps only one
    // value of a name given twice.
    std::set<std::string> names;
    std::optional<std::string> twice;
    const nlohmann::json::parser_callback_t seeNames = [&](int depth, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
        // Depth 1 is a key of the outermost object; keys of nested objects come deeper and are not
        // compared. Only the first repeated name is kept for the error.
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
            if (!names.insert(parsed.get<std::string>()).second && !twice) twice = parsed.get<std::string>();
        }
        return true;
    };
    // The final false turns exceptions off: a syntax error comes back as a discarded value, tested
    // next.
    const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), seeNames, false);
    if (doc.is_discarded()) throw serve::RequestError(400, "bad_json", "the body is not valid JSON");
    if (!doc.is_object()) {
        throw serve::RequestError(400, "bad_json",
                                  "the body must be a JSON object of settings, e.g. {\"data\": \"HELLO\"}");
    }
    if (twice) {
        const frontend::SettingRow* row = frontend::settingByKey(*twice);
        if (row == nullptr) throw frontend::RequestError(Fault::UnknownSetting, SettingId::Data, *twice, frontend::nearestKey(*twice));
        throw frontend::RequestError(Fault::GivenTwice, row->id, "");
    }
    // The parsed object is sorted by name, so of several bad settings the first by name is
    // reported, not the first in the body.
    for (const auto& [name, value] : doc.items()) {
        // A null counts as not given, and its name is not looked up.
        if (value.is_null()) continue;
        if (value.is_string()) {
            addSetting(request, name, value.get<std::string>(), std::nullopt);
        } else if (value.is_boolean()) {
            addSetting(request, name, "", value.get<bool>());
        } else if (value.is_number()) {
            // A number that is not whole is refused by the setting's parser, by its text.
            addSetting(request, name, value.dump(), std::nullopt);
        } else {
            // An array or object fits no setting, but an unknown name is reported ahead of the
            // wrong value.
            const frontend::SettingRow* row = frontend::settingByKey(name);
            if (row == nullptr) throw frontend::RequestError(Fault::UnknownSetting, SettingId::Data, name, frontend::nearestKey(name));
            throw frontend::RequestError(Fault::BadValue, row->id, value.dump(), "give a string, a number or true/false");
        }
    }
}

}  // namespace kestrin::serve
