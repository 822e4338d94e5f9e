// Encodes a message through the installed library and prints its size.
#include <iostream>

#include <kestrin/kestrin.h>

int main() {
    const kestrin::Symbol symbol = kestrin::encode("AZTEC TEST");
    std::cout << symbol.size() << "\n";
    return symbol.size() == 15 ? 0 : 1;
}
