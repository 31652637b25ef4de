#pragma once
// A session that lives for the whole test process (a main window, a UI context) serves one test
// at a time: its UI channel is installed while a test uses it, and when that test ends the
// session undoes what the test left in it and the channel found before comes back.
#include "dov_azu_support/ui_message.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace orvane::test {

class PerTestUse : public testing::EmptyTestEventListener {
public:
    // gtest owns the listener; the session it serves outlives every test.
    static PerTestUse& add(dov::UiChannel& channel, std::function<void()> after_test = {}) {
        auto* use = new PerTestUse(channel, std::move(after_test));
        testing::UnitTest::GetInstance()->listeners().Append(use);
        return *use;
    }

    // The running test uses the session: its channel stays installed until the test ends.
    void begin() {
        if (in_use_) return;
        earlier_ = dov::install_ui_channel(&channel_);
        in_use_ = true;
    }

private:
    PerTestUse(dov::UiChannel& channel, std::function<void()> after_test)
        : channel_(channel), after_test_(std::move(after_test)) {}

    // Runs before the result is printed: what `after_test` finds wrong counts against the test.
    void OnTestEnd(const testing::TestInfo&) override {
        if (!in_use_) return;
        in_use_ = false;
        if (after_test_) after_test_();
        dov::install_ui_channel(earlier_);
        while (channel_.try_take()) {  // late posts of this test are no business of the next
        }
    }

    dov::UiChannel& channel_;
    std::function<void()> after_test_;
    dov::UiChannel* earlier_ = nullptr;
    bool in_use_ = false;
};

}  // namespace orvane::test
