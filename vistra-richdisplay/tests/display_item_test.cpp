#include "vistra_richdisplay/display_entry.hpp"
#include "vistra_richdisplay/display_item.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace vistra;

namespace {

std::string text_of(const DisplayPacket& packet) {
    std::ostringstream out;
    fmt_display_packet(out, packet);
    return out.str();
}

TEST(DisplayItem, NewTextItemHasDefaultsAndIncreasingIds) {
    const DisplayItem a = new_text_item("");
    const DisplayItem b = new_text_item("x");
    EXPECT_EQ(a.text, "");
    EXPECT_GT(a.id, 0);
    EXPECT_GT(b.id, a.id);
    EXPECT_EQ(a.font, 0);
    EXPECT_EQ(a.size, 16);
    EXPECT_EQ(a.fg_color, 255u);
    EXPECT_FALSE(a.bg_color || a.action || a.image || a.image_src);
    EXPECT_FALSE(a.underline || a.bold || a.clickable || a.disabled || a.blink || a.expired ||
                 a.strike || a.is_image || a.custom_font || a.custom_color);
}

TEST(DisplayItem, NewImageItemKeepsSizesAndSource) {
    auto picture = std::make_shared<const RgbImage>(RgbImage{{1, 2, 3, 4, 5, 6}, 2, 1, 3});
    const DisplayItem item = new_image_item(picture, 2, 1, 20, 10, "http://x/a.png");
    EXPECT_TRUE(item.is_image);
    EXPECT_EQ(item.text, "");
    EXPECT_EQ(item.image, picture);
    EXPECT_EQ((std::vector{item.image_w, item.image_h, item.target_w, item.target_h}),
              (std::vector{2, 1, 20, 10}));
    EXPECT_EQ(item.image_src, "http://x/a.png");
    EXPECT_EQ(item.size, 16);
    EXPECT_EQ(set_item_text(item, "loading...").text, "loading...");
}

TEST(DisplayItem, SetItemActionTogglesLinkFlags) {
    DisplayItem item = new_text_item("north");
    item.disabled = true;
    set_item_action(item, ItemAction{"go", {new_action_item("走", "n")}, {}, {}, false});
    EXPECT_TRUE(item.action && item.underline && item.clickable);
    EXPECT_FALSE(item.disabled);
    EXPECT_EQ(item.action->items.at(0), (ActionItem{"走", "n"}));

    set_item_action(item, std::nullopt);
    EXPECT_FALSE(item.action || item.underline || item.clickable);
    EXPECT_TRUE(item.disabled);
}

TEST(DisplayPacket, TextForms) {
    const CprCallback callback([](std::string) {});
    const CprCallback second_holder = callback;
    struct Case {
        DisplayPacket packet;
        std::string text;
    };
    const std::vector<Case> cases = {
        {data_packet(new_text_item("a\nb")), "a\nb"},
        {packet::EraseLine{2}, "\x1b[2K"},
        {packet::EraseDisplay{0}, "\x1b[0J"},
        {packet::CursorUp{12}, "\x1b[12A"},
        {packet::CursorDown{1}, "\x1b[1B"},
        {packet::CursorBack{3}, "\x1b[3D"},
        {packet::CursorForward{4}, "\x1b[4C"},
        {packet::CursorNextLine{5}, "\x1b[5E"},
        {packet::CursorPrevLine{6}, "\x1b[6F"},
        {packet::CursorColumn{80}, "\x1b[80G"},
        {packet::CursorPosition{3, 7}, "\x1b[3;7H"},
        {packet::SetMode{"?25", false}, "\x1b[?25l"},
        {packet::SetMode{"?25", true}, "\x1b[?25h"},
        {packet::Expire{"room"}, "<EXPIRE room>"},
        {packet::RemoteFlowControl{1}, "远程流控制子协商开关：1>"},
        {packet::PanelFlowEnd{}, "面板流结束"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.packet), c.text);
    // Two handles here, one more inside the packet.
    EXPECT_EQ(text_of(packet::ReportCursorPosition{callback}), "汇报光标位置 CprCallback 3");
}

TEST(DisplayPacket, DataPacketsCopyTheirItem) {
    DisplayPacket original = data_packet(new_text_item("one"));
    DisplayPacket copy = original;
    std::get<packet::Data>(copy).item->text = "two";
    EXPECT_EQ(std::get<packet::Data>(original).item->text, "one");
}

// A placeholder is a size: a server's W and H allocate nothing.
TEST(DisplayEntry, ImageWithoutPictureKeepsOnlyItsSize) {
    DisplayItem item = new_image_item(nullptr, 0, 0, 4, 3, "a.png");
    item.cache_file = CacheFile{"/tmp/a.png", 1};
    const DisplayEntry entry = item_to_entry(item);
    EXPECT_FALSE(entry.picture().pixels);
    EXPECT_EQ(entry.picture().depth, 1);
    EXPECT_EQ(entry.picture().image_w, 4);
    EXPECT_EQ(entry.picture().image_h, 3);
    EXPECT_EQ(entry.picture().image_src, "a.png");
    EXPECT_EQ(entry.picture().cache_file, (CacheFile{"/tmp/a.png", 1}));
}

TEST(DisplayEntry, ImageKeepsItsOwnPixelData) {
    auto picture = std::make_shared<const RgbImage>(RgbImage{{9, 8, 7, 6}, 2, 1, 2});
    const DisplayEntry entry = item_to_entry(new_image_item(picture, 2, 1, 40, 20, {}));
    EXPECT_EQ(entry.picture().pixels, (std::vector<std::uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ((std::vector{entry.picture().image_w, entry.picture().image_h, entry.picture().target_w, entry.picture().target_h}),
              (std::vector{2, 1, 40, 20}));
    EXPECT_EQ(entry.picture().depth, 2);
}

TEST(DisplayEntry, TextItemDropsImageFieldsAndRoundTrips) {
    DisplayItem item = new_text_item("hi");
    item.image_src = "x.png";
    item.bold = item.custom_color = item.strike = item.blink = true;
    item.bg_color = 0x11223300;
    item.action = ItemAction{"t", {{"a", "b"}}, {}, "exp", true};
    item.ansi_fg = 3;
    const DisplayEntry entry = item_to_entry(item);
    EXPECT_FALSE(entry.picture().image_src || entry.picture().pixels || entry.picture().cache_file);
    EXPECT_EQ(entry.picture().depth, 1);
    EXPECT_TRUE(entry.pieces.empty());
    EXPECT_EQ(entry.bounds, EntryBounds{});

    const DisplayItem back = entry_to_item(entry);
    EXPECT_EQ(back.text, "hi");
    EXPECT_EQ(back.id, item.id);
    EXPECT_EQ(back.bg_color, item.bg_color);
    EXPECT_EQ(back.action, item.action);
    EXPECT_TRUE(back.strike && back.blink);
    EXPECT_FALSE(back.bold || back.custom_color || back.image);
    EXPECT_EQ(back.ansi_fg, 0);
}

// What only some lines have lives out of line: plain and coloured text pays nothing for it,
// and every kind comes back from the stored form as it went in.
TEST(DisplayEntry, StoredFormKeepsEveryPartAndHoldsRarePartsOnlyWhenPresent) {
    auto picture = std::make_shared<const RgbImage>(RgbImage{{1, 2, 3}, 1, 1, 3});
    DisplayItem plain = new_text_item("You see a path.");
    DisplayItem styled = new_text_item("【闲聊】");
    styled.fg_color = 0x00FF0000;
    styled.bg_color = 0x11223300;
    styled.font = 4;
    styled.size = 22;
    styled.underline = styled.strike = styled.blink = true;
    DisplayItem link = new_text_item("north");
    set_item_action(link, ItemAction{"Walk.", {{"走", "north"}, {"看", "look north"}}, {}, "room", true});
    DisplayItem image = new_image_item(picture, 1, 1, 30, 20, "http://x/a.png");
    image.cache_file = CacheFile{"/tmp/a.png", 1};
    DisplayItem image_link = image;
    image_link.id = link.id + 1;
    set_item_action(image_link, ItemAction{"Picture.", {{"看", "look"}}, {}, {}, false});
    struct Case {
        const char* name;
        DisplayItem item;
        bool has_extras;
    };
    const std::vector<Case> cases = {{"plain", plain, false}, {"styled", styled, false}, {"link", link, true},
                                     {"image", image, true}, {"image link", image_link, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayEntry entry = item_to_entry(c.item);
        EXPECT_EQ(entry.has_extras(), c.has_extras);
        DisplayItem back = entry_to_item(DisplayEntry(entry));  // through a copy, as the reviewer has it
        DisplayItem want = c.item;
        want.image.reset();  // the picture goes to the entry's pixels
        want.image_w = entry.picture().image_w;
        want.image_h = entry.picture().image_h;
        EXPECT_EQ(back.text, want.text);
        EXPECT_EQ(back.id, want.id);
        EXPECT_EQ(back.action, want.action);
        EXPECT_EQ(back.image_src, want.image_src);
        EXPECT_EQ(back.cache_file, want.cache_file);
        EXPECT_EQ(back.bg_color, want.bg_color);
        EXPECT_EQ((std::vector<std::int64_t>{back.font, back.size, back.fg_color, back.target_w, back.target_h}),
                  (std::vector<std::int64_t>{want.font, want.size, want.fg_color, want.target_w, want.target_h}));
        EXPECT_EQ((std::vector<bool>{back.underline, back.clickable, back.disabled, back.blink, back.strike,
                                     back.is_image}),
                  (std::vector<bool>{want.underline, want.clickable, want.disabled, want.blink, want.strike,
                                     want.is_image}));
    }
    const DisplayEntry stored = item_to_entry(image);
    EXPECT_EQ(stored.picture().pixels, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(DisplayEntry(stored).picture().pixels.storage(), stored.picture().pixels.storage())
        << "a copy shares the picture";
}

TEST(DisplayEntry, EmptiedRarePartsAreFreed) {
    DisplayEntry entry = item_to_entry(new_text_item("hit"));
    entry.edit_picture().image_src = "p.png";
    entry.edit_picture().target_w = 3;
    entry.drop_empty_extras();
    EXPECT_TRUE(entry.has_extras()) << "parts still held";
    entry.edit_picture().image_src.reset();
    entry.edit_picture().target_w = 0;
    entry.drop_empty_extras();
    EXPECT_FALSE(entry.has_extras());
}

}  // namespace
