#include "platform/flex.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using orvane::Flex;

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect&) const = default;
};

void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

Rect rect_of(const Fl_Widget& w) { return {w.x(), w.y(), w.w(), w.h()}; }

struct ChildSetup {
    int fixed = 0;
    bool hidden = false;
};

struct LayoutCase {
    const char* name;
    unsigned char type;
    Rect flex;
    Fl_Boxtype box;
    int margins[4];
    int gap;
    std::vector<ChildSetup> children;
    std::vector<Rect> expected;  // of the visible children, in child order
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class FlexLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(FlexLayout, PlacesChildren) {
    const LayoutCase& c = GetParam();
    Flex flex(c.flex.x, c.flex.y, c.flex.w, c.flex.h);
    flex.type(c.type);
    flex.box(c.box);
    flex.margin(c.margins[0], c.margins[1], c.margins[2], c.margins[3]);
    flex.gap(c.gap);
    std::vector<Fl_Box*> boxes;
    for (const ChildSetup& setup : c.children) {
        boxes.push_back(new Fl_Box(0, 0, 7, 7));
        if (setup.hidden) boxes.back()->hide();
    }
    flex.end();
    for (size_t i = 0; i < c.children.size(); ++i) flex.fixed(boxes[i], c.children[i].fixed);
    flex.layout();

    std::vector<Rect> got;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (!c.children[i].hidden) got.push_back(rect_of(*boxes[i]));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlexLayout,
    testing::Values(
        // Four font-settings columns in a 620-wide row with pad 10: remainder 2 to the first two.
        LayoutCase{"RemainderToFirstChildren", Flex::ROW, {10, 25, 620, 340}, FL_NO_BOX,
                   {0, 0, 0, 0}, 10, {{}, {}, {}, {}},
                   {{10, 25, 148, 340}, {168, 25, 148, 340}, {326, 25, 147, 340},
                    {483, 25, 147, 340}}},
        LayoutCase{"FixedChildrenInColumn", Flex::COLUMN, {168, 25, 148, 340}, FL_NO_BOX,
                   {0, 0, 0, 0}, 0, {{}, {25}, {25}, {30}},
                   {{168, 25, 148, 260}, {168, 285, 148, 25}, {168, 310, 148, 25},
                    {168, 335, 148, 30}}},
        // The main window's body row: a hidden side column takes neither space nor pad.
        LayoutCase{"HiddenChildTakesNoSpaceOrGap", Flex::ROW, {0, 19, 1200, 686}, FL_NO_BOX,
                   {5, 5, 5, 5}, 1, {{}, {300, true}}, {{5, 24, 1190, 676}}},
        LayoutCase{"ShownSideColumn", Flex::ROW, {0, 19, 1200, 686}, FL_NO_BOX,
                   {5, 5, 5, 5}, 1, {{}, {300}}, {{5, 24, 889, 676}, {895, 24, 300, 676}}},
        LayoutCase{"TabInputRow", Flex::ROW, {0, 610, 1190, 40}, FL_NO_BOX, {0, 0, 0, 0}, 1,
                   {{5}, {}, {60}, {50}, {50}, {50}, {50}},
                   {{0, 610, 5, 40}, {6, 610, 919, 40}, {926, 610, 60, 40},
                    {987, 610, 50, 40}, {1038, 610, 50, 40}, {1089, 610, 50, 40},
                    {1140, 610, 50, 40}}},
        // Margins sit inside the frame of the box (FL_DOWN_BOX: 2 pixels on each side).
        LayoutCase{"MarginsInsideFrame", Flex::COLUMN, {0, 0, 100, 100}, FL_DOWN_BOX,
                   {1, 2, 3, 4}, 0, {{}}, {{3, 4, 92, 90}}},
        // Free space -21 over two sharing children: floor share -11, one pixel back to the first.
        LayoutCase{"NegativeFreeSpace", Flex::ROW, {0, 0, 10, 20}, FL_NO_BOX, {0, 0, 0, 0}, 5,
                   {{}, {21}, {}}, {{0, 0, -10, 20}, {-5, 0, 21, 20}, {21, 0, -11, 20}}},
        // A size of 0 or less unfixes: the child shares again.
        LayoutCase{"NonPositiveSizeUnfixes", Flex::COLUMN, {0, 0, 50, 100}, FL_NO_BOX,
                   {0, 0, 0, 0}, 0, {{-3}, {0}}, {{0, 0, 50, 50}, {0, 50, 50, 50}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(Flex, RefixingReplacesTheSizeAndUnfixingShares) {
    Flex flex(0, 0, 100, 10);
    flex.type(Flex::ROW);
    auto* a = new Fl_Box(0, 0, 1, 1);
    auto* b = new Fl_Box(0, 0, 1, 1);
    flex.end();
    flex.fixed(a, 30);
    flex.fixed(a, 40);
    flex.layout();
    EXPECT_TRUE(flex.fixed(a));
    EXPECT_EQ(rect_of(*a), (Rect{0, 0, 40, 10}));
    EXPECT_EQ(rect_of(*b), (Rect{40, 0, 60, 10}));
    flex.fixed(*a, 0);
    flex.layout();
    EXPECT_FALSE(flex.fixed(a));
    EXPECT_EQ(rect_of(*a), (Rect{0, 0, 50, 10}));
}

TEST(Flex, IgnoresWidgetsThatAreNotChildren) {
    Flex flex(0, 0, 100, 10);
    flex.end();
    Fl_Box stranger(0, 0, 5, 5);
    flex.fixed(&stranger, 20);
    EXPECT_FALSE(flex.fixed(&stranger));
}

TEST(Flex, RemovedChildLosesItsFixedSize) {
    Flex flex(0, 0, 10, 100);
    auto* a = new Fl_Box(0, 0, 1, 1);
    auto* b = new Fl_Box(0, 0, 1, 1);
    flex.end();
    flex.fixed(a, 30);
    flex.remove(a);
    flex.layout();
    EXPECT_FALSE(flex.fixed(a));
    EXPECT_EQ(rect_of(*b), (Rect{0, 0, 10, 100}));
    delete a;
}

TEST(Flex, EndAndResizeLayOutNestedFlexes) {
    Flex outer(0, 0, 200, 100);  // column
    auto* top = new Fl_Box(0, 0, 1, 1);
    auto* row = new Flex(0, 0, 1, 1);
    row->type(Flex::ROW);
    row->gap(2);
    auto* left = new Fl_Box(0, 0, 1, 1);
    auto* right = new Fl_Box(0, 0, 1, 1);
    row->end();
    row->fixed(right, 50);
    outer.end();
    outer.fixed(top, 20);
    outer.layout();
    EXPECT_EQ(rect_of(*row), (Rect{0, 20, 200, 80}));
    EXPECT_EQ(rect_of(*left), (Rect{0, 20, 148, 80}));
    EXPECT_EQ(rect_of(*right), (Rect{150, 20, 50, 80}));

    outer.resize(10, 10, 300, 50);
    EXPECT_EQ(rect_of(*top), (Rect{10, 10, 300, 20}));
    EXPECT_EQ(rect_of(*left), (Rect{10, 30, 248, 30}));
    EXPECT_EQ(rect_of(*right), (Rect{260, 30, 50, 30}));
}

TEST(Flex, MarginShorthandSetsAllSidesAndOptionalGap) {
    Flex flex(0, 0, 10, 10);
    flex.end();
    flex.gap(4);
    flex.margin(3);
    EXPECT_EQ(flex.gap(), 4);
    flex.margin(2, 6);
    EXPECT_EQ(flex.margin_left(), 2);
    EXPECT_EQ(flex.margin_top(), 2);
    EXPECT_EQ(flex.margin_right(), 2);
    EXPECT_EQ(flex.margin_bottom(), 2);
    EXPECT_EQ(flex.gap(), 6);
}

}  // namespace
