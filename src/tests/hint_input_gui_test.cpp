#include <gtest/gtest.h>

#include "windows/hint_input.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <X11/X.h>

#include <chrono>
#include <optional>
#include <string>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

TEST(HintInputText, SplitsLabelAndHint) {
    struct Case {
        std::optional<std::string> text;
        const char* label;
        const char* field;
        bool hint_shown;
    };
    const Case cases[] = {
        {std::nullopt, "", "", false},
        {"启动延迟", "启动延迟", "", false},
        {"|搜索字体...", "", "搜索字体...", true},
        {"标签:|", "标签:", "", false},
        {"标签:|   ", "标签:", "", false},
        {"a|b|c", "a", "b", true},
        {"启动延迟:| 1000 ", "启动延迟:", " 1000 ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        Fl_Group group(0, 0, 200, 30);
        HintInput hint = new_hint_input(0, 0, 100, 30, c.text);
        group.end();
        EXPECT_STREQ(hint.input->label() ? hint.input->label() : "", c.label);
        EXPECT_STREQ(hint.input->value(), c.field);
        EXPECT_EQ(hint.hint_shown->load(), c.hint_shown);
        EXPECT_EQ(hint.input->has_event_handler(), c.hint_shown);
        EXPECT_EQ(hint.input->textcolor(), c.hint_shown ? HINT_COLOR : FL_FOREGROUND_COLOR);
        EXPECT_EQ(locked_text_trimmed(hint), std::nullopt);
    }
}

class HintInputTest : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        window = std::make_unique<Fl_Double_Window>(300, 80);
        hint = new_hint_input(10, 10, 200, 25, std::string("启动延迟:| 1000 "));
        other = new Fl_Input(10, 45, 200, 25);
        window->end();
        window->show();
        testkit::pump_for(100ms);
    }
    void key(unsigned keysym) { testkit::press_key(*window, keysym); }
    std::string field() const { return hint.input->value(); }

    std::unique_ptr<Fl_Double_Window> window;
    HintInput hint;
    Fl_Input* other = nullptr;
};

TEST_F(HintInputTest, FocusTypingEscapeAndLeavingMoveBetweenHintAndValue) {
    testkit::click(*hint.input);
    EXPECT_EQ(field(), "");
    EXPECT_FALSE(hint.hint_shown->load());
    EXPECT_EQ(hint.input->textcolor(), FL_BLACK);

    key('x');
    EXPECT_EQ(field(), "x");
    EXPECT_EQ(locked_text_trimmed(hint), "x");

    key(FL_Escape);
    EXPECT_EQ(field(), "1000");  // the stored hint is trimmed
    EXPECT_TRUE(hint.hint_shown->load());
    EXPECT_EQ(hint.input->textcolor(), HINT_COLOR);
    EXPECT_EQ(locked_text_trimmed(hint), std::nullopt);

    // Typing over the hint replaces it: no hint prefix survives.
    key('y');
    EXPECT_EQ(field(), "y");
    EXPECT_EQ(hint.input->textcolor(), FL_BLACK);
    EXPECT_EQ(locked_text_trimmed(hint), "y");

    testkit::click(*other);
    EXPECT_EQ(field(), "y");
    EXPECT_FALSE(hint.hint_shown->load());

    testkit::click(*hint.input);
    key(FL_BackSpace);
    EXPECT_EQ(field(), "");
    testkit::click(*other);
    EXPECT_EQ(field(), "1000");
    EXPECT_TRUE(hint.hint_shown->load());
    EXPECT_EQ(locked_text_trimmed(hint), std::nullopt);
}

TEST_F(HintInputTest, AKeyWithoutTextOverTheHintEmptiesTheField) {
    testkit::click(*hint.input);
    key(FL_Escape);
    key(FL_Shift_L);
    EXPECT_EQ(field(), "");
    EXPECT_FALSE(hint.hint_shown->load());
    EXPECT_EQ(hint.input->textcolor(), FL_BLACK);
    EXPECT_EQ(locked_text_trimmed(hint), std::nullopt);
}

TEST_F(HintInputTest, PastedAndCutTextIsTheValue) {
    // A middle-click or a drop pastes without a key, over the hint or into typed text.
    Fl::copy("2500", 4, 0);
    Fl::paste(*hint.input, 0);
    ASSERT_TRUE(testkit::pump_until([&] { return field() == "2500"; }));
    EXPECT_FALSE(hint.hint_shown->load());
    EXPECT_EQ(hint.input->textcolor(), FL_BLACK);
    EXPECT_EQ(locked_text_trimmed(hint), "2500");

    hint.input->position(hint.input->size());
    Fl::copy("0", 1, 0);
    Fl::paste(*hint.input, 0);
    ASSERT_TRUE(testkit::pump_until([&] { return field() == "25000"; }));
    EXPECT_EQ(locked_text_trimmed(hint), "25000");

    testkit::click(*hint.input);
    hint.input->position(0, 2);
    testkit::press_key(*window, 'x', ControlMask);
    EXPECT_EQ(field(), "000");
    EXPECT_EQ(locked_text_trimmed(hint), "000");
    Fl::copy("9", 1, 1);
    testkit::press_key(*window, 'v', ControlMask);
    ASSERT_TRUE(testkit::pump_until([&] { return field() == "9000"; }));
    EXPECT_EQ(locked_text_trimmed(hint), "9000");
}

TEST_F(HintInputTest, ProgramSetValuesAndResets) {
    set_hint_input_value(hint, "   ");
    EXPECT_EQ(locked_text_trimmed(hint), std::nullopt);
    set_hint_input_value(hint, " 2000 ");
    EXPECT_EQ(field(), " 2000 ");
    EXPECT_EQ(locked_text_trimmed(hint), "2000");
    EXPECT_FALSE(hint.hint_shown->load());

    reset_hint_input(hint);
    EXPECT_EQ(field(), "1000");
    EXPECT_TRUE(hint.hint_shown->load());
    EXPECT_EQ(locked_text_trimmed(hint), std::nullopt);

    set_hint_label(hint, "间隔:|  ");
    EXPECT_STREQ(hint.input->label(), "间隔:");
    EXPECT_EQ(field(), "1000");
    set_hint_label(hint, "时长:|5000");
    EXPECT_STREQ(hint.input->label(), "时长:");
    EXPECT_EQ(field(), "5000");
    set_hint_label(hint, "只有标签");
    EXPECT_STREQ(hint.input->label(), "只有标签");
    EXPECT_EQ(field(), "5000");
}

TEST(HintInputLater, AHintGivenAfterCreationWorksLikeOneGivenAtOnce) {
    setup_fonts();
    Fl_Double_Window window(300, 80);
    HintInput hint = new_hint_input(10, 10, 200, 25);
    Fl_Input other(10, 45, 200, 25);
    window.end();
    window.show();
    testkit::pump_for(50ms);
    EXPECT_FALSE(hint.input->has_event_handler());
    set_hint_label(hint, "别名：|自动生成或手动输入");
    EXPECT_STREQ(hint.input->value(), "自动生成或手动输入");
    testkit::click(*hint.input);
    EXPECT_STREQ(hint.input->value(), "");
    testkit::click(other);
    EXPECT_STREQ(hint.input->value(), "自动生成或手动输入");
}

}  // namespace
}  // namespace orvane::test
