/*
 * Builds a fixed list of payloads in memory, each tagged with a kind and a short name, by
 * appending literals and generated bytes in source order. A local helper does each append, and a
 * small generator derives the noise entries from a seed alone. No clock, file or random device
 * takes part, and each call returns a new vector that the caller owns. The strings are plain byte
 * sequences, whatever encoding the bytes came from. Editing a literal, a seed or a length changes
 * what is measured, so results from before and after are no longer comparable.
 */
#include "density_corpus.h"

#include <cstdint>

namespace kestrin::bench {

namespace {

// The same bytes on every run.
std::string noise(uint32_t seed, std::size_t n) {
    // The seed is a by-value copy, so calls share no state and moving one noise entry does not
    // alter the bytes of another. With n of 0 the result is empty.
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential step. The unsigned product wraps modulo 2^32, which is well
        // defined, while a signed type could overflow. From seed 1 the first state is 1103527590.
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very short
        // cycles. 1103527590 >> 16 is 16838, whose low byte is 198, so the sequence for seed 1
        // starts with 0xC6.
        s.push_back(static_cast<char>((seed >> 16) & 0xFF));
    }
    return s;
}

}  // namespace

std::vector<DensityMessage> densityCorpus() {
    std::vector<DensityMessage> c;
    // A plain literal passed as bytes converts through const char* and ends at its first zero
    // byte, so a payload with embedded zeros needs a std::string built with an explicit length.
    auto add = [&c](const char* kind, const char* name, std::string bytes) {
        c.push_back({kind, name, std::move(bytes)});
    };

    // URLs and e-mail addresses.
    add("url", "short-url", "https://kestr.in/x7Qp");
    add("url", "shop-url", "https://shop.example.com/catalogue/items/2024/item-48213?ref=lbl&q=ab12");
    add("url", "upper-url", "HTTP://WWW.EXAMPLE.ORG/TRACK/00340434161234567890");
    add("url", "query-url", "https://maps.example.net/search?lat=52.5200&lon=13.4050&zoom=17&layer=transit&lang=de-DE");
    add("url", "mailto", "mailto:support@example.com?subject=Order%2012345&body=Hello%20team");
    add("url", "email", "jane.o'hara+tickets@mail.example.co.uk");
    add("url", "wifi", "WIFI:T:WPA;S:Guest Network 5G;P:correct-horse-battery-staple;H:false;;");
    add("url", "deep-link", "app://open/ticket/7f3c9a2e-41b8-4d0a-9e5f-0c2d8b1a6e74?seat=14C&gate=B22");
    add("url", "ftp", "ftp://files.example.edu/pub/datasets/2023/climate_v2.tar.gz");

    // English text.
    add("text", "sentence", "The quick brown fox jumps over the lazy dog.");
    add("text", "note", "Please leave the parcel at the back door, next to the blue bin. Thank you!");
    add("text", "quote", "\"It was the best of times, it was the worst of times,\" he said: \"it was the age of wisdom.\"");
    add("text", "instructions",
        "Store in a cool, dry place. Keep out of reach of children. Do not exceed the stated dose; "
        "if symptoms persist, consult your doctor.");
    add("text", "prose",
        "Kestrels hover into the wind, scanning the grass below for voles and beetles. When one is spotted, "
        "the bird drops in stages, pausing to hover again before the final strike. They nest in old crow "
        "nests, cliff ledges and, more and more often, on the window sills of tall city buildings.");
    add("text", "mixed-case", "Order Confirmed: Your Package From ACME Corp. Will Arrive On Tuesday, 14 May.");
    add("text", "tweet", "Just landed in Oslo! 12C and sunny :) #travel @nordic_air thanks for the upgrade!!");

    // Digits and prices.
    add("digits", "gtin", "09501101530003");
    add("digits", "long-number", "31415926535897932384626433832795028841971693993751058209749445923078164062862089986280");
    // Aztec's digit table also holds the space, comma and full stop, so this whole message can
    // stay in digit mode. The currency codes and semicolons of the next entry force switches.
    add("digits", "prices", "12.99 4.50 0.99 149.00 23.75 1,299.00 5.25 18.40");
    add("digits", "price-list", "EUR 1,234.56; USD 1,340.10; GBP 1,055.80; CHF 1,190.25; JPY 199,870");
    add("digits", "date-time", "2024-09-30 14:05:59 +02:00");
    add("digits", "phone", "+49 (0)30 1234 5678, ext. 901");
    add("digits", "iban", "DE89 3704 0044 0532 0130 00");
    add("digits", "coordinates", "52.520008, 13.404954; 48.856613, 2.352222; 40.712776, -74.005974");
    add("digits", "meter", "0012345678 0012345679 0012345680 0012345681 0012345682 0012345683");

    // Upper-case labels.
    add("label", "aztec-test", "AZTEC TEST");
    add("label", "parcel", "PARCEL 4711-0815");
    add("label", "lot", "LOT A23B7 EXP 2026-03 QTY 500");
    add("label", "boarding", "M1DOE/JOHN            EABC123 FRAJFKLH 0400 123Y014C0045 100");
    add("label", "shelf", "AISLE 14 BAY C SHELF 3 BIN 07");
    add("label", "part", "PN:8842-XR/77 SN:QX20240917A REV:C");
    add("label", "asset", "ASSET TAG IT-00482 DEPT FINANCE BLDG 2 FLOOR 3");
    add("label", "container", "MSKU 1234565 45G1 MAX GROSS 32500 KG TARE 3800 KG");

    // Multi-line text and vCards.
    add("lines", "vcard",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nORG:Example Ltd.\r\n"
        "TEL;TYPE=CELL:+44 7700 900123\r\nEMAIL:jane.doe@example.com\r\nURL:https://example.com\r\nEND:VCARD\r\n");
    // Bare line feeds here, against CR LF in the longer vCard. Aztec has a single punctuation code
    // for the CR LF pair, so the line ending itself affects the size.
    add("lines", "vcard-short", "BEGIN:VCARD\nVERSION:4.0\nFN:Max Mustermann\nTEL:+49301234567\nEND:VCARD");
    add("lines", "address", "Mr. John Smith\r\n42 Harbour Road, Flat 3\r\nBristol BS1 5TT\r\nUnited Kingdom");
    add("lines", "receipt",
        "CAFE CENTRAL\nLatte          3.80\nCroissant      2.40\nWater          1.50\nTOTAL          7.70\n"
        "Card ****4821\nThank you!");
    add("lines", "event",
        "BEGIN:VEVENT\r\nSUMMARY:Team meeting\r\nDTSTART:20240930T140000Z\r\nDTEND:20240930T150000Z\r\n"
        "LOCATION:Room 4.12\r\nEND:VEVENT");
    add("lines", "config", "[server]\nhost = 10.0.0.12\nport = 8443\n\n[auth]\nuser = admin\nretries = 3\n");
    add("lines", "json", "{\"id\": 48213, \"name\": \"Widget\", \"tags\": [\"blue\", \"small\"], \"price\": 9.95}");
    add("lines", "poem", "Roses are red,\nViolets are blue,\nSugar is sweet,\nAnd so are you.\n");
    add("lines", "mecard", "MECARD:N:Owen,Sean;TEL:+12125551212;EMAIL:sean@example.com;ADR:76 9th Ave, New York;;");

    // Binary data and text with bytes above 127.
    add("binary", "noise-16", noise(1, 16));
    add("binary", "noise-40", noise(2, 40));
    add("binary", "noise-100", noise(3, 100));
    add("binary", "noise-250", noise(4, 250));
    add("binary", "noise-400", noise(5, 400));
    // The literals are split after \xdf because a hex escape takes in every hex digit that
    // follows; unsplit, the letter e would become part of the escape.
    add("binary", "latin1-german", "Gr\xfc\xdf" "e aus M\xfcnchen! Die Stra\xdf" "e hei\xdft K\xf6nigsallee, Hausnummer 12.");
    add("binary", "latin1-french", "\xc0 bient\xf4t, ch\xe8re Am\xe9lie. Le caf\xe9 co\xfbte 2,50 \x80 \xe0 No\xebl.");
    // UTF-8 goes in as raw bytes: these 15 characters are 28 bytes, since each Greek letter takes
    // two.
    add("binary", "utf8-greek", "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1 \xce\xba\xcf\x8c\xcf\x83\xce\xbc\xce\xb5!");
    add("binary", "utf8-mixed", "Caf\xc3\xa9 \xe2\x98\x95 3,20 \xe2\x82\xac \xe2\x80\x94 na\xc3\xafve r\xc3\xa9sum\xc3\xa9");
    add("binary", "header-bytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 33));
    add("binary", "record", std::string("ID\x01\x02\x03\x04 NAME\x1fKESTREL\x1e QTY\x00\x00\x01\xf4 END", 30));
    return c;
}

}  // namespace kestrin::bench
