// kestrin-docs: writes the man page and the shell completions that the
// build installs beside kestrin, from the same option table as --help.
//
//     kestrin-docs man|bash|zsh|fish FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "completions.h"
#include "options.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kestrin-docs man|bash|zsh|fish FILE\n";
        return 2;
    }
    const std::string what = argv[1];
    std::string text;
    if (what == "man") {
        text = kestrin::cli::manPage();
    } else if (what == "bash") {
        text = kestrin::cli::bashCompletion();
    } else if (what == "zsh") {
        text = kestrin::cli::zshCompletion();
    } else if (what == "fish") {
        text = kestrin::cli::fishCompletion();
    } else {
        std::cerr << "kestrin-docs: unknown document " << what << "\n";
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "kestrin-docs: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
