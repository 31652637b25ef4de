#include <gtest/gtest.h>

#include "support/geometry.hpp"
#include "widgets/color_picker.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

TEST(FontListLine, StyleCharacterBecomesWords) {
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {" Arial", "@F7@.Arial"},
        {"BArial", "@F7@.Arial 粗体"},
        {"IArial", "@F7@.Arial 斜体"},
        {"PArial", "@F7@.Arial 粗斜体"},
        {"-misc-fixed", "-misc-fixed"},
    };
    for (const Case& c : cases) EXPECT_EQ(font_list_line(c.name, 7), c.line) << c.name;
}

TEST(FontList, ListsEveryToolkitFontWithItsNameAsData) {
    setup_fonts();
    Fl_Double_Window window(300, 400);
    FontList list = font_list_new(10, 20, 200, 300, "主面板");
    window.end();
    EXPECT_EQ(misplaced({{"group", list.group, {10, 20, 200, 300}},
                         {"browser", list.browser, {10, 42, 200, 278}},
                         {"search", list.search.input, {10, 20, 200, 22}}}),
              std::vector<std::string>{});
    EXPECT_STREQ(list.browser->label(), "主面板");
    EXPECT_EQ(list.browser->when(), FL_WHEN_CHANGED);
    EXPECT_EQ(list.search.input->when(), FL_WHEN_CHANGED);
    EXPECT_STREQ(list.search.input->value(), "搜索字体...");
    EXPECT_EQ(list.group->resizable(), list.browser);

    const int count = Fl::set_fonts(nullptr);
    ASSERT_EQ(list.browser->size(), count);
    ASSERT_GT(count, 16);
    for (int i = 0; i < count; ++i)
        ASSERT_STREQ(static_cast<const char*>(list.browser->data(i + 1)), Fl::get_font(i)) << i;
    // FL_HELVETICA_BOLD (1) is a bold face: its line is drawn in font 1, or in the first entry
    // of the table that shares its name.
    const std::string bold = list.browser->text(2);
    EXPECT_EQ(bold.substr(bold.size() - std::strlen(" 粗体")), " 粗体");
}

TEST(FontSearch, SelectsTheNextMatchingLineFromTheSelectedOne) {
    struct Case {
        int selected;
        const char* text;
        int want;
    };
    const Case cases[] = {
        {0, "", 1},        // nothing selected: the first line
        {3, "", 3},        // the selected line matches itself
        {0, "末尾", 5},    // only the last line
        {4, "乙", 4},
        {3, "甲", 1},      // wraps round to the top
        {2, "没有", 2},    // no match leaves the selection
        {0, "没有", 0},
        {2, "@F", 2},      // format codes count as text
    };
    Fl_Double_Window window(200, 200);
    Fl_Hold_Browser browser(0, 0, 200, 200);
    Fl_Input search(0, 0, 10, 10);
    window.end();
    for (const char* line : {"@F1@.甲", "@F2@.丙", "@F3@.丙", "@F4@.乙", "@F5@.末尾"}) browser.add(line);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + " " + c.text);
        browser.deselect();
        if (c.selected) browser.select(c.selected);
        search.value(c.text);
        font_search_changed(search, browser);
        EXPECT_EQ(browser.value(), c.want);
    }
}

TEST(ColorByte, ScalesLimitsAndDropsTheFraction) {
    EXPECT_EQ(color_byte(-0.2), 0);
    EXPECT_EQ(color_byte(0.0), 0);
    EXPECT_EQ(color_byte(0.5), 127);
    EXPECT_EQ(color_byte(1.0), 255);
    EXPECT_EQ(color_byte(1.5), 255);
}

class PaletteRowTest : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        window = std::make_unique<Fl_Double_Window>(100, 100, 400, 340);
        window->border(0);
        row = palette_row_new(0, 0, 400, 340);
        window->end();
        window->show();
        testkit::pump_for(100ms);
    }
    void TearDown() override { set_color_picked_sink({}); }
    std::unique_ptr<Fl_Double_Window> window;
    PaletteRow row;
};

TEST_F(PaletteRowTest, ChooserAboveAThirtyPixelGrip) {
    EXPECT_EQ(misplaced({{"column", row.column, {0, 0, 400, 340}},
                         {"chooser", row.chooser, {0, 0, 400, 310}},
                         {"grip", row.grip, {0, 310, 400, 30}}}),
              std::vector<std::string>{});
    EXPECT_STREQ(row.grip->label(), "调色板");
    EXPECT_EQ(row.chooser->align(), FL_ALIGN_TOP);
    EXPECT_EQ(row.column->child(0), row.chooser);
    EXPECT_EQ(row.column->child(1), row.grip);
}

TEST_F(PaletteRowTest, PickedColoursGoToTheSinkOnceThereIsOne) {
    std::vector<std::array<int, 3>> picked;
    row.chooser->rgb(1.0, 0.5, 0.25);
    row.chooser->do_callback();  // no sink yet: dropped
    set_color_picked_sink([&](std::uint8_t r, std::uint8_t g, std::uint8_t b) { picked.push_back({r, g, b}); });
    row.chooser->do_callback();
    EXPECT_EQ(picked, (std::vector<std::array<int, 3>>{{255, 127, 63}}));
}

TEST_F(PaletteRowTest, DraggingTheGripMovesTheWindow) {
    const int x0 = window->x(), y0 = window->y();
    testkit::drag(*row.grip, 40, 25);
    EXPECT_EQ(window->x(), x0 + 40);
    EXPECT_EQ(window->y(), y0 + 25);
}

TEST(FontChooserWindow, IsAnEmptyTitledWindow) {
    std::unique_ptr<Fl_Double_Window> window(font_chooser_window_new());
    EXPECT_EQ(rect_of(window.get()), (Rect{0, 0, 300, 600}));
    EXPECT_STREQ(window->label(), "Orvane脚本编辑器-字体选择器");
    EXPECT_EQ(window->children(), 0);
    EXPECT_EQ(Fl_Group::current(), nullptr);
}

}  // namespace
}  // namespace orvane::test
