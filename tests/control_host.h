// Test support for the control: a host site that records what the control
// asks of it, and small error helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/runtime/site.h"

namespace kestrin::test {

// A site that counts refreshes and records outer-size changes in order.
class HostSite : public runtime::Site {
public:
    using Site::Height;
    using Site::Site;
    using Site::Width;

    int refreshes = 0;
    std::vector<std::string> sizeCalls;

    void Refresh() override {
        ++refreshes;
        Site::Refresh();
    }
    void Width(float value) override {
        sizeCalls.push_back("Width " + std::to_string(value));
        Site::Width(value);
    }
    void Height(float value) override {
        sizeCalls.push_back("Height " + std::to_string(value));
        Site::Height(value);
    }
};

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

}  // namespace kestrin::test
