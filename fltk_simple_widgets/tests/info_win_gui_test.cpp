#include "fltk_simple_widgets/info_win.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <gtest/gtest.h>

namespace fsw {
namespace {

using namespace std::chrono_literals;

class InfoWinTest : public testing::Test {
protected:
    void SetUp() override { orvane::setup_fonts(); }
    void TearDown() override {
        if (auto* ui = shared_info_win()) ui->window->hide();
        testkit::pump_for(30ms);
    }
    static const InfoWin& show(std::optional<int> w, std::optional<int> h,
                               std::shared_ptr<Fl_Image> image = nullptr,
                               std::optional<Fl_Font> font = std::nullopt,
                               std::optional<Fl_Align> align = std::nullopt) {
        Fl::e_x_root = 300;
        Fl::e_y_root = 200;
        show_info(-30, 105, w, h, "表达式说明", "说明文字\n第二行", std::move(image), font, align);
        // The scroll decides on its scrollbars when it draws: wait for the drawing.
        testkit::pump_until([] {
            const InfoWin* ui = shared_info_win();
            return ui && ui->window->shown() && ui->window->damage() == 0;
        });
        return *shared_info_win();
    }
};

TEST_F(InfoWinTest, WindowIsCappedAtEightHundredBySixHundred) {
    struct Case {
        int w, h;
        int window_w, window_h;
    };
    const Case cases[] = {{800, 600, 800, 600}, {801, 600, 800, 600}, {800, 601, 800, 600},
                          {900, 100, 800, 600}, {800, 2000, 800, 600}, {400, 300, 400, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const InfoWin& ui = show(c.w, c.h);
        EXPECT_EQ(ui.window->x(), 270);
        EXPECT_EQ(ui.window->y(), 305);
        EXPECT_EQ(ui.window->w(), c.window_w);
        EXPECT_EQ(ui.window->h(), c.window_h);
        EXPECT_EQ(ui.text_box->w(), c.w);
        EXPECT_EQ(ui.text_box->h(), c.h);
        EXPECT_EQ(ui.scroll->w(), c.window_w);
        const bool overflows = c.w > c.window_w || c.h > c.window_h;
        EXPECT_EQ(ui.scroll->scrollbar.visible() || ui.scroll->hscrollbar.visible(), overflows);
        if (c.h > c.window_h) { EXPECT_TRUE(ui.scroll->scrollbar.visible()) << "scrolls vertically"; }
        EXPECT_STREQ(ui.window->label(), "表达式说明");
        EXPECT_TRUE(ui.window->modal());
    }
    const InfoWin& unsized = show(std::nullopt, std::nullopt);
    EXPECT_EQ(unsized.window->w(), 400) << "the window's current size";
    EXPECT_EQ(unsized.text_box->h(), 300);
}

TEST_F(InfoWinTest, FontStaysAlignmentAndImageDoNot) {
    auto picture = std::make_shared<Fl_RGB_Image>(new unsigned char[12]{}, 2, 2, 3);
    picture->alloc_array = 1;
    const InfoWin& first = show(800, 400, picture, FL_SCREEN, FL_ALIGN_LEFT);
    EXPECT_EQ(first.text_box->labelfont(), FL_SCREEN);
    EXPECT_EQ(first.text_box->align(), FL_ALIGN_LEFT | 0x1D0);
    EXPECT_EQ(first.text_box->image(), picture.get());
    EXPECT_EQ(first.text_box->color(), 215u);

    const InfoWin& second = show(800, 400);
    EXPECT_EQ(second.text_box->labelfont(), FL_SCREEN);
    EXPECT_EQ(second.text_box->align(), 0x1D0);
    EXPECT_EQ(second.text_box->image(), nullptr);
    EXPECT_STREQ(second.text_box->label(), "说明文字\n第二行");
}

TEST_F(InfoWinTest, EscapeHidesIt) {
    const InfoWin& ui = show(500, 200);
    ASSERT_TRUE(ui.window->visible());
    testkit::press_key(*ui.window, FL_Escape);
    EXPECT_FALSE(ui.window->visible());
}

}  // namespace
}  // namespace fsw
