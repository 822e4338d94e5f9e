// The preview page, built into the binary from page.html.
#pragma once

#include <string_view>

namespace kestrin::serve {

std::string_view previewPage() noexcept;

}  // namespace kestrin::serve
