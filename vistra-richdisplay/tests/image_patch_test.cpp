#include "vistra_richdisplay/image_patch.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using namespace vistra;

namespace {

// 2 x 1 pixels: red, then half-transparent blue.
const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 128};

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One red pixel.
const std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                                    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                    35);

void write_webp(const std::filesystem::path& path) {
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 2, 1, 8, &out);
    write_bytes(path, std::string(reinterpret_cast<const char*>(out), size));
    WebPFree(out);
}

DisplayEntry image_entry(std::vector<std::uint8_t> pixels, std::int32_t w, std::int32_t h, std::uint8_t depth) {
    DisplayEntry e;
    e.is_image = true;
    e.edit_picture().pixels = std::move(pixels);
    e.edit_picture().image_w = e.edit_picture().target_w = w;
    e.edit_picture().image_h = e.edit_picture().target_h = h;
    e.edit_picture().depth = depth;
    return e;
}

}  // namespace

TEST(ImagePatch, DecodesEveryPictureFormat) {
    testkit::TempDir dir;
    stbi_write_png((dir / "a.png").c_str(), 2, 1, 4, rgba.data(), 8);
    stbi_write_jpg((dir / "a.jpg").c_str(), 2, 1, 4, rgba.data(), 100);
    write_bytes(dir / "a.gif", gif);
    write_webp(dir / "a.webp");
    // The suffix test ignores case.
    write_bytes(dir / "a.SVG", R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2">
        <rect width="3" height="2" fill="#ff0000"/></svg>)");
    struct Case {
        std::string file;
        std::int32_t w, h;
        std::uint8_t depth;
    };
    const std::vector<Case> cases = {
        {"a.png", 2, 1, 4}, {"a.jpg", 2, 1, 3}, {"a.gif", 1, 1, 4}, {"a.webp", 2, 1, 4}, {"a.SVG", 3, 2, 4},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.file).string();
        const ItemPatch patch = image_file_patch(path, 42, 30, 20);
        EXPECT_EQ(patch.id, 42) << c.file;
        ASSERT_TRUE(patch.pixels) << c.file;
        EXPECT_EQ(patch.image_w, c.w) << c.file;
        EXPECT_EQ(patch.image_h, c.h) << c.file;
        EXPECT_EQ(patch.depth, c.depth) << c.file;
        EXPECT_EQ(patch.pixels->size(), std::size_t(c.w * c.h * c.depth)) << c.file;
        EXPECT_GT((*patch.pixels)[0], 200) << c.file << ": the first pixel is red";
        EXPECT_LT((*patch.pixels)[1], 60) << c.file;
        EXPECT_EQ(patch.target_w, 30);
        EXPECT_EQ(patch.cache_file, (CacheFile{path, 1}));
        ASSERT_TRUE(patch.action) << c.file;
        EXPECT_EQ(patch.action->items, (std::vector<ActionItem>{{"刷新", "refresh"}, {"复制地址", "copy_url"},
                                                                {"另存为", "save_as"}}));
        EXPECT_EQ(patch.text, "") << c.file << ": the caption goes once the picture is there";
    }
}

TEST(ImagePatch, UnreadablePicturesSayDecodingFailed) {
    testkit::TempDir dir;
    write_bytes(dir / "broken.png", "not a picture");
    write_bytes(dir / "broken.svg", "<svg");
    for (const std::string& path : {(dir / "broken.png").string(), (dir / "broken.svg").string(),
                                    (dir / "missing.png").string()}) {
        const ItemPatch patch = image_file_patch(path, 7, 10, 10);
        EXPECT_EQ(patch.text, "decoding failed") << path;
        EXPECT_FALSE(patch.pixels) << path;
        EXPECT_FALSE(patch.action) << path;
    }
}

std::string svg_of_size(int w, int h, const std::string& body = "") {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\">" + body + "<rect width=\"1\" height=\"1\" fill=\"red\"/></svg>";
}

// A server picks the size of what it sends: past 2048 on a side it is not decoded at all.
TEST(ImagePatch, PicturesPastTheLargestSideAreNotDecoded) {
    testkit::TempDir dir;
    for (const int side : {max_picture_side, max_picture_side + 1}) {
        const std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 3, 200);
        const std::string png = (dir / ("wide" + std::to_string(side) + ".png")).string();
        stbi_write_png(png.c_str(), side, 1, 3, row.data(), side * 3);
        const std::string svg = (dir / ("wide" + std::to_string(side) + ".svg")).string();
        write_bytes(svg, svg_of_size(side, 1));
        for (const std::string& path : {png, svg}) {
            const ItemPatch wide = image_file_patch(path, 1, 0, 0);
            EXPECT_EQ(wide.pixels.has_value(), side == max_picture_side) << path;
            EXPECT_EQ(wide.text, side == max_picture_side ? "" : "decoding failed") << path;
        }
    }
}

// Drawn from its text, an SVG picture is held to a size of file and a time of drawing too; a
// refused one says so at once and keeps no thread busy.
TEST(ImagePatch, HostileSvgPicturesAreRefusedQuickly) {
    testkit::TempDir dir;
    struct Case {
        const char* title;
        std::string text;
    };
    const Case cases[] = {
        {"a huge page", svg_of_size(30000, 30000)},
        {"tall and thin", svg_of_size(1, 1 << 20)},
        {"a file of many megabytes", svg_of_size(10, 10, "<!--" + std::string(5u << 20, 'x') + "-->")},
        {"a drawing that takes for ever", svg_of_size(2048, 2048,
                                                            "<filter id=\"f\"><feMorphology radius=\"200\"/></filter>"
                                                            "<rect width=\"2048\" height=\"2048\" filter=\"url(#f)\"/>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        write_bytes(dir / "hostile.svg", c.text);
        const auto start = std::chrono::steady_clock::now();
        const ItemPatch patch = image_file_patch((dir / "hostile.svg").string(), 3, 0, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(patch.text, "decoding failed");
        EXPECT_FALSE(patch.pixels);
    }
}

TEST(ImagePatch, PicturesPastTheViewsBudgetLoseTheirPixelsOldestFirst) {
    EntryStore store;
    for (int i = 0; i < 4; ++i) {
        store.push_back(image_entry(std::vector<std::uint8_t>(16 * 3, 9), 4, 4, 3));
        store.push_back(DisplayEntry{});  // text between the pictures
    }
    store[0].edit_picture().grey_pixels = std::vector<std::uint8_t>(16, 1);
    drop_oldest_pictures({&store}, 64);
    EXPECT_EQ(store[0].picture().pixels.has_value(), true) << "four of 16 pixels fit 64";
    drop_oldest_pictures({&store}, 40);
    EXPECT_FALSE(store[0].picture().pixels || store[0].picture().grey_pixels);
    EXPECT_FALSE(store[2].picture().pixels);
    EXPECT_TRUE(store[4].picture().pixels && store[6].picture().pixels);
    EXPECT_EQ(store[0].picture().image_w, 4) << "the box keeps its size";
}

TEST(ImagePatch, PicturesAReviewerSharesWithItsViewCountOnceAndGoFromBoth) {
    // The reviewer's copy holds A B C; the view dropped A since and got D.
    EntryStore view, copy;
    for (const std::uint8_t fill : {1, 2, 3}) view.push_back(image_entry(std::vector<std::uint8_t>(16, fill), 4, 4, 1));
    copy = view;
    view.push_back(image_entry(std::vector<std::uint8_t>(16, 4), 4, 4, 1));
    view.trim(3);
    const SharedPixels b = view[0].picture().pixels;
    ASSERT_EQ(copy[1].picture().pixels.storage(), b.storage());

    drop_oldest_pictures({&copy, &view}, 64);
    EXPECT_TRUE(copy[0].picture().pixels && copy[1].picture().pixels && view[0].picture().pixels) << "four pictures of 16 pixels fit 64";
    drop_oldest_pictures({&copy, &view}, 48);
    EXPECT_FALSE(copy[0].picture().pixels);
    EXPECT_TRUE(copy[1].picture().pixels && view[0].picture().pixels);
    drop_oldest_pictures({&copy, &view}, 32);
    EXPECT_FALSE(copy[1].picture().pixels || view[0].picture().pixels);
    EXPECT_EQ(b.holders(), 1) << "no store keeps the dropped pixels";
    EXPECT_TRUE(copy[2].picture().pixels && view[1].picture().pixels && view[2].picture().pixels);
}

TEST(ImagePatch, OutsideSizesAreClamped) {
    const ItemPatch patch = set_patch_image(ItemPatch{}, std::nullopt, 1 << 30, -5);
    EXPECT_EQ(patch.target_w, max_picture_side);
    EXPECT_EQ(patch.target_h, 0);
    EXPECT_FALSE(patch.pixels);
    EXPECT_EQ(set_patch_text(ItemPatch{.text = "old"}, "download failed").text, "download failed");
}

TEST(ImagePatch, GreyPixels) {
    struct Case {
        std::vector<std::uint8_t> pixels;
        std::int32_t w, h;
        std::uint8_t depth;
        std::vector<std::uint8_t> grey;
    };
    const std::vector<Case> cases = {
        {{255, 0, 0}, 1, 1, 3, {76}},
        {{0, 255, 0, 9}, 1, 1, 4, {149, 9}},
        {{200, 7}, 1, 1, 2, {128, 7}},
        {{3, 4}, 2, 1, 1, {128, 128}},
        {{1, 2, 3}, 0, 1, 3, {}},
        {{1, 2, 3}, 2, 1, 3, {}},  // fewer bytes than the size says
    };
    for (const Case& c : cases) EXPECT_EQ(make_grey_pixels(c.pixels, c.w, c.h, c.depth), c.grey);
}

TEST(ImagePatch, AppliesOnlyTheGivenFields) {
    DisplayEntry entry = image_entry({255, 0, 0}, 1, 1, 3);
    entry.clickable = true;
    entry.edit_extras().action = ItemAction{"t", {{"a", "b"}}, {}, {}, false};
    entry.text = "loading...";

    ItemPatch pixels_only;
    pixels_only.pixels = std::vector<std::uint8_t>{0, 0, 255, 0, 0, 255};
    pixels_only.image_w = 2;
    apply_patch_to_entry(pixels_only, entry);
    EXPECT_EQ(entry.picture().depth, 3) << "a depth of 0 keeps the entry's";
    EXPECT_EQ(entry.picture().image_w, 2);
    EXPECT_EQ(entry.text, "loading...");

    ItemPatch no_items;
    no_items.action = ItemAction{};
    apply_patch_to_entry(no_items, entry);
    EXPECT_FALSE(entry.extras().action);
    EXPECT_TRUE(entry.clickable);
    EXPECT_FALSE(entry.disabled);

    ItemPatch expire;
    expire.expired = true;
    apply_patch_to_entry(expire, entry);
    EXPECT_TRUE(entry.expired);
    EXPECT_EQ(entry.picture().grey_pixels, (std::vector<std::uint8_t>{28, 28}));

    // New pixels on an expired picture make its grey look again.
    apply_patch_to_entry(pixels_only, entry);
    ItemPatch red;
    red.pixels = std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0};
    apply_patch_to_entry(red, entry);
    EXPECT_EQ(entry.picture().grey_pixels, (std::vector<std::uint8_t>{76, 76}));
}

TEST(ImagePatch, ExpiringALinkGreysItsPicture) {
    EntryStore store;
    DisplayEntry picture = image_entry({0, 255, 0, 9}, 1, 1, 4);
    picture.edit_extras().action = ItemAction{"", {{"go", "go"}}, {}, std::string("room"), false};
    picture.clickable = true;
    store.push_back(picture);
    DisplayEntry other = picture;
    other.edit_extras().action->expire = "elsewhere";
    store.push_back(other);
    expire_actions(store, "room");
    EXPECT_TRUE(store[0].expired && store[0].strike && store[0].disabled && !store[0].clickable);
    EXPECT_FALSE(store[0].extras().action);
    EXPECT_EQ(store[0].picture().grey_pixels, (std::vector<std::uint8_t>{149, 9}));
    EXPECT_FALSE(store[1].expired);
    EXPECT_TRUE(store[1].extras().action);
}

TEST(ImagePatch, AReviewersCopyTakesTheGreyItsLiveViewMade) {
    // Entry 1 is one picture in both stores, entry 2 got other pixels in the copy.
    EntryStore view;
    for (const std::int64_t id : {1, 2}) {
        DisplayEntry picture = image_entry({0, 255, 0}, 1, 1, 3);
        picture.id = id;
        picture.edit_extras().action = ItemAction{"", {{"go", "go"}}, {}, std::string("room"), false};
        view.push_back(picture);
    }
    EntryStore copy = view;
    copy[1].edit_picture().pixels = std::vector<std::uint8_t>{255, 0, 0};
    expire_actions(view, "room");
    expire_actions(copy, "room", &view);
    EXPECT_EQ(copy[0].picture().grey_pixels.storage(), view[0].picture().grey_pixels.storage());
    EXPECT_EQ(view[0].picture().grey_pixels.holders(), 2);
    EXPECT_EQ(copy[1].picture().grey_pixels, (std::vector<std::uint8_t>{76})) << "other pixels, own grey";

    // New pixels on the expired picture: greyed once for both.
    ItemPatch red;
    red.id = 1;
    red.pixels = std::vector<std::uint8_t>{255, 0, 0};
    apply_patch_to_entry(red, view[0]);
    apply_patch_to_entry(red, copy[0], &view[0]);
    EXPECT_EQ(view[0].picture().grey_pixels, (std::vector<std::uint8_t>{76}));
    EXPECT_EQ(copy[0].picture().grey_pixels.storage(), view[0].picture().grey_pixels.storage());
}

TEST(ImagePatch, PatchesTheLiveEntryByItsId) {
    RichText view(0, 0, 400, 300, nullptr, std::make_unique<FixedMeasurer>(10, 20, 18));
    DisplayItem placeholder = set_item_text(new_image_item(nullptr, 0, 0, 0, 0, "http://x/a.png"), "loading...");
    const std::int64_t id = placeholder.id;
    view.append_item(placeholder);
    view.append_item(new_text_item("after"));
    view.patch_item_by_id(set_patch_text(ItemPatch{.id = id}, "download failed"));
    view.patch_item_by_id(set_patch_text(ItemPatch{.id = id + 1000}, "nobody"));
    EXPECT_EQ(view.entries()[0].text, "download failed");
    EXPECT_EQ(view.entries()[1].text, "after");
}
