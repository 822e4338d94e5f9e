// The C++ API through the installed shared library: a symbol, and an error
// thrown inside the library and caught here by its type.
#include <iostream>
#include <string>

#include <kestrin/kestrin.h>

int main() {
    const kestrin::Symbol symbol = kestrin::encode("AZTEC TEST");
    kestrin::EncodeOptions fixed;
    fixed.autoConfigurate = false;
    try {
        kestrin::encode(std::string(100, 'A'), fixed);
        return 1;
    } catch (const kestrin::Error& e) {
        if (e.kind() != kestrin::ErrorKind::MessageTooLong) return 1;
    }
    std::cout << symbol.size() << "\n";
    return symbol.size() == 15 ? 0 : 1;
}
