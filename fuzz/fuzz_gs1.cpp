// GS1 element strings in either form, from arbitrary bytes.  A failure must
// be an invalid-argument error that says what happened; an accepted string
// must read back the same from its transmitted form, and its code text must
// start with FNC1 and carry the element string.
#include <cstdint>
#include <string>
#include <vector>

#include "finding.h"
#include "kestrin/core/error.h"
#include "kestrin/encoder/gs1.h"
#include "kestrin/encoder/tilde.h"

using namespace kestrin;
using namespace kestrin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Gs1Syntax syntax = (data[0] & 1) != 0 ? Gs1Syntax::Raw : Gs1Syntax::Bracketed;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<Gs1Element> elements;
    try {
        elements = parseGs1(text, syntax);
    } catch (const Error& e) {
        checkErrorText(e.what());
        if (e.kind() != ErrorKind::InvalidArgument)
            finding(std::string("not an invalid argument: ") + e.what());
        if (std::string(e.what()).rfind("invalid argument: GS1 ", 0) != 0)
            finding(std::string("unnamed: ") + e.what());
        return 0;
    }
    if (elements.empty()) finding("an accepted element string without elements");

    // The transmitted form reads back to the same elements.
    const std::string transmitted = gs1ElementString(elements);
    std::vector<Gs1Element> again;
    try {
        again = parseGs1(transmitted, Gs1Syntax::Raw);
    } catch (const Error& e) {
        finding(std::string("the transmitted form of an accepted string is refused: ") + e.what());
    }
    if (again.size() != elements.size()) finding("the transmitted form has another number of elements");
    for (std::size_t i = 0; i < again.size(); ++i) {
        if (again[i].ai != elements[i].ai || again[i].data != elements[i].data) {
            finding("element " + std::to_string(i + 1) + " differs after the transmitted form");
        }
    }

    // The code text: FNC1 first, then the transmitted form with FNC1 in place
    // of each GS.
    ControlChars marks;
    const std::string processed = applyTilde(gs1CodeText(elements), marks);
    if (marks.empty() || marks[0] != MARK_FNC1) finding("the code text does not start with FNC1");
    std::string carried;
    for (std::size_t i = 1; i < processed.size(); ++i) {
        carried += (i < marks.size() && marks[i] == MARK_FNC1) ? GS1_GROUP_SEPARATOR : processed[i];
        if (i < marks.size() && marks[i] != MARK_NONE && marks[i] != MARK_FNC1)
            finding("an ECI in GS1 code text");
    }
    if (carried != transmitted) finding("the code text does not carry the element string");
    return 0;
}
