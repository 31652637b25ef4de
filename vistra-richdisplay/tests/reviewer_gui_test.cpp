// gtest first: the X headers behind fl_draw.H define macros that clash with its names.
#include <gtest/gtest.h>

#include "vistra_richdisplay/image_patch.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include "platform/flex.hpp"
#include "platform/fonts.hpp"
#include "support/pointer.hpp"
#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vistra;
using namespace std::chrono_literals;

namespace {

unsigned rgb_at(Fl_Window& window, int x, int y) {
    window.make_current();
    std::unique_ptr<unsigned char[]> p(fl_read_image(nullptr, x, y, 1, 1));
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
}

int count_colour(Fl_Window& window, int x, int y, int w, int h, unsigned colour) {
    window.make_current();
    std::unique_ptr<unsigned char[]> p(fl_read_image(nullptr, x, y, w, h));
    int n = 0;
    for (int i = 0; i < w * h; ++i)
        n += ((unsigned(p[i * 3]) << 16) | (unsigned(p[i * 3 + 1]) << 8) | p[i * 3 + 2]) == colour;
    return n;
}

std::vector<unsigned char> pixels(Fl_Window& window, int x, int y, int w, int h) {
    window.make_current();
    std::unique_ptr<unsigned char[]> p(fl_read_image(nullptr, x, y, w, h));
    return {p.get(), p.get() + std::size_t(w) * h * 3};
}

struct ViewWindow {
    Fl_Double_Window window;
    RichText view;
    explicit ViewWindow(int h = 500) : window(600, h, "reviewer"), view(0, 0, 600, h) {
        orvane::setup_fonts();
        window.end();
        window.resizable(view.container());
        view.set_cache_size(100'000);
    }
    void lines(int n, const std::string& prefix = "line ") {
        for (int i = 0; i < n; ++i) view.append_item(new_text_item(prefix + std::to_string(i) + "\n"));
    }
    // Shown and drawn: the entries it shows have their pieces.
    void show() {
        window.show();
        testkit::pump_for(300ms);
        testkit::draw_now(window);
    }
    Fl_Scroll& scroll() { return *view.reviewer()->scroll(); }
    // The window y of an entry's top inside the reviewer: what its drawing uses. Entries out of
    // view keep only their box.
    int reviewer_y(std::size_t entry) {
        const EntrySpan& copy = view.reviewer()->entries();
        const Pos offset = scroll().yposition() + copy[0].bounds.top - 5;
        return static_cast<int>(scroll().y() + copy[entry].bounds.top - offset);
    }
};

using vistra::testing::pointer;

void wheel(RichText& view, int dy) {
    Fl::e_x = view.container()->x() + 100;
    Fl::e_y = view.container()->y() + 50;
    Fl::e_dx = 0;
    Fl::e_dy = dy;
    view.container()->handle(FL_MOUSEWHEEL);
}

}  // namespace

TEST(Reviewer, WheelOpensItSelectionFollowsTheDrawingAndScrollingToTheEndCloses) {
    ViewWindow w;
    w.lines(1000);
    w.show();
    const int full = w.view.container()->h();

    wheel(w.view, -1);
    wheel(w.view, -1);
    ASSERT_TRUE(testkit::pump_until([&] { return w.view.reviewer().has_value(); }));
    RichReviewer reviewer = *w.view.reviewer();
    EXPECT_EQ(reviewer.entries().size(), 1000u);
    EXPECT_TRUE(reviewer.is_at_end());
    EXPECT_EQ(w.view.frame()->h(), 200);
    EXPECT_EQ(w.scroll().h(), full - 200);
    EXPECT_EQ(w.view.container()->child(0), &w.scroll());
    wheel(w.view, -1);  // no second request while open
    testkit::pump_for(250ms);
    EXPECT_EQ(w.view.container()->children(), 2);

    // Appended later: only the live strip gets it.
    w.view.append_item(new_text_item("new\n"));
    EXPECT_EQ(reviewer.entries().size(), 1000u);

    // A double click selects the line drawn under the pointer.
    w.scroll().scroll_to(0, 4000);
    testkit::pump_for(100ms);
    std::size_t target = 0;
    while (w.reviewer_y(target) < w.scroll().y() + 40) ++target;
    const int y = w.reviewer_y(target) + 5;
    pointer(&w.scroll(), FL_PUSH, 20, y);
    pointer(&w.scroll(), FL_RELEASE, 20, y, 1, 1);
    for (std::size_t i = target - 1; i <= target + 1; ++i)
        EXPECT_EQ(reviewer.entries()[i].pieces[0]->selection.has_value(), i == target) << i;

    // Dragging below the area scrolls 10 px a step.
    pointer(&w.scroll(), FL_PUSH, 20, y);
    pointer(&w.scroll(), FL_DRAG, 20, w.scroll().y() + w.scroll().h() + 20);
    EXPECT_EQ(w.scroll().yposition(), 4010);
    pointer(&w.scroll(), FL_DRAG, 20, w.scroll().y() - 20);
    EXPECT_EQ(w.scroll().yposition(), 4000);
    pointer(&w.scroll(), FL_RELEASE, 20, w.scroll().y() + 10);
    EXPECT_TRUE(reviewer.entries()[target - 1].pieces[0]->selection.has_value());
    testkit::screenshot(w.window, "reviewer_selection");

    // Wheel down away from the end only scrolls; at the end it closes.
    wheel(w.view, 1);
    EXPECT_TRUE(w.view.reviewer().has_value());
    EXPECT_FALSE(w.view.auto_close_reviewer());
    reviewer.scroll_to_end();
    testkit::draw_now(w.window);  // the scrollbar follows at the next draw
    wheel(w.view, 1);
    EXPECT_FALSE(w.view.reviewer().has_value());
    testkit::pump_for(100ms);
    EXPECT_EQ(reviewer.scroll(), nullptr) << "its widgets were deleted";
    EXPECT_EQ(w.view.frame()->h(), full);
    EXPECT_EQ(w.view.container()->children(), 1);
}

TEST(Reviewer, SearchFocusesHitsNewestFirstAndDrawsThem) {
    ViewWindow w;
    DisplayItem picture = new_image_item(
        std::make_shared<RgbImage>(RgbImage{std::vector<std::uint8_t>(40 * 30 * 3, 0), 40, 30, 3}), 40, 30, 0, 0,
        "http://example.invalid/p.png");
    for (std::size_t i = 0; i < picture.image->pixels.size(); i += 3)
        const_cast<std::uint8_t&>(picture.image->pixels[i]) = 255;
    const std::int64_t picture_id = picture.id;
    w.view.append_item(picture);
    w.view.append_item(new_text_item("\n"));
    w.view.append_item(new_text_item("a needle here\n"));
    w.lines(40, "hay ");
    w.view.append_item(new_text_item("two needle and needle\n"));
    w.lines(5, "tail ");
    w.show();

    EXPECT_FALSE(w.view.search("Needle")) << "case-sensitive";
    ASSERT_TRUE(w.view.reviewer());
    const RichReviewer reviewer = *w.view.reviewer();
    const std::size_t older = 2, newer = 43;
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {newer, 0}, {newer, 1}, {older, 0}, {newer, 0}};
    for (const auto& position : expected) {
        EXPECT_TRUE(w.view.search("needle"));
        EXPECT_EQ(reviewer.hit_position(), position);
    }
    EXPECT_EQ(reviewer.search_hits(newer), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 10}, {15, 21}}));
    EXPECT_TRUE(w.view.search("needle", true));
    EXPECT_EQ(reviewer.hit_position(), (std::pair<std::size_t, std::size_t>{older, 0}));
    EXPECT_EQ(reviewer.search_hits(older), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 8}}));

    // The focused hit scrolled into view, marked in the hit colour; the picture shows at its
    // own size, then grey once its link expired.
    testkit::draw_now(w.window);
    const int hit_y = w.reviewer_y(older);
    const int hit_x = reviewer.entries()[older].pieces[0]->x;
    EXPECT_GT(count_colour(w.window, hit_x, hit_y, 200, 20, 0x0000FF), 30);
    testkit::screenshot(w.window, "reviewer_search_hit_and_picture");
    const int px = reviewer.entries()[0].pieces[0]->x + 10, py = w.reviewer_y(0) + 10;
    EXPECT_EQ(rgb_at(w.window, px, py), 0xFF0000u);
    ItemPatch expire{.id = picture_id};
    expire.expired = true;
    w.view.patch_item_by_id(expire);
    testkit::draw_now(w.window);
    EXPECT_EQ(rgb_at(w.window, px, py), 0x4C4C4Cu);
    EXPECT_TRUE(w.view.entries()[0].expired) << "the live entry is patched too";

    EXPECT_FALSE(w.view.search(""));
    EXPECT_TRUE(reviewer.search_hits(newer).empty());
    EXPECT_FALSE(reviewer.keyword());
}

// A long session keeps pieces only near what is shown; the lines far back still draw and are
// found once the reviewer scrolls to them.
TEST(Reviewer, LinesFarBackDrawAndAreFoundThoughTheLiveViewDroppedTheirLayout) {
    ViewWindow w;
    w.view.append_item(new_text_item("the oldest needle\n"));
    w.lines(3000);
    w.show();
    EXPECT_TRUE(w.view.entries()[0].pieces.empty()) << "far above the live view";
    EXPECT_FALSE(w.view.entries().back().pieces.empty());

    ASSERT_TRUE(w.view.search("needle"));
    const RichReviewer reviewer = *w.view.reviewer();
    testkit::draw_now(w.window);
    const DisplayEntry& oldest = reviewer.entries()[0];
    ASSERT_EQ(oldest.pieces.size(), 1u);
    EXPECT_EQ(oldest.pieces[0]->text, "the oldest needle\n");
    const int y = w.reviewer_y(0);
    EXPECT_GT(count_colour(w.window, oldest.pieces[0]->x, y, 200, 20, 0x0000FF), 30) << "the hit is marked";
    EXPECT_GT(count_colour(w.window, oldest.pieces[0]->x, y, 80, 20, 0xFFFFFF), 10) << "its text is drawn";
    EXPECT_TRUE(reviewer.entries()[2000].pieces.empty()) << "pages away from what is shown";
    testkit::screenshot(w.window, "reviewer_oldest_line");

    reviewer.scroll()->scroll_to(0, reviewer.scroll()->yposition() + 20 * 23);
    testkit::draw_now(w.window);
    EXPECT_EQ(oldest.pieces.size(), 1u) << "a few lines down it is still laid out";
}

// The reviewer shows the view's entries as they were when it opened: the cache bound drops the
// oldest from both, and what it shows stays where it was; later lines stay out.
TEST(Reviewer, KeepsItsPlaceWhileTheViewDropsItsOldestEntries) {
    ViewWindow w;
    w.view.set_cache_size(300);
    w.lines(300);
    w.show();
    ASSERT_TRUE(*w.view.open_reviewer());
    const RichReviewer reviewer = *w.view.reviewer();
    w.scroll().scroll_to(0, 3000);
    testkit::draw_now(w.window);
    std::size_t target = 0;
    while (w.reviewer_y(target) < w.scroll().y() + 40) ++target;
    const std::string text = reviewer.entries()[target].text;
    const int y = w.reviewer_y(target);
    // The reviewer's text area, without its scrollbar.
    const auto shown = [&] { return pixels(w.window, 0, w.scroll().y(), w.scroll().w() - 12, w.scroll().h() - 20); };
    const std::vector<unsigned char> before = shown();
    EXPECT_GT(std::count_if(before.begin(), before.end(), [](unsigned char c) { return c > 128; }), 100);

    w.lines(50, "more ");
    testkit::pump_for(100ms);
    ASSERT_EQ(reviewer.entries().size(), 250u);
    EXPECT_EQ(reviewer.entries().back().text, "line 299\n") << "later lines stay out";
    ASSERT_EQ(reviewer.entries()[target - 50].text, text);
    EXPECT_EQ(w.reviewer_y(target - 50), y);
    testkit::screenshot(w.window, "reviewer_after_drops");
    EXPECT_TRUE(shown() == before) << "the same lines show in the same place";

    w.lines(300, "all new ");
    testkit::pump_for(100ms);
    EXPECT_TRUE(reviewer.entries().empty()) << "everything it showed is gone";
    EXPECT_TRUE(w.view.auto_close_reviewer());
}

// Hits of entries the view dropped are gone; those appended since the reviewer opened are not its.
TEST(Reviewer, SearchHitsStayRightAfterEntriesDrop) {
    ViewWindow w;
    w.view.set_cache_size(100);
    w.view.append_item(new_text_item("needle a\n"));
    w.lines(49, "hay ");
    w.view.append_item(new_text_item("two needle needle\n"));
    w.lines(49, "hay ");
    w.show();
    ASSERT_TRUE(w.view.search("needle"));
    RichReviewer reviewer = *w.view.reviewer();
    EXPECT_EQ(reviewer.hit_position(), (std::pair<std::size_t, std::size_t>{50, 0}));

    w.lines(10, "more ");
    w.view.append_item(new_text_item("needle c\n"));
    w.lines(9, "more ");
    ASSERT_EQ(reviewer.entries().size(), 80u);
    EXPECT_EQ(reviewer.hit_position(), (std::pair<std::size_t, std::size_t>{30, 0}));
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {{30, 1}, {30, 0}, {30, 1}};
    for (const auto& position : expected) {
        EXPECT_TRUE(w.view.search("needle"));
        EXPECT_EQ(reviewer.hit_position(), position);
    }
    EXPECT_EQ(reviewer.search_hits(30), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 10}, {11, 17}}));
    testkit::draw_now(w.window);
    const int hit_y = w.reviewer_y(30);
    EXPECT_GT(count_colour(w.window, reviewer.entries()[30].pieces[0]->x, hit_y, 300, 20, 0x0000FF), 30);

    w.lines(40, "more ");
    EXPECT_FALSE(w.view.search("needle")) << "its last hit was dropped";
    EXPECT_FALSE(reviewer.hit_position());
    w.view.search(std::nullopt);
    reviewer.scroll_to_end();
    testkit::pump_for(100ms);
    EXPECT_TRUE(w.view.auto_close_reviewer());
}

// A screen takes the flowing text out of the view's store and gives it back when it ends: the
// reviewer open meanwhile goes on showing the same lines.
TEST(Reviewer, KeepsItsLinesWhileAScreenComesAndGoes) {
    ViewWindow w;
    w.lines(100);
    w.show();
    ASSERT_TRUE(*w.view.open_reviewer());
    RichReviewer reviewer = *w.view.reviewer();
    const auto texts = [&reviewer] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < reviewer.entries().size(); ++i) out.push_back(reviewer.entries()[i].text);
        return out;
    };
    const std::vector<std::string> shown = texts();
    ASSERT_EQ(shown.size(), 100u);
    w.view.set_panel_flow(false);
    w.view.append_item(new_text_item("on the screen\n"));
    EXPECT_EQ(texts(), shown);
    w.view.set_panel_flow(true);
    w.lines(3, "after ");
    EXPECT_EQ(texts(), shown);
    testkit::draw_now(w.window);
    EXPECT_GT(count_colour(w.window, 5, w.scroll().y() + 5, 200, w.scroll().h() - 20, 0xFFFFFF), 100);
    reviewer.scroll_to_end();
    testkit::pump_for(100ms);
    EXPECT_TRUE(w.view.auto_close_reviewer());
}

// A screen as servers clear one at login: the cursor home, then an erase below it.
void clear_screen(RichText& view) {
    std::vector<DisplayPacket> packets;
    packets.push_back(packet::CursorPosition{1, 1});
    packets.push_back(packet::EraseDisplay{0});
    view.apply_packets(std::move(packets));
}

void write(RichText& view, const std::string& text) {
    std::vector<DisplayPacket> packets;
    packets.push_back(data_packet(new_text_item(text)));
    view.apply_packets(std::move(packets));
}

std::vector<std::string> reviewed_texts(const RichReviewer& reviewer) {
    std::vector<std::string> out;
    for (const DisplayEntry& entry : reviewer.entries()) out.push_back(entry.text);
    return out;
}

// While a screen is up the reviewer holds what scrolled off it, then its rows: every line once,
// in order, a row below the one before it as on the screen.
TEST(Reviewer, OverAScreenHoldsTheTextBeforeItThenItsRows) {
    ViewWindow w;
    w.show();
    w.view.append_item(new_text_item("before\n"));
    clear_screen(w.view);
    write(w.view, "after 1\nafter 2\n");
    ASSERT_NE(w.view.panel(), nullptr);
    ASSERT_TRUE(*w.view.open_reviewer());
    RichReviewer reviewer = *w.view.reviewer();
    EXPECT_EQ(reviewed_texts(reviewer), (std::vector<std::string>{"before\n", "after 1\n", "after 2\n"}));
    const std::int64_t row = w.view.panel()->line_height;
    for (std::size_t i = 1; i < reviewer.entries().size(); ++i)
        EXPECT_EQ(reviewer.entries()[i].bounds.top - reviewer.entries()[i - 1].bounds.top, row) << "entry " << i;
    testkit::draw_now(w.window);
    EXPECT_GT(count_colour(w.window, 5, w.reviewer_y(2), 80, row, 0xFFFFFF), 10) << "the newest row is drawn";
    testkit::screenshot(w.window, "reviewer_over_a_screen");
    reviewer.scroll_to_end();
    EXPECT_TRUE(w.view.auto_close_reviewer());
}

// 35 lines after a clear: the first ones scrolled off the screen, the rest still on it.
TEST(Reviewer, OverAScreenFindsItsRowsAndEndsWhereTheLiveViewDoes) {
    ViewWindow w;
    w.show();
    w.view.append_item(new_text_item("before\n"));
    clear_screen(w.view);
    std::vector<std::string> expected{"before\n"};
    std::string lines;
    for (int i = 1; i <= 35; ++i) {
        lines += "line " + std::to_string(i) + "\n";
        expected.push_back("line " + std::to_string(i) + "\n");
    }
    write(w.view, lines);
    ASSERT_NE(w.view.panel(), nullptr);
    ASSERT_LT(w.view.saved_entries().size(), 21u) << "lines still on the screen";

    wheel(w.view, -1);
    ASSERT_TRUE(testkit::pump_until([&] { return w.view.reviewer().has_value(); }));
    RichReviewer reviewer = *w.view.reviewer();
    EXPECT_EQ(reviewed_texts(reviewer), expected);
    testkit::draw_now(w.window);
    ASSERT_TRUE(reviewer.is_at_end());
    const int bottom = w.scroll().y() + w.scroll().h();
    const int newest = w.reviewer_y(expected.size() - 1);
    EXPECT_LE(newest + 23, bottom) << "the newest line ends the reviewer";
    EXPECT_GT(newest, bottom - 2 * 23);

    ASSERT_TRUE(w.view.search("line 20"));
    ASSERT_TRUE(reviewer.hit_position());
    const std::size_t hit = reviewer.hit_position()->first;
    EXPECT_EQ(reviewer.entries()[hit].text, "line 20\n");
    testkit::draw_now(w.window);
    EXPECT_GE(w.reviewer_y(hit), w.scroll().y());
    EXPECT_LT(w.reviewer_y(hit) + 23, bottom);
    EXPECT_GT(count_colour(w.window, 5, w.reviewer_y(hit), 200, 23, 0x0000FF), 30) << "the hit is marked";

    // Back at its end, one step down closes it; the live view ends on the same line.
    reviewer.scroll_to_end();
    testkit::draw_now(w.window);
    wheel(w.view, 1);
    EXPECT_FALSE(w.view.reviewer().has_value());
    EXPECT_EQ(w.view.entries().back().text, "line 35\n");
}

// A status row rewritten in place shows as it stood when the reviewer opened; rewriting it later
// changes the live view only.
TEST(Reviewer, OverAScreenShowsARewrittenRowAsItStands) {
    ViewWindow w;
    w.show();
    clear_screen(w.view);
    write(w.view, "HP: 100/100\nready\n");
    w.view.apply_packets([] {
        std::vector<DisplayPacket> packets;
        packets.push_back(packet::CursorPosition{1, 5});
        packets.push_back(data_packet(new_text_item("99 ")));
        return packets;
    }());
    ASSERT_TRUE(*w.view.open_reviewer());
    RichReviewer reviewer = *w.view.reviewer();
    const std::vector<std::string> shown{"HP: ", "99 ", "/100\n", "ready\n"};
    EXPECT_EQ(reviewed_texts(reviewer), shown);
    w.view.apply_packets([] {
        std::vector<DisplayPacket> packets;
        packets.push_back(packet::CursorPosition{1, 6});  // inside the field: its entry is cut
        packets.push_back(data_packet(new_text_item("7")));
        return packets;
    }());
    EXPECT_EQ(reviewed_texts(reviewer), shown);
    EXPECT_EQ(reviewer.entries()[1].pieces[0]->text, "99 ") << "its pieces are its own";
    EXPECT_EQ(w.view.panel()->lines.at(1)[1].text, "9");
    reviewer.scroll_to_end();
    EXPECT_TRUE(w.view.auto_close_reviewer());
}

TEST(Reviewer, OpensInTheViewThatAsks) {
    Fl_Double_Window window(600, 600);
    orvane::Flex column(0, 0, 600, 600);
    RichText first(0, 0, 600, 300), second(0, 300, 600, 300);
    column.end();
    window.end();
    first.append_item(new_text_item("first\n"));
    second.append_item(new_text_item("second needle\n"));
    window.show();
    testkit::pump_for(200ms);
    EXPECT_TRUE(second.search("needle"));
    EXPECT_FALSE(first.reviewer());
    ASSERT_TRUE(second.reviewer());
    EXPECT_EQ(second.frame()->h(), 200);

    EXPECT_EQ(*first.open_reviewer(), true);
    EXPECT_EQ(*first.open_reviewer(), false) << "already open";
    first.clear();
    EXPECT_FALSE(first.reviewer());
    EXPECT_TRUE(first.entries().empty());
    EXPECT_EQ(first.frame()->h(), 300);
    EXPECT_EQ(*first.open_reviewer(), false) << "nothing to review";
}

TEST(Reviewer, ALowViewStillOpensOne) {
    ViewWindow w(150);
    w.lines(30);
    w.show();
    ASSERT_TRUE(*w.view.open_reviewer());
    EXPECT_EQ(w.view.frame()->h(), 75);
    EXPECT_EQ(w.scroll().h(), 75);
    testkit::pump_for(100ms);
    EXPECT_TRUE(w.view.reviewer()->is_at_end());
    EXPECT_TRUE(w.view.auto_close_reviewer());
    EXPECT_EQ(w.view.frame()->h(), 150);
}

TEST(Reviewer, WidthChangeLaysTheCopyOutAgainAndKeepsItsPlace) {
    ViewWindow w;
    for (int i = 0; i < 300; ++i) w.view.append_item(new_text_item(std::string(50, 'x') + "\n"));
    w.show();
    ASSERT_TRUE(*w.view.open_reviewer());
    const RichReviewer reviewer = *w.view.reviewer();
    const int half = w.scroll().yposition() / 2;
    w.scroll().scroll_to(0, half);
    const double relative = double(half) / (reviewer.content_height(w.scroll().h()) - w.scroll().h());
    const Pos live_bottom = w.view.entries().back().bounds.bottom;
    w.window.size(300, 500);
    testkit::pump_for(200ms);
    EXPECT_GT(reviewer.entries().back().bounds.bottom, live_bottom) << "narrower lines wrap";
    EXPECT_EQ(w.view.entries().back().bounds.bottom, live_bottom) << "the live entries keep their layout";
    const double now = double(w.scroll().yposition()) / (reviewer.content_height(w.scroll().h()) - w.scroll().h());
    EXPECT_NEAR(now, relative, 0.01);
}

TEST(Reviewer, SharesItsViewsPicturesAndTheirBudget) {
    // One byte per pixel at the largest side: sixteen such pictures fill the budget.
    constexpr int side = max_picture_side;
    static_assert(std::uint64_t{16} * side * side == max_view_picture_pixels);
    const auto picture = [](std::uint8_t fill) {
        return RgbImage{std::vector<std::uint8_t>(std::size_t{side} * side, fill), side, side, 1};
    };
    ViewWindow w;
    const auto first = std::make_shared<RgbImage>(picture(1));
    w.view.append_item(new_image_item(first, side, side, 0, 0, std::nullopt));
    ASSERT_EQ(w.view.entries()[0].picture().pixels.storage(), &first->pixels) << "an item's picture is not copied";
    const auto arrive = [&](std::uint8_t fill) {
        const DisplayItem placeholder = new_image_item(nullptr, 0, 0, 0, 0, "http://example.invalid/p.png");
        w.view.append_item(placeholder);
        ItemPatch patch;
        patch.id = placeholder.id;
        w.view.patch_item_by_id(set_patch_image(std::move(patch), picture(fill), 0, 0));
    };
    for (std::uint8_t fill = 2; fill <= 10; ++fill) arrive(fill);
    w.show();

    ASSERT_TRUE(*w.view.open_reviewer());
    const RichReviewer reviewer = *w.view.reviewer();
    ASSERT_EQ(reviewer.entries().size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(&reviewer.entries()[i], &w.view.entries()[i]) << "shared: " << i;

    // Expiring with the reviewer open greys a picture once for both.
    ItemPatch expire;
    expire.id = w.view.entries()[1].id;
    expire.expired = true;
    w.view.patch_item_by_id(expire);
    const SharedPixels& grey = w.view.entries()[1].picture().grey_pixels;
    ASSERT_TRUE(grey && reviewer.entries()[1].expired);
    EXPECT_EQ(grey.holders(), 1);

    // Six more reach only the live strip: sixteen pictures, each counted once, fit.
    for (std::uint8_t fill = 11; fill <= 16; ++fill) arrive(fill);
    EXPECT_TRUE(reviewer.entries()[0].picture().pixels && w.view.entries()[0].picture().pixels);
    // The seventeenth drops the oldest wherever it is shown.
    arrive(17);
    EXPECT_FALSE(reviewer.entries()[0].picture().pixels || w.view.entries()[0].picture().pixels);
    EXPECT_EQ(first.use_count(), 1) << "its pixels are freed";
    EXPECT_TRUE(reviewer.entries()[1].picture().pixels && w.view.entries().back().picture().pixels);
    testkit::pump_for(100ms);
}
