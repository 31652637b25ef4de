#include "support/dialog_fixture.hpp"

#include "testkit/x_input.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>

#include <string>
#include <vector>

namespace orvane::test {
namespace {

using NoticeTest = DialogFixture;

Fl_Box* message_of(Fl_Group& window) { return dynamic_cast<Fl_Box*>(window.child(0)); }

DragThroughButton* close_button_of(Fl_Group& window) {
    return window.children() > 1 ? dynamic_cast<DragThroughButton*>(window.child(1)) : nullptr;
}

TEST_F(NoticeTest, EachKindHasItsSizeColourAndCloseTime) {
    struct Case {
        NoticeKind kind;
        int w, h;
        Fl_Color colour;
        double seconds;  // 0: no timer
        bool close_button;
    };
    const Case cases[] = {
        {NoticeKind::Success, 300, 60, 78, 0.5, false},
        {NoticeKind::Info, 300, 60, 255, 3.0, false},
        {NoticeKind::Warning, 300, 60, 175, 5.0, false},
        {NoticeKind::Error, 300, 60, 0xF56C6C00, 0, true},
        {NoticeKind::Large, 400, 100, 215, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        timers.clear();
        show_notice("已保存", c.kind, anchor.get());
        NoticeWindowWidget* notice = newest();
        ASSERT_NE(notice, nullptr);
        Fl_Widget_Tracker tracker(notice);
        EXPECT_EQ(notice->parent(), nullptr);
        EXPECT_TRUE(notice->shown());
        // 1200 wide at (322, 165): centred over the anchor's top edge, 3 pixels into it.
        EXPECT_EQ(notice->x(), 772);
        EXPECT_EQ(notice->y(), 168);
        EXPECT_EQ(notice->w(), c.w);
        EXPECT_EQ(notice->h(), c.h);
        EXPECT_EQ(notice->color(), c.colour);
        EXPECT_EQ(close_button_of(*notice) != nullptr, c.close_button);
        if (c.seconds > 0) {
            ASSERT_EQ(timers.size(), 1u);
            EXPECT_DOUBLE_EQ(timers[0].seconds, c.seconds);
            testkit::pump_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(tracker.deleted()) << "closed before its time";
            timers[0].action();
            EXPECT_TRUE(gone(tracker));
        } else {
            EXPECT_TRUE(timers.empty());
            destroy_notice_window(notice);
            EXPECT_TRUE(gone(tracker));
        }
    }
}

TEST_F(NoticeTest, ErrorNoticeClosesOneSecondAfterItsCloseButtonOnce) {
    show_notice("连接失败", NoticeKind::Error, anchor.get());
    NoticeWindowWidget* notice = newest();
    Fl_Widget_Tracker tracker(notice);
    testkit::pump_for(std::chrono::milliseconds(100));
    DragThroughButton* x = close_button_of(*notice);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->label(), "X");

    testkit::click(*x);
    testkit::click(*x);
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_DOUBLE_EQ(timers[0].seconds, 1.0);
    EXPECT_FALSE(tracker.deleted());
    timers[0].action();
    EXPECT_TRUE(gone(tracker));
    timers[1].action();  // the second click's timer finds nothing left to close
    testkit::pump_for(std::chrono::milliseconds(20));
}

TEST_F(NoticeTest, EscapeClosesTheNoticeAndItsTimerThenDoesNothing) {
    show_notice("提示", NoticeKind::Info, anchor.get());
    NoticeWindowWidget* notice = newest();
    Fl_Widget_Tracker tracker(notice);
    testkit::pump_for(std::chrono::milliseconds(100));
    testkit::press_key(*notice, FL_Escape);
    EXPECT_TRUE(gone(tracker));
    ASSERT_EQ(timers.size(), 1u);
    timers[0].action();
    testkit::pump_for(std::chrono::milliseconds(20));
}

TEST_F(NoticeTest, DraggingMovesTheNoticeAlsoByItsCloseButton) {
    show_notice("拖动我", NoticeKind::Error, anchor.get());
    NoticeWindowWidget* notice = newest();
    testkit::pump_for(std::chrono::milliseconds(100));

    testkit::drag(*message_of(*notice), 40, 30);
    EXPECT_EQ(notice->x(), 772 + 40);
    EXPECT_EQ(notice->y(), 168 + 30);

    testkit::drag(*close_button_of(*notice), -20, 10);
    EXPECT_EQ(notice->x(), 772 + 20);
    EXPECT_EQ(notice->y(), 168 + 40);
    EXPECT_TRUE(timers.empty()) << "a drag on the close button is not a click";
}

TEST_F(NoticeTest, TextIsCopiedAndShownAsItIs) {
    std::string text = "user@host 失败: @-> 原样";
    show_notice(text, NoticeKind::Large, anchor.get());
    text.clear();
    NoticeWindowWidget* notice = newest();
    Fl_Box* message = message_of(*notice);
    EXPECT_STREQ(message->label(), "user@@host 失败: @@-> 原样");
    EXPECT_EQ(message->align(), FL_ALIGN_WRAP);
    EXPECT_EQ(message->w(), 400);
    EXPECT_EQ(message->h(), 100);
}

TEST_F(NoticeTest, IsTopLevelWhileAGroupIsOpenAndLeavesThatGroupOpen) {
    Fl_Group* const building = Fl_Group::current();
    Fl_Group* open = new Fl_Group(0, 0, 100, 100);  // left open for building, as a builder would
    anchor->add(open);
    open->begin();
    show_notice("在构建中", NoticeKind::Success, anchor.get());
    EXPECT_EQ(Fl_Group::current(), open);
    open->end();  // would leave the anchor open, and the fixture deletes it
    Fl_Group::current(building);
    EXPECT_EQ(open->children(), 0);
    EXPECT_EQ(newest()->parent(), nullptr);
}

TEST_F(NoticeTest, PlacementCentresOnTheAnchorOnScreen) {
    Fl_Box odd(0, 0, 301, 20);
    EXPECT_EQ(notice_position(odd), std::pair(0, 3));
    anchor->begin();
    auto* inner = new Fl_Box(100, 50, 200, 20);
    anchor->end();
    EXPECT_EQ(notice_position(*inner), std::pair(322 + 100 + 100 - 150, 165 + 50 + 3));
}

// The toolkit wraps only at spaces: a line of Chinese wider than the box lost its first and last
// glyphs half over the edges.
TEST_F(NoticeTest, EveryGlyphOfALongTextShowsInsideTheBox) {
    const struct {
        const char* text;
        NoticeKind kind;
    } cases[] = {
        {"保存版本成功！标签页已关闭，触发器未能应用。", NoticeKind::Warning},
        {"保存版本成功！标签页已关闭，定时器未能重启。", NoticeKind::Success},
        {"导入失败：连接档案 mud.example.org:4000 与已有档案重名", NoticeKind::Info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        show_notice(c.text, c.kind, anchor.get());
        NoticeWindowWidget* notice = newest();
        const auto png = testkit::screenshot(*notice, "notice_long_text");
        const std::vector<unsigned> background = {testkit::rgb_of(notice->color())};
        const int w = notice->w(), h = notice->h();
        // The rounded corners aside, no ink touches the left or the right edge...
        EXPECT_EQ(testkit::ink_in(png, 0, 5, 3, h - 10, background), 0);
        EXPECT_EQ(testkit::ink_in(png, w - 3, 5, 3, h - 10, background), 0);
        // ...and the text goes on in a second line: one centred line leaves both bands blank.
        EXPECT_GT(testkit::ink_in(png, 0, 0, w, 18, background), 0);
        EXPECT_GT(testkit::ink_in(png, 0, h - 18, w, 18, background), 0);
        EXPECT_STREQ(message_of(*notice)->label(), c.text);
        destroy_notice_window(notice);
        testkit::pump_for(std::chrono::milliseconds(20));
    }
}

TEST_F(NoticeTest, Screenshot) {
    show_notice("保存失败：磁盘已满\n请清理后重试", NoticeKind::Error, anchor.get());
    NoticeWindowWidget* notice = newest();
    auto png = testkit::screenshot(*notice, "notice_error");
    EXPECT_EQ(testkit::pixel_at(png, 20, 30), 0xF56C6Cu);
}

}  // namespace
}  // namespace orvane::test
