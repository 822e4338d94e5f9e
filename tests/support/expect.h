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

// What a call raised: whether it threw a kestrin::Error, and its kind and text.
struct Raised {
    bool raised = false;
    ErrorKind kind = ErrorKind::Io;
    std::string text;
};

template <typename F>
Raised raisedBy(F&& call) {
    try {
        call();
    } catch (const Error& e) {
        return Raised{true, e.kind(), e.what()};
    }
    return {};
}

// `r` is a kestrin::Error of `kind` whose text holds `says`; `what` names
// the case in the failure messages.
inline void expectRaised(const Raised& r, ErrorKind kind, const std::string& says, const std::string& what = {}) {
    if (!r.raised) {
        ADD_FAILURE() << what << ": no error";
        return;
    }
    EXPECT_EQ(errorKindName(r.kind), std::string(errorKindName(kind))) << what << ": " << r.text;
    EXPECT_NE(r.text.find(says), std::string::npos)
        << what << ": the text \"" << r.text << "\" does not say \"" << says << "\"";
}

// `call` must throw a kestrin::Error of `kind` whose text holds `fragment`.
template <typename F>
void expectError(ErrorKind kind, F&& call, const std::string& fragment = {}) {
    expectRaised(raisedBy(call), kind, fragment);
}

// The kind of the kestrin::Error that f raises.
template <typename F>
ErrorKind errorKindOf(F&& f) {
    const Raised r = raisedBy(f);
    if (!r.raised) ADD_FAILURE() << "no kestrin::Error raised";
    return r.raised ? r.kind : ErrorKind::EmptyMessage;
}

// The message of the kestrin::Error that f raises.
template <typename F>
std::string errorMessageOf(F&& f) {
    const Raised r = raisedBy(f);
    if (!r.raised) ADD_FAILURE() << "no kestrin::Error raised";
    return r.text;
}

}  // namespace kestrin::testing
