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
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using namespace vistra;
using namespace std::chrono_literals;

namespace {

class Shot {
public:
    Shot(Fl_Window& window, const std::string& name) : Shot((testkit::screenshot(window, name), window)) {}
    // What the window shows right now.
    explicit Shot(Fl_Window& window) : w_(window.w()) {
        window.make_current();
        pixels_.reset(fl_read_image(nullptr, 0, 0, window.w(), window.h()));
    }
    unsigned rgb(int x, int y) const {
        const unsigned char* p = pixels_.get() + (static_cast<size_t>(y) * w_ + x) * 3;
        return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    }
    // Pixels of the box that pass the test, and a fingerprint of where they lie.
    std::vector<bool> mask(int x, int y, int w, int h, const std::function<bool(unsigned)>& in) const {
        std::vector<bool> out;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) out.push_back(in(rgb(i, j)));
        return out;
    }
    int count(int x, int y, int w, int h, const std::function<bool(unsigned)>& in) const {
        const auto m = mask(x, y, w, h, in);
        return static_cast<int>(std::count(m.begin(), m.end(), true));
    }

private:
    int w_;
    std::unique_ptr<unsigned char[]> pixels_;
};

unsigned red(unsigned c) { return (c >> 16) & 0xFF; }
unsigned green(unsigned c) { return (c >> 8) & 0xFF; }
unsigned blue(unsigned c) { return c & 0xFF; }
bool reddish(unsigned c) { return red(c) > 150 && green(c) < 90 && blue(c) < 90; }
bool greenish(unsigned c) { return green(c) > 150 && red(c) < 90 && blue(c) < 90; }
bool whitish(unsigned c) { return red(c) > 150 && green(c) > 150 && blue(c) > 150; }
bool pure_blue(unsigned c) { return c == 0x0000FF; }

DisplayItem styled(std::string text, Color color) {
    DisplayItem item = new_text_item(std::move(text));
    item.fg_color = color;
    item.custom_color = true;
    return item;
}

// A view in a window, with the screen fonts mapped to faces that cover Chinese.
struct RichViewWindow {
    Fl_Double_Window window{600, 260, "rich text"};
    RichText view{0, 0, 600, 260};
    RichViewWindow() {
        orvane::setup_fonts();
        window.end();
        window.resizable(view.container());
    }
    // The window box of the entry's piece, where the view shows it (its last entry's bottom 5 px
    // above the frame's once the content is taller).
    struct Box {
        int x, y, w, h;
    };
    Box piece(std::size_t entry, std::size_t index = 0) const {
        const LinePiece& p = *view.entries()[entry].pieces.at(index);
        const Pos scrolled = std::max<Pos>(view.entries().back().bounds.bottom + 5 - view.frame()->h(), 0);
        return {view.frame()->x() + p.x, static_cast<int>(view.frame()->y() + p.y - scrolled), p.w, p.h};
    }
    // Shown and drawn: the entries it shows have their pieces.
    void show() {
        window.show();
        testkit::pump_for(300ms);
        testkit::draw_now(window);
    }
};

using vistra::testing::pointer;

// Runs `steps` from inside the popup's own loop, once it is up.
struct MenuDriver {
    std::vector<int> keys;
    int windows_seen = 0;

    static void run(void* data) {
        auto* self = static_cast<MenuDriver*>(data);
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) ++self->windows_seen;
        for (int key : self->keys) {
            Fl::e_keysym = key;
            Fl::e_text = const_cast<char*>("");
            Fl::e_length = 0;
            Fl::handle(FL_KEYBOARD, Fl::first_window());
        }
    }
    void arm() { Fl::add_timeout(0.3, run, this); }
};

TEST(RichTextLook, ColouredUnderlinedBoldAndChineseText) {
    RichViewWindow w;
    RichText& view = w.view;
    view.append_item(styled("Red text ", 0xFF000000));
    DisplayItem bold = styled("Bold ", 0xFFFFFF00);
    bold.font = FL_HELVETICA_BOLD;
    bold.custom_font = true;
    view.append_item(bold);
    DisplayItem link = styled("link\n", 0x00FF0000);
    link.underline = true;
    view.append_item(link);
    // Near-whites apart, so that each character stays an entry of its own.
    view.append_item(styled("一", 0xFFFFFE00));
    view.append_item(styled("赢", 0xFFFFFF00));
    view.append_item(styled(" 中文显示\n", 0xFEFFFF00));
    DisplayItem band = styled("背景", 0xFFFFFF00);
    band.bg_color = 0x0000FF00;
    view.append_item(band);
    DisplayItem struck = styled(" strike\n", 0xFFFFFF00);
    struck.strike = true;
    view.append_item(struck);
    DisplayItem plain = styled("Bold ", 0xFFFFFF00);
    plain.font = FL_HELVETICA;
    plain.custom_font = true;
    view.append_item(plain);
    w.show();
    Shot shot(w.window, "rich_text_styles");

    const auto r = w.piece(0);
    EXPECT_GT(shot.count(r.x, r.y, r.w, r.h, reddish), 40);
    EXPECT_EQ(shot.count(r.x, r.y, r.w, r.h, greenish), 0);

    // Bold strokes are wider: more ink than the same text in the plain face.
    const auto b = w.piece(1), p = w.piece(8);
    const int plain_ink = shot.count(p.x, p.y, p.w, p.h, whitish);
    EXPECT_GT(plain_ink, 40);
    EXPECT_GT(shot.count(b.x, b.y, b.w, b.h, whitish), plain_ink + plain_ink / 10);

    // The underline runs along the whole link below its text.
    const LinePiece& lp = *view.entries()[2].pieces[0];
    const int underline_y = static_cast<int>(lp.y + lp.text_offset + lp.size + 2);
    EXPECT_GE(shot.count(lp.x, underline_y, lp.w - 2, 1, greenish), lp.w - 4);

    // Different Chinese characters give different ink: real glyphs, not boxes for missing ones.
    const auto light = w.piece(3), heavy = w.piece(4);
    ASSERT_GT(light.w, 8);
    EXPECT_GT(shot.count(heavy.x, heavy.y, heavy.w, heavy.h, whitish),
              2 * shot.count(light.x, light.y, light.w, light.h, whitish));

    // The background band fills the piece behind its text.
    const LinePiece& bp = *view.entries()[6].pieces[0];
    const int band_top = static_cast<int>(bp.y + bp.band_offset);
    EXPECT_EQ(shot.rgb(bp.x + 1, band_top + 1), 0x0000FFu);
    EXPECT_GT(shot.count(bp.x, band_top, bp.w, bp.band_height, pure_blue), bp.w * bp.band_height / 3);

    // Strike-through: a line through the middle of the band.
    const LinePiece& sp = *view.entries()[7].pieces[0];
    const int strike_y = static_cast<int>(sp.y + sp.band_height / 2);
    EXPECT_GE(shot.count(sp.x + 8, strike_y, sp.w - 14, 1, whitish), sp.w - 16);
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The toolkit sums advances in 16 bits: long runs must still measure as the sum of their parts.
TEST(RichTextMeasure, LongRunsMeasureAsTheSumOfTheirCharacters) {
    orvane::setup_fonts();
    FltkMeasurer measurer;
    struct Case {
        const char* name;
        std::string unit;
        std::size_t times;
    };
    const std::vector<Case> cases = {
        {"3,500 Latin characters", "x", 3'500},
        {"2,000 Chinese characters", "中", 2'000},
        {"a 200 KB line", "abcdefghij", 20'000},
    };
    for (const vistra::Font font : {vistra::Font{0}, vistra::Font{FL_HELVETICA_BOLD}}) {
        measurer.set_font(font, 16);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::int32_t unit = measurer.measure(c.unit).w;
            ASSERT_GT(unit, 0);
            EXPECT_EQ(measurer.measure(repeated(c.unit, c.times)).w, unit * static_cast<std::int32_t>(c.times));
        }
    }
}

// The kept advances give what the toolkit measures, in every face and size, also after a font
// number was given another face.
TEST(RichTextMeasure, KeptAdvancesMeasureAsTheToolkitDoes) {
    orvane::setup_fonts();
    FltkMeasurer measurer;
    const std::vector<std::string> texts = {
        "You see a path to the north 42.", "【闲聊】张三：长长的一行，会在视图的宽度处折行。",
        "mixed 中文 and ASCII ~!@#$%^&*()", "éàü ßøå ΩΣΨ",
    };
    auto toolkit_width = [](const std::string& text) {
        return static_cast<std::int32_t>(fl_width(text.data(), static_cast<int>(text.size())) + 0.5);
    };
    for (const vistra::Font font : {vistra::Font{0}, vistra::Font{FL_HELVETICA_BOLD}, vistra::Font{FL_TIMES}})
        for (const std::int32_t size : {10, 16, 31}) {
            for (int pass = 0; pass < 2; ++pass) {  // asked, then kept
                measurer.set_font(font, size);
                for (const std::string& text : texts) {
                    const TextSize measured = measurer.measure(text);
                    fl_font(font, size);
                    EXPECT_EQ(measured.w, toolkit_width(text)) << text << " in font " << font << " size " << size;
                    EXPECT_EQ(measured.h, fl_height());
                }
            }
        }

    const char* const times = Fl::get_font(FL_TIMES);
    measurer.set_font(FL_TIMES, 16);
    const std::int32_t before = measurer.measure(texts[0]).w;
    Fl::set_font(FL_TIMES, "Monospace");
    measurer.set_font(FL_TIMES, 16);
    fl_font(FL_TIMES, 16);
    EXPECT_EQ(measurer.measure(texts[0]).w, toolkit_width(texts[0]));
    EXPECT_NE(measurer.measure(texts[0]).w, before);
    Fl::set_font(FL_TIMES, times);
}

// Variation selectors only pick a style of the character before them: they take no room and
// draw nothing, while the text keeps them.
TEST(RichTextLook, VariationSelectorsDrawNothing) {
    RichViewWindow w;
    const std::string plain = "保存(✖)，保存(✔)。";
    const std::string selected = "保存(✖\uFE0F)，保存(✔\uFE00)。";
    w.view.append_item(styled(plain + "\n", 0xFFFFFF00));
    w.view.append_item(styled(selected + "\n", 0xFFFFFF00));
    w.show();
    EXPECT_EQ(w.view.entries()[1].text, selected + "\n");
    EXPECT_EQ(w.view.entries()[1].pieces[0]->text, selected + "\n");

    const auto a = w.piece(0), b = w.piece(1);
    EXPECT_EQ(b.w, a.w);
    const Shot shot(w.window, "variation_selectors");
    const auto ink = shot.mask(a.x, a.y, 300, a.h, whitish);
    EXPECT_GT(std::count(ink.begin(), ink.end(), true), 100);
    EXPECT_TRUE(shot.mask(b.x, b.y, 300, b.h, whitish) == ink) << "both lines show the same ink";

    FltkMeasurer measurer;
    measurer.set_font(w.view.text_font(), 16);
    for (const char* selector : {"\uFE00", "\uFE07", "\uFE0F"})
        EXPECT_EQ(measurer.measure(std::string("a") + selector + "b").w, measurer.measure("ab").w) << selector;
    EXPECT_GT(measurer.measure("a\uFE10b").w, measurer.measure("ab").w) << "the next character is no selector";
}

// A long line is wrapped like any other, and each of its rows that the view shows is drawn, with
// nothing beyond its end.
TEST(RichTextLook, LongLinesDrawEveryRow) {
    struct Case {
        const char* name;
        std::string unit;
        std::size_t times;
    };
    const std::vector<Case> cases = {
        {"9,000 Latin characters", "abcdefghij", 900},
        {"2,500 Chinese characters", "中文显示赢", 500},
        {"a 200 KB line", "abcdefghij", 20'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichViewWindow w;
        const std::string text = repeated(c.unit, c.times) + " end";  // the last row ends early
        w.view.append_item(styled(text, 0xFF000000));
        w.show();
        const DisplayEntry& entry = w.view.entries()[0];
        std::string joined;
        for (const SharedPiece& p : entry.pieces) joined += p->text;
        EXPECT_EQ(joined, text);

        const Shot shot(w.window, "long_line");
        const int frame_h = w.view.frame()->h();
        int rows_seen = 0;
        for (std::size_t i = 0; i < entry.pieces.size(); ++i) {
            const auto r = w.piece(0, i);
            if (r.y < 5 || r.y + r.h > frame_h) continue;
            ++rows_seen;
            EXPECT_LE(r.x + r.w, 590);
            EXPECT_GT(shot.count(r.x, r.y, r.w, r.h, reddish), r.w) << "row " << i;
        }
        ASSERT_GE(rows_seen, 8);
        const auto last = w.piece(0, entry.pieces.size() - 1);
        ASSERT_TRUE(last.w > 0 && last.x + last.w + 4 < 590);
        EXPECT_EQ(shot.count(last.x + last.w + 4, last.y, 590 - last.x - last.w - 4, last.h, reddish), 0);
        EXPECT_EQ(shot.count(0, last.y + last.h + 1, 600, frame_h - last.y - last.h - 1, reddish), 0);
    }
}

// A download without W and H brings a picture larger than the placeholder's box: it is drawn
// within that box, not over the text after it.
TEST(RichTextLook, PictureOfALateSizeStaysInsideItsBox) {
    RichViewWindow w;
    DisplayItem placeholder = set_item_text(new_image_item(nullptr, 16, 16, 16, 16, "http://x/a.png"), "loading...");
    const std::int64_t id = placeholder.id;
    w.view.append_item(std::move(placeholder));
    w.view.append_item(new_text_item("after the picture"));
    w.show();
    RgbImage red{{}, 64, 64, 3};
    for (int i = 0; i < 64 * 64; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0});
    w.view.patch_item_by_id(set_patch_text(set_patch_image(ItemPatch{.id = id}, red, 0, 0), ""));
    testkit::pump_for(200ms);

    const auto box = w.piece(0);
    const Shot shot(w.window, "picture_inside_its_box");
    EXPECT_GT(shot.count(box.x, box.y, box.w, box.h, reddish), box.w * box.h * 9 / 10);
    EXPECT_EQ(shot.count(box.x + box.w, box.y, 64, 64, reddish), 0);
    EXPECT_EQ(shot.count(box.x, box.y + box.h, 64, 48, reddish), 0);
}

TEST(RichTextLook, NewestLineSitsAboveTheBottomOnceContentOverflows) {
    RichViewWindow w;
    for (int i = 0; i < 30; ++i) w.view.append_item(styled("row " + std::to_string(i) + "\n", 0xFFFFFF00));
    w.view.append_item(styled("last", 0xFF000000));
    w.show();
    Shot shot(w.window, "rich_text_bottom");
    // The last entry's bottom is 5 px above the frame's bottom edge.
    const int frame_h = w.view.frame()->h();
    EXPECT_GT(shot.count(5, frame_h - 5 - 23, 60, 23, reddish), 20);
    EXPECT_EQ(shot.count(0, frame_h - 4, 600, 4, reddish), 0);
}

// A flood in one burst lays out only what is drawn: its last rows show in their colours, each
// where the row before it ends, the newest 5 px above the bottom.
TEST(RichTextLook, AFloodDrawsItsLastRowsInPlace) {
    RichViewWindow w;
    w.view.set_cache_size(5000);
    w.show();
    std::vector<DisplayPacket> flood;
    for (int i = 0; i < 3000; ++i)
        flood.push_back(packet::Data{ItemBox(styled("row " + std::to_string(i) + " 行\n", i % 2 ? 0x00FF0000 : 0xFF000000))});
    w.view.apply_packets(std::move(flood));
    const EntryStore& entries = w.view.entries();
    ASSERT_TRUE(testkit::pump_until([&] { return !entries.back().pieces.empty(); }));
    testkit::pump_for(100ms);
    EXPECT_TRUE(entries[0].pieces.empty()) << "never drawn, never laid out";

    const Shot shot(w.window, "flood_last_rows");
    const int frame_h = w.view.frame()->h();
    EXPECT_EQ(w.piece(entries.size() - 1).y + w.piece(entries.size() - 1).h, frame_h - 5);
    int rows = 0;
    for (std::size_t i = entries.size() - 1; w.piece(i).y >= 5; --i, ++rows) {
        const DisplayEntry& entry = entries[i];
        ASSERT_EQ(entry.pieces.size(), 1u) << i;
        EXPECT_EQ(entry.pieces[0]->text, entry.text);
        EXPECT_EQ(entry.bounds.top, entries[i - 1].bounds.bottom) << i;
        const auto box = w.piece(i);
        EXPECT_GT(shot.count(box.x, box.y, box.w, box.h, i % 2 ? greenish : reddish), 20) << "row " << i;
        EXPECT_EQ(shot.count(box.x, box.y, box.w, box.h, i % 2 ? reddish : greenish), 0) << "row " << i;
    }
    EXPECT_GE(rows, 8);
}

TEST(RichTextClicks, RightClickMenuHandsThePickedCommandToTheOwner) {
    RichViewWindow w;
    std::vector<DisplayNotice> notices;
    w.view.set_notifier([&](const DisplayNotice& n) { notices.push_back(n); });
    w.view.append_item(styled("Look around. ", 0xFFFFFF00));
    DisplayItem link = styled("north", 0x00FF0000);
    set_item_action(link, ItemAction{"Walk north. Carefully!",
                                     {new_action_item("走", "north"), new_action_item("看", "look north")},
                                     {}, {}, false});
    w.view.append_item(link);
    w.show();
    notices.clear();  // the first layout's size change
    const auto p = w.piece(1);

    MenuDriver driver{{FL_Down, FL_Down, FL_Enter}};
    driver.arm();
    pointer(w.view.frame(), FL_RELEASE, p.x + 4, p.y + 4, FL_RIGHT_MOUSE);
    EXPECT_GE(driver.windows_seen, 2);  // the popup was up over the view's window
    ASSERT_EQ(notices.size(), 1u);
    const auto* item = std::get_if<notice::Item>(&notices[0]);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->item.text, "north");
    EXPECT_EQ(item->item.action->chosen_cmd, "look north");

    // A left click only shows the description as a hint; nothing reaches the owner.
    MenuDriver hint{{FL_Escape}};
    hint.arm();
    pointer(w.view.frame(), FL_RELEASE, p.x + 4, p.y + 4, FL_LEFT_MOUSE);
    EXPECT_GE(hint.windows_seen, 2);
    EXPECT_EQ(notices.size(), 1u);

    // Outside any piece a right click does nothing.
    pointer(w.view.frame(), FL_RELEASE, 590, 250, FL_RIGHT_MOUSE);
    EXPECT_EQ(notices.size(), 1u);
}

TEST(RichTextClicks, ImageMenuReportsThePointOnThePicture) {
    RichViewWindow w;
    std::vector<DisplayNotice> notices;
    w.view.set_notifier([&](const DisplayNotice& n) { notices.push_back(n); });
    w.view.append_item(styled("pic: ", 0xFFFFFF00));
    auto red_square = std::make_shared<RgbImage>();
    red_square->w = red_square->h = 20;
    red_square->depth = 3;
    for (int i = 0; i < 400; ++i) red_square->pixels.insert(red_square->pixels.end(), {255, 0, 0});
    DisplayItem image = new_image_item(red_square, 20, 20, 40, 40, "http://127.0.0.1/a.png");
    set_item_action(image, ItemAction{"", {new_action_item("刷新", "refresh"), new_action_item("复制", "copy_url")}, {}, {}, false});
    w.view.append_item(image);
    w.show();
    Shot shot(w.window, "rich_text_image");
    const auto p = w.piece(1);
    EXPECT_EQ(shot.rgb(p.x + 30, p.y + 30), 0xFF0000u);  // scaled to 40 x 40

    notices.clear();
    // Without a title the menu opens with its first entry under the pointer.
    MenuDriver driver{{FL_Down, FL_Enter}};
    driver.arm();
    pointer(w.view.frame(), FL_RELEASE, p.x + 3, p.y + 4, FL_RIGHT_MOUSE);
    ASSERT_EQ(notices.size(), 1u);
    const auto* command = std::get_if<notice::ImageCommand>(&notices[0]);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->cmd, "copy_url");
    EXPECT_EQ(command->image_src, "http://127.0.0.1/a.png");
    EXPECT_EQ(command->x, 3);
    EXPECT_EQ(command->y, 4);
    EXPECT_EQ(command->target_w, 40);
}

TEST(RichTextResize, ReportsNewSizesOnceAndFillsTheGrid) {
    RichViewWindow w;
    std::vector<notice::Resized> sizes;
    w.view.set_notifier([&](const DisplayNotice& n) {
        if (auto* r = std::get_if<notice::Resized>(&n)) sizes.push_back(*r);
    });
    w.show();
    w.window.size(500, 200);
    w.window.size(500, 200);
    testkit::pump_for(100ms);
    ASSERT_FALSE(sizes.empty());
    const notice::Resized& last = sizes.back();
    EXPECT_EQ((std::vector{last.new_w, last.new_h}), (std::vector{500, 200}));
    const auto [cols, rows] = w.view.grid_size();
    EXPECT_EQ(last.cols, cols);
    EXPECT_EQ(last.rows, rows);
    EXPECT_EQ(rows, (200 - 10) / 23);
    const std::size_t count = sizes.size();
    w.view.container()->resize(0, 0, 500, 200);  // same size: nothing
    EXPECT_EQ(sizes.size(), count);
}

TEST(RichTextBlink, BlinkingTextAlternatesWithItsContrastColour) {
    RichViewWindow w;
    DisplayItem item = styled("blinking text", 0xFFFFFF00);
    item.blink = true;
    std::vector<DisplayPacket> packets;
    packets.push_back(data_packet(item));
    w.view.apply_packets(std::move(packets));
    w.show();
    const auto p = w.piece(0);
    const auto ink_now = [&] { return Shot(w.window).count(p.x, p.y, p.w, p.h, whitish); };
    const auto text_shows = [](int ink) { return ink > 40; };
    bool showed = text_shows(ink_now());
    std::vector<bool> phases;
    std::vector<int> ink;
    for (int i = 0; i < 2; ++i) {
        const bool phase = w.view.draw_state().blink_phase;
        ASSERT_TRUE(testkit::pump_until([&] { return w.view.draw_state().blink_phase != phase; }, 2s));
        // The flip's render reaches the window well before the next flip.
        int now = 0;
        testkit::pump_until([&] { return text_shows(now = ink_now()) != showed; }, 400ms);
        phases.push_back(w.view.draw_state().blink_phase);
        ink.push_back(now);
        showed = text_shows(now);
    }
    EXPECT_NE(phases[0], phases[1]);
    // White text in one phase; in the other its contrast colour (dark grey) shows instead.
    EXPECT_GT(std::max(ink[0], ink[1]), 40);
    EXPECT_EQ(std::min(ink[0], ink[1]), 0);
}

}  // namespace
