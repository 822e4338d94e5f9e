// One short text for each character set of the default search, made of
// characters that ISO-8859-1 lacks and the set holds, so that a search kept
// to that set writes a segment in it.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrin::test {

struct CharsetSample {
    int32_t eci;
    const char* text;  // UTF-8
};

inline const std::vector<CharsetSample>& charsetSamples() {
    static const std::vector<CharsetSample> samples = {
        {4, "Zażółć gęślą"},
        {5, "Ħamrun ġebel żejt"},
        {6, "Ā ē ī ŗ ķ ĸ"},
        {7, "Привет"},
        {8, "مرحبا"},
        {9, "Καλημέρα"},
        {9, "Σύνολο: 18,40 €"},
        {10, "שלום"},
        {11, "İstanbul şehir ğ"},
        {12, "Ŋ ŧ ĸ Ŧ Ĩ"},
        {13, "สวัสดี"},
        {15, "„ąčę”"},
        {16, "Ŵŵ Ŷŷ Ẁ"},
        {17, "€ 5 Šš Œ"},
        {18, "ȘșȚț €"},
        {21, "Žluťoučký „kůň“"},
        {22, "«Привет» № 5"},
        {23, "€ „‰“ Œ"},
        {24, "پچگ"},
        {20, "日本語カタ"},
        {28, "臺北市"},
        {29, "北京市"},
        {30, "서울"},
        {32, "北京 ḿ"},
        {26, "😀 ok"},
        {25, "日本"},
    };
    return samples;
}

}  // namespace kestrin::test
