// Prints the data bit stream of a message (default "AZTEC TEST").
#include <iostream>

#include "kestrin/kestrin.h"

int main(int argc, char** argv) {
    const std::string message = argc > 1 ? argv[1] : "AZTEC TEST";
    try {
        kestrin::ControlChars markers;
        const kestrin::Bitstring bits = kestrin::encodeData(message, {}, markers);
        std::cout << bits.m_value() << "\n";
    } catch (const kestrin::Error& e) {
        std::cerr << "kestrin: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
