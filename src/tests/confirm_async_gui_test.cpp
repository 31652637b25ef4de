#include "widgets/confirm.hpp"

#include "support/dialog_fixture.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl_Box.H>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

// What the requester on the runtime received.
struct Answers {
    std::mutex mutex;
    std::vector<bool> got;

    std::function<void(bool)> sink() {
        return [this](bool yes) {
            std::lock_guard lock(mutex);
            got.push_back(yes);
        };
    }
    std::vector<bool> snapshot() {
        std::lock_guard lock(mutex);
        return got;
    }
    bool wait(std::chrono::milliseconds limit = 5s) {
        return testkit::pump_until([this] { return !snapshot().empty(); }, limit);
    }
};

class ConfirmAsyncTest : public DialogFixture {
protected:
    // Asks over a widget inside the anchor window, as the terminal does with its display.
    NoticeWindowWidget* ask(std::uint64_t seconds, std::optional<std::string> suffix, bool on_timeout) {
        anchor->begin();
        auto* display = new Fl_Box(0, 0, 1200, 600);
        anchor->end();
        confirm_async({"连接到 user@mud 已失败或已断开，重新连接吗？", std::move(suffix), seconds, on_timeout,
                       display, answers.sink(), withdrawn});
        return newest();
    }

    // The labels the message box showed, in order, until the dialog was gone and the requester
    // had its answer. The dialog goes after its last label, so that one is always seen; a pass
    // of the UI loop that takes two changes at once (a busy machine) shows only the second.
    std::vector<std::string> labels_until_answered(NoticeWindowWidget* dialog) {
        Fl_Widget_Tracker tracker(dialog);
        auto* box = dialog->child(0);
        std::vector<std::string> seen;
        testkit::pump_until([&] {
            if (!tracker.deleted() && (seen.empty() || seen.back() != box->label())) seen.emplace_back(box->label());
            return tracker.deleted() && !answers.snapshot().empty();
        }, 30s);
        return seen;
    }

    // Whether `seen` is `shown` with at most some of its middle labels passed over.
    static bool shows(const std::vector<std::string>& seen, const std::vector<std::string>& shown) {
        if (seen.empty() || seen.front() != shown.front() || seen.back() != shown.back()) return false;
        auto next = shown.begin();
        for (const auto& label : seen) {
            next = std::find(next, shown.end(), label);
            if (next == shown.end()) return false;
            ++next;
        }
        return true;
    }

    Answers answers;
    std::shared_ptr<std::atomic<bool>> withdrawn = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(ConfirmAsyncTest, CountsDownAndAnswersByItself) {
    NoticeWindowWidget* dialog = ask(3, "秒后重连", true);
    ASSERT_NE(dialog, nullptr);
    Fl_Widget_Tracker tracker(dialog);
    const std::string bare = "连接到 user@@mud 已失败或已断开，重新连接吗？";
    const auto seen = labels_until_answered(dialog);
    EXPECT_TRUE(shows(seen, {bare, bare + "\n (2秒后重连)", bare + "\n (1秒后重连)"})) << testing::PrintToString(seen);
    EXPECT_EQ(answers.snapshot(), std::vector<bool>{true});
    EXPECT_TRUE(gone(tracker));
}

TEST_F(ConfirmAsyncTest, CountsWithItsDefaultSuffixAndItsTimeoutAnswer) {
    NoticeWindowWidget* dialog = ask(2, std::nullopt, false);
    Fl_Widget_Tracker tracker(dialog);
    const auto seen = labels_until_answered(dialog);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(shows(seen, {seen[0], seen[0] + "\n (1秒后确定)"})) << testing::PrintToString(seen);
    EXPECT_EQ(answers.snapshot(), std::vector<bool>{false});
    EXPECT_TRUE(gone(tracker));
}

TEST_F(ConfirmAsyncTest, UserAnswersEndTheCountdown) {
    enum class Act { Confirm, Cancel, Enter, WindowDestroyed };
    struct Case {
        Act act;
        bool answer;
    };
    for (const Case& c : {Case{Act::Confirm, true}, Case{Act::Cancel, false}, Case{Act::Enter, true},
                          Case{Act::WindowDestroyed, false}}) {
        SCOPED_TRACE(int(c.act));
        Answers fresh;
        anchor->begin();
        auto* display = new Fl_Box(0, 0, 1200, 600);
        anchor->end();
        confirm_async({"重新连接吗？", "秒后重连", 30, true, display, fresh.sink(), {}});
        NoticeWindowWidget* dialog = newest();
        Fl_Widget_Tracker tracker(dialog);
        testkit::pump_for(80ms);
        switch (c.act) {
            case Act::Confirm: testkit::click(*dialog->child(1)); break;
            case Act::Cancel: testkit::click(*dialog->child(2)); break;
            case Act::Enter: testkit::press_key(*dialog, FL_Enter); break;
            case Act::WindowDestroyed: destroy_notice_window(dialog); break;  // closed by the program
        }
        ASSERT_TRUE(fresh.wait(3s));
        EXPECT_EQ(fresh.snapshot(), std::vector<bool>{c.answer});
        EXPECT_TRUE(gone(tracker));
    }
}

TEST_F(ConfirmAsyncTest, EscapeHidesTheDialogAndItsCountdownStillAnswers) {
    for (bool on_timeout : {true, false}) {
        SCOPED_TRACE(on_timeout);
        Answers fresh;
        anchor->begin();
        auto* display = new Fl_Box(0, 0, 1200, 600);
        anchor->end();
        confirm_async({"重新连接吗？", "秒后重连", 3, on_timeout, display, fresh.sink(), {}});
        NoticeWindowWidget* dialog = newest();
        ASSERT_NE(dialog, nullptr);
        Fl_Widget_Tracker tracker(dialog);
        auto* box = dialog->child(0);
        ASSERT_TRUE(testkit::pump_until([&] { return std::string(box->label()).ends_with("(1秒后重连)"); }, 4s));
        testkit::press_key(*dialog, FL_Escape);
        EXPECT_FALSE(dialog->shown());
        EXPECT_FALSE(tracker.deleted());
        EXPECT_TRUE(fresh.snapshot().empty()) << "Escape gave an answer";
        // The countdown goes on from where it was: its last second, not three more.
        EXPECT_TRUE(fresh.wait(2s));
        EXPECT_EQ(fresh.snapshot(), std::vector<bool>{on_timeout});
        EXPECT_TRUE(gone(tracker));
    }
}

TEST_F(ConfirmAsyncTest, AWithdrawnQuestionClosesAtItsNextTickAndAnswersNo) {
    NoticeWindowWidget* dialog = ask(30, "秒后重连", true);
    Fl_Widget_Tracker tracker(dialog);
    testkit::pump_for(80ms);
    withdrawn->store(true);
    ASSERT_TRUE(answers.wait(3s));
    EXPECT_EQ(answers.snapshot(), std::vector<bool>{false});
    EXPECT_TRUE(testkit::pump_until([&] { return tracker.deleted(); }, 3s));
}

TEST_F(ConfirmAsyncTest, NoCountdownAnswersAfterTheFirstSecond) {
    NoticeWindowWidget* dialog = ask(0, std::nullopt, true);
    EXPECT_EQ(labels_until_answered(dialog).size(), 1u);
    EXPECT_EQ(answers.snapshot(), std::vector<bool>{true});
}

TEST_F(ConfirmAsyncTest, AnAnchorInNoWindowGetsNoDialogAndIsAnsweredNo) {
    confirm_async({"重新连接吗？", std::nullopt, 30, true, anchor.get(), answers.sink(), {}});
    EXPECT_EQ(newest(), nullptr);
    ASSERT_TRUE(answers.wait(2s));
    EXPECT_EQ(answers.snapshot(), std::vector<bool>{false});
}

}  // namespace
}  // namespace orvane::test
