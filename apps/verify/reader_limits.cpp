/*
 * Builds one list of full sentences for the manuals, each naming a kind of symbol, what the reader
 * does with it and, for some, what --verify then says. The wording mirrors behaviour coded
 * elsewhere, such as the refusal of Runes and the test for trailing NUL bytes in symbol_check.cpp,
 * so a change there needs the matching sentence changed here.
 */
#include "verify/reader_limits.h"

namespace kestrin::verify {

const std::vector<std::string>& readerLimits() {
    // Built at the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const std::vector<std::string> limits = {
        "Structured append together with ECIs: the reader misplaces the ECIs and decodes the text wrongly, "
        "and with two or more ECIs it crashes (SIGSEGV) converting the bytes to text. The bytes and the "
        "place in the series are still reported; the text and the ECIs cannot be judged (--expect TEXT and "
        "--verify say \"cannot verify\").",
        "GS1 (FNC1 first) together with ECIs: the reader counts the FNC1 as a byte, so it places the ECIs a "
        "byte late and can decode the text wrongly; --verify compares the bytes and the ECIs in order, not "
        "their places or the text. A crash of the reader on such a symbol gives \"cannot verify\".",
        "FNC1 in second position: the reader's symbology identifier and GS characters for it are not "
        "reliable, so FNC1 is not judged: --verify compares the bytes with every GS left out.",
        "Some long messages (seen with 1,800 characters of mixed text in a 147x147 symbol): the reader "
        "reads the message and then NUL bytes; --verify says it cannot verify, and the damage margin of such "
        "a symbol is not meaningful.",
        "Runes (--rune): the reader does not read them; --verify says it cannot verify them.",
        "Light modules on a dark background (--fg light, --bg dark): the reader, like many scanners, does "
        "not read them; such a symbol fails.",
    };
    return limits;
}

}  // namespace kestrin::verify
