// gtest first: the X headers behind fl_draw.H define macros that clash with its names.
#include <gtest/gtest.h>

#include "platform/fonts.hpp"
#include "platform/scheme.hpp"
#include "platform/tabs.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What a window shows, as RGB bytes.
std::vector<unsigned char> capture(Fl_Window& window) {
    window.redraw();
    testkit::pump_for(60ms);
    testkit::draw_now(window);
    window.make_current();
    std::unique_ptr<unsigned char[]> pixels(fl_read_image(nullptr, 0, 0, window.w(), window.h()));
    return {pixels.get(), pixels.get() + window.w() * window.h() * 3};
}

unsigned rgb_at(const std::vector<unsigned char>& shot, int width, int x, int y) {
    const unsigned char* p = shot.data() + (static_cast<size_t>(y) * width + x) * 3;
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
}

int brightness(unsigned rgb) { return int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF); }

class TabsTest : public testing::Test {
protected:
    void SetUp() override {
        orvane::setup_fonts();
        window = std::make_unique<Fl_Double_Window>(600, 300);
        tabs = new orvane::Tabs(10, 10, 580, 280);
        for (const char* label : {"北大侠客行", "书剑"}) {
            auto* page = new Fl_Group(10, 35, 580, 255);
            page->copy_label(label);
            page->end();
            pages.push_back(page);
        }
        tabs->end();
        pages[1]->when(orvane::WHEN_CLOSED);
        pages[1]->callback([](Fl_Widget*, void* count) { ++*static_cast<int*>(count); }, &closed);
        window->end();
        window->show();
        testkit::pump_for(80ms);
    }
    // Aims the pointer at a point of the window: a marker under everything else.
    Fl_Box& marker_at(int x, int y) {
        auto* marker = new Fl_Box(x - 1, y - 1, 3, 3);
        window->insert(*marker, 0);
        return *marker;
    }
    std::unique_ptr<Fl_Double_Window> window;
    orvane::Tabs* tabs = nullptr;
    std::vector<Fl_Group*> pages;
    int closed = 0;
};

TEST_F(TabsTest, OnlyClosablePagesHaveACloseButtonAndItCallsThePage) {
    EXPECT_EQ(tabs->header_height(), 25);
    EXPECT_EQ(tabs->close_button(0).w, 0);
    const auto close = tabs->close_button(1);
    ASSERT_GT(close.w, 0);
    const auto header = tabs->tab_header(1);
    EXPECT_EQ(header.x, tabs->tab_header(0).x + tabs->tab_header(0).w);

    testkit::click(marker_at(close.x + close.w / 2, close.y + close.h / 2));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(tabs->value(), pages[0]);  // closing does not select

    // A press that leaves the close button before the release does not close.
    testkit::drag(marker_at(close.x + close.w / 2, close.y + close.h / 2), 0, 100);
    EXPECT_EQ(closed, 1);

    const auto first = tabs->tab_header(0);
    testkit::click(marker_at(header.x + header.w - 5, header.y + header.h / 2));
    EXPECT_EQ(tabs->value(), pages[1]);
    testkit::click(marker_at(first.x + first.w / 2, first.y + first.h / 2));
    EXPECT_EQ(tabs->value(), pages[0]);
    EXPECT_EQ(closed, 1);
}

TEST_F(TabsTest, TabsThatDoNotFitShareTheStripWidth) {
    const int wide = tabs->tab_header(0).w;
    tabs->begin();
    for (int i = 0; i < 12; ++i) {
        auto* page = new Fl_Group(10, 35, 580, 255, "一个很长的页签标题");
        page->end();
    }
    tabs->end();
    Fl_Group::current(nullptr);  // end() leaves the fixture's window open for building
    int total = 0;
    for (int i = 0; i < tabs->children(); ++i) {
        EXPECT_GT(tabs->tab_header(i).w, 0);
        total += tabs->tab_header(i).w;
    }
    EXPECT_EQ(total, tabs->w());
    EXPECT_LT(tabs->tab_header(0).w, wide);
    EXPECT_EQ(tabs->tab_header(tabs->children() - 1).x + tabs->tab_header(tabs->children() - 1).w,
              tabs->x() + tabs->w());
}

TEST_F(TabsTest, WrappedLabelsOfNarrowedTabsTakeTwoLines) {
    // Ink rows of the first tab's label area: wrapped words stand on two lines, apart.
    auto label_rows = [&] {
        const auto shot = capture(*window);
        const auto tab = tabs->tab_header(0);
        std::vector<int> rows;
        for (int y = tab.y + 2; y < tab.y + tab.h - 2; ++y) {
            bool ink = false;
            for (int x = tab.x + 7; x < tab.x + tab.w - 7 && !ink; ++x) ink = brightness(rgb_at(shot, 600, x, y)) < 200;
            if (ink) rows.push_back(y);
        }
        return rows;
    };
    pages[0]->label("ab cd");
    pages[0]->labelsize(9);
    tabs->begin();
    for (int i = 0; i < 5; ++i) (new Fl_Group(10, 35, 580, 255, "一个很长的页签标题"))->end();
    tabs->end();
    Fl_Group::current(nullptr);  // end() leaves the fixture's window open for building
    tabs->value(pages[1]);
    ASSERT_LT(tabs->tab_header(0).w, 40);
    const auto single = label_rows();
    tabs->tab_align(FL_ALIGN_WRAP);
    const auto wrapped = label_rows();
    ASSERT_FALSE(single.empty());
    ASSERT_FALSE(wrapped.empty());
    EXPECT_GT(wrapped.back() - wrapped.front(), single.back() - single.front() + 4);
}

TEST(TabsEmpty, ShowsItsOwnLabel) {
    orvane::setup_fonts();
    Fl_Double_Window window(400, 200);
    window.color(FL_WHITE);
    orvane::Tabs tabs(0, 0, 400, 200, "Orvane");
    tabs.color(FL_WHITE);
    tabs.labelsize(28);
    tabs.labelcolor(FL_BLUE);
    tabs.align(FL_ALIGN_CENTER);
    tabs.end();
    window.end();
    window.show();
    const auto shot = capture(window);
    int blue = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const unsigned c = rgb_at(shot, 400, x, y);
            if ((c & 0xFF) > 150 && ((c >> 16) & 0xFF) < 100) ++blue;
        }
    EXPECT_GT(blue, 50);
}

TEST(Scheme, OxyRoundsAndShadesBoxesAndAnotherSchemeUndoesIt) {
    Fl_Double_Window window(200, 100);
    window.color(FL_WHITE);
    auto* button = new Fl_Button(20, 20, 160, 60);
    button->box(FL_UP_BOX);
    button->color(FL_GRAY);
    window.end();
    window.show();
    orvane::set_scheme("base");
    const auto base = capture(window);

    orvane::set_scheme("oxy");
    const auto oxy = capture(window);
    EXPECT_EQ(rgb_at(oxy, 200, 20, 20), 0xFFFFFFu);  // the corner is cut away
    EXPECT_GT(brightness(rgb_at(oxy, 200, 100, 23)), brightness(rgb_at(oxy, 200, 100, 76)));  // lit from above
    EXPECT_NE(oxy, base);

    button->box(FL_DOWN_BOX);
    const auto sunken = capture(window);
    EXPECT_LT(brightness(rgb_at(sunken, 200, 100, 23)), brightness(rgb_at(sunken, 200, 100, 76)));
    button->box(FL_UP_BOX);

    orvane::set_scheme("base");
    EXPECT_EQ(capture(window), base);
}

}  // namespace
