// Mouse selection of the live view, driven through its frame with fixed text widths: 10 px per
// character, lines 23 px apart from y 5.
#include "vistra_richdisplay/rich_text.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vistra;

namespace {

struct View {
    RichText view{0, 0, 210, 300, nullptr, std::make_unique<FixedMeasurer>(10, 20, 18)};

    // The items alternate in colour, so that each stays an entry of its own.
    explicit View(const std::vector<std::string>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            DisplayItem item = new_text_item(items[i]);
            item.fg_color = i % 2 ? 0x11223300 : 0x44556600;
            item.custom_color = true;
            view.append_item(std::move(item));
        }
    }
    void event(int type, int x, int y, int clicks = 0) {
        Fl::e_x = x;
        Fl::e_y = y;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_clicks = clicks;
        view.frame()->handle(type);
    }
    void drag(int x0, int y0, int x1, int y1) {
        event(FL_PUSH, x0, y0);
        event(FL_DRAG, x1, y1);
    }
    // The selection of every piece, entry by entry.
    std::vector<std::vector<std::optional<CharRange>>> selections() const {
        std::vector<std::vector<std::optional<CharRange>>> out;
        for (const DisplayEntry& e : view.entries()) {
            out.emplace_back();
            for (const SharedPiece& p : e.pieces) out.back().push_back(p->selection);
        }
        return out;
    }
};

using Sel = std::optional<CharRange>;
constexpr std::nullopt_t none = std::nullopt;

// Character k of line n spans x 5 + 10k .. 15 + 10k, y 5 + 23n .. 28 + 23n.
int cx(int k) { return 5 + 10 * k + 2; }
int cy(int line) { return 5 + 23 * line + 10; }

TEST(Selection, DragSelectsBetweenPressAndPointer) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        int x0, y0, x1, y1;
        std::vector<std::vector<Sel>> want;
    };
    const std::vector<Case> cases = {
        {"within one piece", {"abcdefgh\n"}, cx(1), cy(0), cx(4), cy(0),
         {{CharRange{1, 5}}}},
        {"leftwards within one piece", {"abcdefgh\n"}, cx(5), cy(0), cx(2), cy(0),
         {{CharRange{2, 6}}}},
        {"downwards across entries", {"first line\n", "second\n"}, cx(6), cy(0), cx(2), cy(1),
         {{CharRange{6, 11}}, {CharRange{0, 3}}}},
        {"upwards across entries", {"first line\n", "second\n"}, cx(2), cy(1), cx(6), cy(0),
         {{CharRange{6, 11}}, {CharRange{0, 3}}}},
        {"past the end of the last line", {"one\n", "two"}, cx(1), cy(0), 200, cy(1) + 40,
         {{CharRange{1, 4}}, {CharRange{0, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v(c.items);
        v.drag(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(v.selections(), c.want);
    }
}

TEST(Selection, PressClearsTheLastSelection) {
    View v({"abcdefgh\n"});
    v.drag(cx(1), cy(0), cx(4), cy(0));
    v.event(FL_PUSH, cx(2), cy(0));
    EXPECT_EQ(v.selections(), (std::vector<std::vector<Sel>>{{none}}));
}

TEST(Selection, DoubleClickSelectsTheWholeLogicalLine) {
    // "head " and a wrapped entry form one line; "next\n" is the following one. Width 200 wraps
    // after 19 characters.
    View v({"top\n", "head ", "abcdefghijklmnopqrstuvwxyz\n", "next\n"});
    v.event(FL_PUSH, cx(2), cy(2));
    v.event(FL_RELEASE, cx(2), cy(2), 1);
    const auto sel = v.selections();
    EXPECT_EQ(sel[0], (std::vector<Sel>{none}));
    EXPECT_EQ(sel[1], (std::vector<Sel>{CharRange{0, 5}}));
    ASSERT_EQ(sel[2].size(), 2u);
    EXPECT_EQ(sel[2][0], (CharRange{0, 14}));
    EXPECT_EQ(sel[2][1], (CharRange{0, 13}));
    EXPECT_EQ(sel[3], (std::vector<Sel>{none}));
}

TEST(Selection, EmptyViewAndImagesSelectNothing) {
    View empty({});
    empty.drag(50, 200, 50, 10);
    EXPECT_TRUE(empty.selections().empty());

    View with_image({"a\n"});
    DisplayItem image = new_image_item(nullptr, 0, 0, 30, 30, {});
    with_image.view.append_item(image);
    // A press on the picture finds no text: the press stays at the first character of entry 0.
    with_image.drag(10, cy(1) + 5, cx(0), cy(0));
    EXPECT_EQ(with_image.selections()[0], (std::vector<Sel>{CharRange{0, 1}}));
    EXPECT_EQ(with_image.selections()[1], (std::vector<Sel>{none}));
}

}  // namespace
