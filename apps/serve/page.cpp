#include "serve/page.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "picture_defaults.h"
#include "settings.h"

namespace kestrin::serve {

namespace {

constexpr std::string_view BUTTONS = "<!-- download buttons -->";

// The page's {{name}} fields filled in: KEY_min, KEY_max and KEY_default of
// each number setting of the table (quiet-zone as quiet_zone_min, ...), and
// the tilde switch; braces that name no field (in the script) stay as they
// are.
std::string withFields(std::string_view page) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"tilde_checked", cli::TILDE_ESCAPES_DEFAULT ? "checked" : ""},
    };
    for (const frontend::SettingRow& row : frontend::settingTable()) {
        if (row.kind != frontend::ValueKind::Whole) continue;
        std::string key(row.key);
        std::replace(key.begin(), key.end(), '-', '_');
        fields.emplace_back(key + "_min", std::to_string(row.lo));
        fields.emplace_back(key + "_max", std::to_string(row.hi));
        fields.emplace_back(key + "_default", std::to_string(row.fallback));
    }
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t open = page.find("{{", at);
        const std::size_t close = open == std::string_view::npos ? open : page.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        const std::string_view name = page.substr(open + 2, close - open - 2);
        out.append(page.substr(at, open - at));
        bool known = false;
        for (const auto& [field, value] : fields) {
            if (field == name) {
                out += value;
                known = true;
            }
        }
        if (!known) out.append(page.substr(open, close + 2 - open));
        at = close + 2;
    }
    out.append(page.substr(std::min(at, page.size())));
    return out;
}

// A download button for each format of the table that has a label.
std::string withButtons(std::string page) {
    std::string buttons;
    for (const cli::FormatRow& f : cli::formatTable()) {
        if (f.label.empty()) continue;
        const std::string name(f.name);
        buttons += (buttons.empty() ? "" : "\n      ") + std::string("<button type=\"button\" id=\"") + name +
                   "\" data-format=\"" + name + "\">Download " + std::string(f.label) + "</button>";
    }
    const std::size_t at = page.find(BUTTONS);
    if (at != std::string::npos) page.replace(at, BUTTONS.size(), buttons);
    return page;
}

}  // namespace

std::string_view previewPage() {
    static const std::string page = withButtons(withFields(pageHtml()));
    return page;
}

}  // namespace kestrin::serve
