// The preview page, built into the binary from page.html.
#pragma once

#include <string_view>

namespace kestrin::serve {

// page.html as it stands, with its {{name}} fields.
std::string_view pageTemplate() noexcept;

// The page with its fields filled from the defaults and ranges the other
// surfaces share (picture_defaults.h): the quiet zone, the module and the
// tilde switch start where the command line and Python start.
std::string_view previewPage();

}  // namespace kestrin::serve
