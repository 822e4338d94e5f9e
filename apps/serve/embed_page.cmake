# Writes OUTPUT, a C++ file whose pageTemplate() returns the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from page.html; do not edit.\n#include \"serve/page.h\"\n\nnamespace kestrin::serve {\n\nnamespace {\nconstexpr char PAGE[${size} + 1] = {\n${bytes}0};\n}  // namespace\n\nstd::string_view pageTemplate() noexcept { return {PAGE, ${size}}; }\n\n}  // namespace kestrin::serve\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
