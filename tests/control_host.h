// Test support for the control: a host site that records what the control
// asks of it, and small error helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin/core/error.h"
#include "kestrin/runtime/site.h"
#include "support/expect.h"

namespace kestrin::test {

using kestrin::testing::errorKindOf;
using kestrin::testing::errorMessageOf;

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

}  // namespace kestrin::test
