#include "corpus.h"

#include <cstdint>

#include "kestrin/kestrin.h"

namespace kestrin::bench {

namespace {

// Cuts the last copy to fit. The pattern must not be empty, or the loop would never reach a length
// above 0.
std::string repeatTo(const std::string& pattern, std::size_t length) {
    std::string out;
    out.reserve(length);
    while (out.size() < length) out.append(pattern, 0, std::min(pattern.size(), length - out.size()));
    return out;
}

// Small linear congruential generator: the same bytes on every run.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        // Unsigned arithmetic wraps modulo 2^32. The low bits of such a generator repeat after
        // short periods, so the result drops the lowest eight.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

}  // namespace

EncodeOptions benchOptions() {
    EncodeOptions o;
    o.processTilde = false;
    return o;
}

std::string tableLabel(const CorpusEntry& entry) {
    return entry.options.encoding == ENC_BINARY ? entry.name + " (ENC_BINARY)" : entry.name;
}

std::vector<CorpusEntry> fixedCorpus() {
    std::vector<CorpusEntry> corpus;
    corpus.push_back({"aztec_test", "AZTEC TEST"});

    const std::string url = "https://shop.example.com/catalogue/items/2024/item-48213?ref=lbl&q=ab12";
    corpus.push_back({"url70", url.substr(0, 70)});

    corpus.push_back({"mixed240",
                      repeatTo("Order #4711-B, due 2024-09-30: EUR 1,234.56 (net); ship to J. O'Hara, "
                               "12 Elm St., Springfield <ops@example.org> [ref: QX-77/a] ",
                               240)});

    // Latin-1 beyond ASCII (umlauts, sharp s, accents) as ISO-8859-1 bytes:
    // the letters that need a shift in every mode.
    corpus.push_back({"latin1_240",
                      repeatTo("Gr\xfc\xdf" "e aus M\xfcnchen: die Stra\xdf" "e hei\xdft K\xf6nigsallee, Nr. 12; "
                               "caf\xe9 cr\xe8me \xe0 2,50 \xa3, na\xefve \xc5ngstr\xf6m, \xd8resund. ",
                               240)});

    Lcg digits{20240917u};
    std::string d;
    for (int i = 0; i < 600; ++i) d.push_back(static_cast<char>('0' + digits.next() % 10));
    corpus.push_back({"digits600", d});

    Lcg bytes{424242u};
    std::string b;
    for (int i = 0; i < 300; ++i) b.push_back(static_cast<char>(bytes.next() & 0xFF));
    // Binary data is what a user encodes with ENC_BINARY (one Binary Shift
    // run); the text encoding would give every byte its own shift.
    EncodeOptions binary = benchOptions();
    binary.encoding = ENC_BINARY;
    corpus.push_back({"binary300", b, binary});

    corpus.push_back({"text1500",
                      repeatTo("The shipment left the warehouse on Monday morning, two days later than planned. "
                               "Each pallet carries a label with the order number, the weight in kilograms and "
                               "a short note for the driver; scanners at the gate read it in under a second. ",
                               1500)});
    return corpus;
}

std::string upperText(std::size_t length) {
    return repeatTo("THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG ", length);
}

std::size_t largestAccepted(const std::function<bool(std::size_t)>& accepts) {
    if (!accepts(1)) return 0;
    // From here on good is an accepted length and bad, once the doubling ends, a refused one. With
    // a limit of 5, doubling stops at good 4, bad 8; then 6 is refused and 5 accepted. The
    // predicate must refuse some length, or the doubling does not end.
    std::size_t good = 1, bad = 2;
    while (accepts(bad)) {
        good = bad;
        bad *= 2;
    }
    while (bad - good > 1) {
        const std::size_t mid = good + (bad - good) / 2;
        (accepts(mid) ? good : bad) = mid;
    }
    return good;
}

bool kestrinAccepts(const std::string& message) {
    // Each call runs a full encode. Only kestrin's Error counts as a refusal; other exceptions
    // pass through to the caller.
    try {
        (void)encode(message, benchOptions());
        return true;
    } catch (const Error&) {
        return false;
    }
}

std::string largestKestrinText() {
    // Each shorter candidate is a prefix of the longer ones, so the search compares lengths of one
    // text.
    return upperText(largestAccepted([](std::size_t n) { return kestrinAccepts(upperText(n)); }));
}

}  // namespace kestrin::bench
