#include "widgets/confirm.hpp"

#include "support/dialog_fixture.hpp"
#include "testkit/x_input.hpp"

#include <optional>
#include <vector>

namespace orvane::test {
namespace {

using ConfirmTest = DialogFixture;

Fl_Button* button_labelled(Fl_Group& window, const char* label) {
    for (int i = 0; i < window.children(); ++i) {
        auto* button = dynamic_cast<Fl_Button*>(window.child(i));
        if (button && std::string(button->label()) == label) return button;
    }
    return nullptr;
}

enum class Form { Plain, WithEnter };
enum class Act { Confirm, Cancel, Enter, KeypadEnter, Escape };

void act(NoticeWindowWidget& dialog, Act action) {
    switch (action) {
        case Act::Confirm: testkit::click(*button_labelled(dialog, "确认")); break;
        case Act::Cancel: testkit::click(*button_labelled(dialog, "取消")); break;
        case Act::Enter: testkit::press_key(dialog, FL_Enter); break;
        case Act::KeypadEnter: testkit::press_key(dialog, FL_KP_Enter); break;
        case Act::Escape: testkit::press_key(dialog, FL_Escape); break;
    }
}

TEST_F(ConfirmTest, EveryWayOfAnsweringGivesOneAnswerAndClosesTheDialog) {
    struct Case {
        Form form;
        Act action;
        std::optional<bool> answer;  // none: nothing is answered
        bool closes;
    };
    const Case cases[] = {
        {Form::Plain, Act::Confirm, true, true},         {Form::Plain, Act::Cancel, false, true},
        {Form::Plain, Act::Escape, std::nullopt, true},  {Form::Plain, Act::Enter, std::nullopt, false},
        {Form::WithEnter, Act::Confirm, true, true},     {Form::WithEnter, Act::Cancel, false, true},
        {Form::WithEnter, Act::Enter, true, true},       {Form::WithEnter, Act::KeypadEnter, true, true},
        {Form::WithEnter, Act::Escape, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << int(c.form) << " action " << int(c.action));
        std::vector<bool> answers;
        auto record = [&answers](bool yes) { answers.push_back(yes); };
        if (c.form == Form::Plain) confirm("确定要删除组 甲 ？", anchor.get(), record);
        else confirm_with_enter("确定要删除选中的目标？", anchor.get(), record);
        NoticeWindowWidget* dialog = newest();
        ASSERT_NE(dialog, nullptr);
        Fl_Widget_Tracker tracker(dialog);
        testkit::pump_for(std::chrono::milliseconds(80));

        act(*dialog, c.action);
        testkit::pump_for(std::chrono::milliseconds(50));
        EXPECT_EQ(answers, c.answer ? std::vector<bool>{*c.answer} : std::vector<bool>{});
        if (c.closes) {
            EXPECT_TRUE(gone(tracker));
        } else {
            EXPECT_FALSE(tracker.deleted());
            EXPECT_TRUE(dialog->shown());
            destroy_notice_window(dialog);
            EXPECT_TRUE(gone(tracker));
        }
        EXPECT_EQ(answers.size(), c.answer ? 1u : 0u) << "answered again on closing";
    }
}

TEST_F(ConfirmTest, DialogIsALargeNoticeWithItsButtonsInPlace) {
    auto [message, yes] = confirm("确定要删除 user@host ？", anchor.get(), [](bool) {});
    NoticeWindowWidget* dialog = newest();
    EXPECT_EQ(dialog->x(), 772);
    EXPECT_EQ(dialog->y(), 168);
    EXPECT_EQ(dialog->w(), 400);
    EXPECT_EQ(dialog->h(), 100);
    EXPECT_EQ(dialog->color(), 215u);
    EXPECT_STREQ(message->label(), "确定要删除 user@@host ？");
    EXPECT_EQ(yes, button_labelled(*dialog, "确认"));
    EXPECT_EQ((std::vector{yes->x(), yes->y(), yes->w(), yes->h()}), (std::vector{330, 75, 60, 20}));
    EXPECT_EQ(yes->color(), 0x409EFF00u);
    Fl_Button* no = button_labelled(*dialog, "取消");
    EXPECT_EQ((std::vector{no->x(), no->y(), no->w(), no->h()}), (std::vector{250, 75, 60, 20}));
}

TEST_F(ConfirmTest, DraggedByItsMessageAndStillAnswers) {
    std::vector<bool> answers;
    confirm_with_enter("拖动后确认", anchor.get(), [&](bool yes) { answers.push_back(yes); });
    NoticeWindowWidget* dialog = newest();
    testkit::pump_for(std::chrono::milliseconds(80));
    testkit::drag(*dialog->child(0), -60, 45);
    EXPECT_EQ(dialog->x(), 772 - 60);
    EXPECT_EQ(dialog->y(), 168 + 45);
    testkit::click(*button_labelled(*dialog, "确认"));
    EXPECT_EQ(answers, std::vector<bool>{true});
}

TEST_F(ConfirmTest, Screenshot) {
    confirm_with_enter("备份数据时，请勿执行重要的或危险的任务，\n也不要编辑定时器、触发器等。",
                       anchor.get(), [](bool) {});
    NoticeWindowWidget* dialog = newest();
    auto png = testkit::screenshot(*dialog, "confirm_dialog");
    EXPECT_EQ(testkit::pixel_at(png, 10, 10), Fl::get_color(215) >> 8) << "pale yellow";
}

}  // namespace
}  // namespace orvane::test
