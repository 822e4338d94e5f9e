#include "serve/page.h"

#include <string>

#include "formats.h"

namespace kestrin::serve {

namespace {

constexpr std::string_view BUTTONS = "<!-- download buttons -->";

std::string pageWithButtons() {
    std::string page(pageHtml());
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

std::string_view previewPage() noexcept {
    static const std::string page = pageWithButtons();
    return page;
}

}  // namespace kestrin::serve
