// Small helpers shared by the stage tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kestrin/core/error.h"

namespace kestrin::testing {

// Expected bits written as readable groups ("00010 11011"), spaces dropped.
inline std::string bits(std::string_view groups) {
    std::string s;
    for (char c : groups) {
        if (c != ' ') s += c;
    }
    return s;
}

// `call` must throw a kestrin::Error of `kind` whose text holds `fragment`.
template <typename F>
void expectError(ErrorKind kind, F&& call, const std::string& fragment = {}) {
    try {
        call();
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
}

// The kind of the kestrin::Error that f raises.
template <typename F>
ErrorKind errorKindOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no kestrin::Error raised";
    return ErrorKind::EmptyMessage;
}

// The message of the kestrin::Error that f raises.
template <typename F>
std::string errorMessageOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no kestrin::Error raised";
    return {};
}

}  // namespace kestrin::testing
