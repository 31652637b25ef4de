// gtest first: the X headers behind fl_draw.H define macros that clash with its names.
#include <gtest/gtest.h>

#include "platform/flex.hpp"
#include "platform/fonts.hpp"
#include "platform/rounded.hpp"
#include "platform/svg_image.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <memory>
#include <vector>

namespace {

// What the window shows, as RGB bytes, read back after a screenshot has been saved.
class Shot {
public:
    Shot(Fl_Window& window, const std::string& name) : w_(window.w()) {
        testkit::screenshot(window, name);
        window.make_current();
        pixels_.reset(fl_read_image(nullptr, 0, 0, window.w(), window.h()));
    }
    unsigned rgb(int x, int y) const {
        const unsigned char* p = pixels_.get() + (static_cast<size_t>(y) * w_ + x) * 3;
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    }
    // Pixels of the widget's area that are darker than mid grey: the ink of black text.
    int ink(const Fl_Widget& widget) const {
        int count = 0;
        for (int y = widget.y(); y < widget.y() + widget.h(); ++y)
            for (int x = widget.x(); x < widget.x() + widget.w(); ++x) {
                const unsigned c = rgb(x, y);
                if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128) ++count;
            }
        return count;
    }

private:
    int w_;
    std::unique_ptr<unsigned char[]> pixels_;
};

Fl_Box* label_box(const char* text) {
    auto* box = new Fl_Box(FL_FLAT_BOX, 0, 0, 1, 1, text);
    box->color(FL_WHITE);
    box->labelfont(FL_HELVETICA);
    box->labelsize(28);
    box->labelcolor(FL_BLACK);
    return box;
}

TEST(ToolkitLook, ChineseLabelsDrawAsGlyphsInAFlexWindow) {
    orvane::setup_fonts();
    Fl_Double_Window window(420, 160, "中文标签");
    window.color(FL_WHITE);
    orvane::Flex column(0, 0, 420, 160);
    column.margin(10, 10, 10, 10);
    column.gap(10);
    Fl_Box* title = label_box("字体设置：主面板");
    orvane::Flex row(0, 0, 1, 1);
    row.type(orvane::Flex::ROW);
    row.gap(10);
    // Same length, very different stroke counts: real glyphs differ in ink, boxes for missing
    // glyphs would not.
    Fl_Box* light = label_box("一一一一");
    Fl_Box* heavy = label_box("赢赢赢赢");
    row.end();
    column.end();
    window.end();

    Shot shot(window, "toolkit_chinese_labels");
    EXPECT_EQ(light->w(), 195);
    EXPECT_GT(shot.ink(*title), 200);
    EXPECT_GT(shot.ink(*light), 20);
    EXPECT_GT(shot.ink(*heavy), 3 * shot.ink(*light));
}

class Rounded : public Fl_Box {
public:
    Rounded(int w, int h, int r) : Fl_Box(0, 0, w, h), r_(r) {}
    void draw() override {
        fl_color(FL_BLACK);
        fl_rectf(x(), y(), w(), h());
        fl_color(FL_WHITE);
        orvane::draw_rounded_rectf(x(), y(), w(), h(), r_);
    }

private:
    int r_;
};

TEST(ToolkitLook, RoundedRectangleMatchesItsMask) {
    Fl_Double_Window window(60, 40);
    new Rounded(60, 40, 8);
    window.end();
    Shot shot(window, "toolkit_rounded_rect");
    auto mask = orvane::rounded_mask(60, 40, 8);
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const unsigned char* m = mask->array + (y * 60 + x) * 3;
            const unsigned want = m[0] ? 0xFFFFFF : 0;
            if (shot.rgb(x, y) != want) ++differing;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(shot.rgb(0, 0), 0u);
    EXPECT_EQ(shot.rgb(30, 0), 0xFFFFFFu);
}

TEST(ToolkitLook, SvgIconDrawsOnAButtonAtTheButtonSize) {
    auto icon = orvane::SvgImage::from_text(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="32" height="32">)"
        R"(<rect width="1024" height="1024" fill="#00ff00"/></svg>)");
    ASSERT_TRUE(icon) << icon.error().message;
    Fl_Double_Window window(100, 60);
    window.color(FL_WHITE);
    auto* button = new Fl_Button(10, 10, 80, 40);
    button->box(FL_NO_BOX);
    button->clear_visible_focus();
    (*icon)->resize(button->w(), button->h());
    button->image(icon->get());
    window.end();
    Shot shot(window, "toolkit_svg_button");
    EXPECT_EQ(shot.rgb(10, 10), 0x00FF00u);
    EXPECT_EQ(shot.rgb(89, 49), 0x00FF00u);
    EXPECT_EQ(shot.rgb(5, 5), 0xFFFFFFu);
    EXPECT_EQ(shot.rgb(95, 55), 0xFFFFFFu);
}

}  // namespace
