#pragma once
// A shown anchor window, a Chinese-capable UI font and a fake clock for notice timers.
#include "widgets/notice.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvane::test {

struct PendingTimer {
    double seconds;
    std::function<void()> action;
};

class DialogFixture : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        set_notice_timer([this](double seconds, std::function<void()> action) {
            timers.push_back({seconds, std::move(action)});
        });
        anchor = std::make_unique<Fl_Double_Window>(322, 165, 1200, 705, "anchor");
        anchor->end();
        anchor->show();
        testkit::pump_for(std::chrono::milliseconds(150));
    }

    void TearDown() override {
        while (Fl_Window* modal = Fl::modal()) {
            if (auto* notice = dynamic_cast<NoticeWindowWidget*>(modal)) destroy_notice_window(notice);
            else modal->hide();
            testkit::pump_for(std::chrono::milliseconds(20));
        }
        set_notice_timer({});
        anchor.reset();
        testkit::pump_for(std::chrono::milliseconds(20));
    }

    // The newest notice or dialog (the modal window).
    static NoticeWindowWidget* newest() { return dynamic_cast<NoticeWindowWidget*>(Fl::modal()); }

    // Whether the tracked window has been deleted once the loop ran its deferred deletions.
    static bool gone(Fl_Widget_Tracker& tracker) {
        return testkit::pump_until([&] { return tracker.deleted(); }, std::chrono::seconds(2));
    }

    std::unique_ptr<Fl_Double_Window> anchor;
    std::vector<PendingTimer> timers;
};

}  // namespace orvane::test
