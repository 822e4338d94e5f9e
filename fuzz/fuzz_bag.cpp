// The settings-file reader on arbitrary bytes: the JSON text becomes a
// property bag, the bag survives its own round trip, and a control loads
// it, encodes and paints.  Every failure must be a kestrin::Error.
#include <cstdint>
#include <string>
#include <string_view>

#include "finding.h"
#include "kestrin/control/rkestrin.h"
#include "kestrin/core/error.h"
#include "kestrin/runtime/bag_file.h"

using namespace kestrin;
using namespace kestrin::fuzz;
using kestrin::runtime::PropertyBag;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    PropertyBag bag;
    try {
        bag = runtime::bagFromJson(json, "fuzz input");
    } catch (const Error& e) {
        checkErrorText(e.what());
        return 0;
    }

    // What a bag writes, it reads back unchanged.
    const std::string again = runtime::bagToJson(bag);
    try {
        if (runtime::bagFromJson(again, "round trip") != bag) finding("the bag changed in a round trip:\n" + again);
    } catch (const Error& e) {
        finding(std::string("a written bag does not read back: ") + e.what() + "\n" + again);
    }

    RKestrin control;
    try {
        control.ReadProperties(bag);
    } catch (const Error& e) {
        checkErrorText(e.what());
        return 0;
    }
    // A loaded control saves the same settings again.
    PropertyBag saved;
    control.WriteProperties(saved);
    RKestrin reloaded;
    try {
        reloaded.ReadProperties(saved);
    } catch (const Error& e) {
        finding(std::string("a saved control does not load: ") + e.what() + "\n" + runtime::bagToJson(saved));
    }
    PropertyBag savedAgain;
    reloaded.WriteProperties(savedAgain);
    if (savedAgain != saved) finding("save, load and save differ:\n" + runtime::bagToJson(saved));

    // The first paint after loading encodes.
    try {
        control.paintBarcode();
    } catch (const Error& e) {
        checkErrorText(e.what());
    }
    return 0;
}
