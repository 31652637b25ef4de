#include "fltk_simple_widgets/float_input.hpp"

#include "platform/fonts.hpp"
#include "platform/ui_channel.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <FL/x.H>  // last: it brings in X11 macros

namespace fsw {
namespace {

using namespace std::chrono_literals;

class FloatInputTest : public testing::Test {
protected:
    void SetUp() override {
        orvane::setup_fonts();
        owner_input = new Fl_Input(10, 10, 100, 30);
        owner.end();
        owner.show();
        testkit::pump_for(100ms);
    }
    void TearDown() override {
        if (auto* shown = shared_float_input()) shown->window->hide();
        testkit::pump_for(30ms);
    }

    // Asks as the editors do, with the pointer at 500, 400.
    void ask(std::optional<std::string> initial, Fl_Widget* return_focus = nullptr,
             std::optional<int> dx = -30, std::optional<int> dy = 35) {
        Fl::e_x_root = 500;
        Fl::e_y_root = 400;
        show_float_input(dx, dy, std::nullopt, std::nullopt, "输入组名称", std::move(initial),
                         [this](std::string text) { commits.push_back(std::move(text)); }, return_focus);
        ui = shared_float_input();
        testkit::pump_until([this] { return Fl::focus() == ui->input; }, 2s);
    }

    Fl_Double_Window owner{0, 0, 300, 200, "owner"};
    Fl_Input* owner_input = nullptr;
    const FloatInput* ui = nullptr;
    std::vector<std::string> commits;
};

TEST_F(FloatInputTest, OpensAtThePointerWithItsTitleAndText) {
    ask("组一");
    EXPECT_EQ(ui->window->x(), 470);
    EXPECT_EQ(ui->window->y(), 435);
    EXPECT_EQ(ui->window->w(), 310);
    EXPECT_EQ(ui->window->h(), 30);
    EXPECT_STREQ(ui->window->label(), "输入组名称");
    EXPECT_STREQ(ui->input->value(), "组一");
    EXPECT_EQ(Fl::focus(), ui->input);
    EXPECT_TRUE(ui->window->modal());
    EXPECT_STREQ(ui->commit_button->tooltip(), "提交当前改动\n        Enter");
    EXPECT_STREQ(ui->discard_button->tooltip(), "放弃当前改动\n        Esc");
    ui->window->hide();

    ask(std::nullopt, nullptr, std::nullopt, -5);
    EXPECT_EQ(ui->window->x(), 500) << "no offset: exactly at the pointer";
    EXPECT_EQ(ui->window->y(), 395);
    EXPECT_STREQ(ui->input->value(), "") << "no initial text clears the last one";
}

TEST_F(FloatInputTest, CommitsOnceOnEnterOrCheckAndNeverOnDiscard) {
    enum class Act { Enter, KeypadEnter, Check, Cross, Escape };
    struct Case {
        Act act;
        bool commits;
    };
    const Case cases[] = {{Act::Enter, true}, {Act::KeypadEnter, true}, {Act::Check, true},
                          {Act::Cross, false}, {Act::Escape, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.act));
        commits.clear();
        ask("定时器A");
        ui->input->value("定时器B");
        switch (c.act) {
            case Act::Enter: testkit::press_key(*ui->window, FL_Enter); break;
            case Act::KeypadEnter: testkit::press_key(*ui->window, FL_KP_Enter); break;
            case Act::Check: testkit::click(*ui->commit_button); break;
            case Act::Cross: testkit::click(*ui->discard_button); break;
            case Act::Escape: testkit::press_key(*ui->window, FL_Escape); break;
        }
        testkit::pump_for(50ms);
        EXPECT_FALSE(ui->window->visible());
        EXPECT_EQ(commits, c.commits ? std::vector<std::string>{"定时器B"} : std::vector<std::string>{});
    }
}

TEST_F(FloatInputTest, EmptyTextIsCommittedAsIs) {
    ask(std::nullopt);
    testkit::press_key(*ui->window, FL_Enter);
    EXPECT_EQ(commits, std::vector<std::string>{""});
}

TEST_F(FloatInputTest, ALaterRequestReplacesAnEarlierOne) {
    ask("first");
    std::vector<std::string> second;
    show_float_input(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "again", "second",
                     [&](std::string text) { second.push_back(std::move(text)); }, nullptr);
    testkit::pump_for(50ms);
    testkit::click(*ui->commit_button);
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(second, std::vector<std::string>{"second"});
}

TEST_F(FloatInputTest, FocusGoesBackAfterCommitAndAfterDiscard) {
    for (bool commit : {true, false}) {
        ask("x", owner_input);
        testkit::press_key(*ui->window, commit ? FL_Enter : FL_Escape);
        EXPECT_TRUE(testkit::pump_until([&] { return Fl::focus() == owner_input; }, 2s)) << commit;
    }
}

TEST_F(FloatInputTest, FocusGivenBackNeverLeavesAModalWindowTheCommitOpened) {
    // As a warning about the entered name opens while the dialog closes.
    Fl_Double_Window warning(0, 0, 200, 60, "warning");
    auto* warning_input = new Fl_Input(10, 10, 100, 30);
    warning.end();
    warning.set_modal();
    Fl::e_x_root = 500;
    Fl::e_y_root = 400;
    show_float_input(-30, 35, std::nullopt, std::nullopt, "输入组名称", "x",
                     [&](std::string) {
                         warning.show();
                         warning_input->take_focus();
                     },
                     owner_input);
    ui = shared_float_input();
    ASSERT_TRUE(testkit::pump_until([this] { return Fl::focus() == ui->input; }, 2s));
    testkit::press_key(*ui->window, FL_Enter);
    // Closures run in the order they were posted: once this one ran, the give-back has too.
    bool drained = false;
    orvane::post_to_ui([&] { drained = true; });
    ASSERT_TRUE(testkit::pump_until([&] { return drained; }, 2s));
    EXPECT_EQ(Fl::focus(), warning_input);
    warning.hide();
    testkit::pump_for(30ms);
}

// What the X server tells a window that loses the keyboard focus, as a popup menu's release does
// when the focus goes to no window of the program.
void send_focus_out(Fl_Window& window) {
    XEvent event{};
    event.xfocus.type = FocusOut;
    event.xfocus.display = fl_display;
    event.xfocus.window = fl_xid(&window);
    event.xfocus.mode = NotifyNormal;
    event.xfocus.detail = NotifyNonlinear;
    XSendEvent(fl_display, fl_xid(&window), False, FocusChangeMask, &event);
    XFlush(fl_display);
}

TEST_F(FloatInputTest, TheFieldKeepsTheKeysWhenTheFocusGoesToNoWindowWhileItIsUp) {
    ask("x");
    ASSERT_EQ(Fl::focus(), ui->input);
    send_focus_out(*ui->window);
    // The toolkit drops its focus on the event; the field takes it back on the next turn.
    bool handled = false;
    orvane::post_to_ui([&] { handled = true; });
    ASSERT_TRUE(testkit::pump_until([&] { return handled; }, 2s));
    EXPECT_TRUE(testkit::pump_until([this] { return Fl::focus() == ui->input; }, 2s)) << Fl::focus();
}

// The colour of the most opaque pixel of the icon's middle row.
unsigned icon_colour(const Fl_Button& button) {
    const Fl_Image* image = button.image();
    if (!image) return 0;
    const auto* rgba = reinterpret_cast<const unsigned char*>(image->data()[0]);
    unsigned best = 0, best_alpha = 0;
    for (int x = 0; x < image->w(); ++x) {
        const unsigned char* p = rgba + (image->h() / 2 * image->w() + x) * 4;
        if (p[3] > best_alpha) {
            best_alpha = p[3];
            best = (p[0] << 16) | (p[1] << 8) | p[2];
        }
    }
    return best;
}

bool grey(unsigned c) { return (c >> 16) == ((c >> 8) & 0xFF) && (c >> 16) == (c & 0xFF) && c; }

TEST_F(FloatInputTest, IconsTurnColouredUnderThePointer) {
    ask("x");
    ASSERT_NE(ui->commit_button->image(), nullptr);
    EXPECT_EQ(ui->commit_button->image()->w(), 30);
    EXPECT_TRUE(grey(icon_colour(*ui->commit_button)));
    EXPECT_TRUE(grey(icon_colour(*ui->discard_button)));

    ui->commit_button->handle(FL_ENTER);
    const unsigned green = icon_colour(*ui->commit_button);
    EXPECT_GT((green >> 8) & 0xFF, green >> 16);
    ui->commit_button->handle(FL_LEAVE);
    EXPECT_TRUE(grey(icon_colour(*ui->commit_button)));

    ui->discard_button->handle(FL_ENTER);
    const unsigned red = icon_colour(*ui->discard_button);
    EXPECT_GT(red >> 16, (red >> 8) & 0xFF);
}

}  // namespace
}  // namespace fsw
