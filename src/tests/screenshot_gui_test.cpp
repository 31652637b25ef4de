// Shots of the tab strip: their names and their pictures.
#include "app/screenshot.hpp"
#include "windows/term_tab_widgets.hpp"

#include "support/notice_on_screen.hpp"
#include "widgets/notice.hpp"

#include "platform/fonts.hpp"
#include "platform/known_folders.hpp"
#include "testkit/child_test.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Scroll.H>

#include <sys/resource.h>
#include <zlib.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct PngChunk {
    std::string type;
    std::vector<std::uint32_t> fields;  // the data as big-endian 32-bit numbers
    bool check_sum_holds = false;
};

// The chunks of a PNG file in their order.
std::vector<PngChunk> png_chunks(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               bytes[at + 3];
    };
    std::vector<PngChunk> chunks;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = be32(at);
        if (at + 12 + length > bytes.size()) break;
        PngChunk chunk{std::string(bytes.begin() + at + 4, bytes.begin() + at + 8), {}, false};
        for (std::size_t field = 0; field + 4 <= length && length <= 64; field += 4) chunk.fields.push_back(be32(at + 8 + field));
        chunk.check_sum_holds = crc32(0, bytes.data() + at + 4, length + 4) == be32(at + 8 + length);
        chunks.push_back(std::move(chunk));
        at += 12 + length;
    }
    return chunks;
}

TEST(Screenshot, NamesHoldMonthProfileAndTimeOfDay) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 15;
    local.tm_hour = 18;
    local.tm_min = 30;
    local.tm_sec = 5;
    EXPECT_EQ(screenshot_file_name(local, 123, std::string("abc")), "202612_abc_183005123.png");
    EXPECT_EQ(screenshot_file_name(local, 7, std::string("a/b:c")), "202612_a_b_c_183005007.png");
    EXPECT_EQ(screenshot_file_name(local, 0, std::nullopt), "202612__183005000.png");
}

TEST(Screenshot, TabStripBecomesAPngWithoutMostOfTheCommandRow) {
    setup_fonts();
    MainWindowUi main = build_main_window();
    std::unique_ptr<Fl_Double_Window> window(main.main_window);
    testkit::TempDir dir;

    ASSERT_TRUE(save_tab_strip_png(*main.tab_strip, dir / "empty.png"));
    Fl_PNG_Image empty((dir / "empty.png").c_str());
    EXPECT_EQ(empty.w(), main.tab_strip->w());
    EXPECT_EQ(empty.h(), main.tab_strip->h());  // no tab: nothing cut

    main.tab_strip->begin();
    TermTabUi tab = build_term_tab_widgets(5, 49, 1190, 651, std::string("测试"));
    main.tab_strip->end();
    Fl_Group::current(nullptr);  // end() leaves the main window open for building
    main.tab_strip->value(tab.tab_group);
    tab.display.append_item(vistra::new_text_item("截图里的文字\n"));
    testkit::pump_for(100ms);
    ASSERT_TRUE(save_tab_strip_png(*main.tab_strip, dir / "tab.png"));
    Fl_PNG_Image shot((dir / "tab.png").c_str());
    EXPECT_EQ(shot.w(), main.tab_strip->w());
    EXPECT_EQ(shot.h(), main.tab_strip->h() - (tab.input_row->h() - 5));
    // sRGB, with the gamma of 1/2.2 and the sRGB chromaticities for readers that know no sRGB;
    // all before the picture data.
    std::vector<std::string> before_data;
    for (const PngChunk& chunk : png_chunks(dir / "tab.png")) {
        EXPECT_TRUE(chunk.check_sum_holds) << chunk.type;
        if (chunk.type == "IDAT") break;
        before_data.push_back(chunk.type);
        if (chunk.type == "gAMA") {
            EXPECT_EQ(chunk.fields, (std::vector<std::uint32_t>{45454}));
        }
        if (chunk.type == "cHRM") {
            EXPECT_EQ(chunk.fields, (std::vector<std::uint32_t>{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}));
        }
    }
    for (const char* type : {"IHDR", "sRGB", "gAMA", "cHRM"}) {
        EXPECT_NE(std::find(before_data.begin(), before_data.end(), type), before_data.end()) << type;
    }
    EXPECT_FALSE(save_tab_strip_png(*main.tab_strip, dir / "missing" / "x.png"));

    // An existing file is left as it is.
    std::ofstream(dir / "taken.png") << "mine";
    EXPECT_FALSE(save_tab_strip_png(*main.tab_strip, dir / "taken.png"));
    std::ifstream kept(dir / "taken.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
}

// Pixels of the widget's place in the picture that differ from the place's top left one, the
// background that the views keep above their first line.
int ink_in(const Fl_PNG_Image& shot, const Fl_Widget& tab_strip, const Fl_Widget& area) {
    const int left = area.x() - tab_strip.x(), top = area.y() - tab_strip.y();
    const auto* pixels = reinterpret_cast<const unsigned char*>(shot.data()[0]);
    const int line = shot.ld() ? shot.ld() : shot.w() * shot.d();
    const auto at = [&](int x, int y) { return pixels + y * line + x * shot.d(); };
    const unsigned char* background = at(left + 1, top + 1);
    int ink = 0;
    // Not the reviewer's dashed bottom line, nor the scroll bar.
    for (int y = top; y < std::min(top + area.h() - 10, shot.h()); ++y) {
        for (int x = left; x < std::min(left + area.w() - 12, shot.w()); ++x) {
            ink += !std::equal(background, background + 3, at(x, y));
        }
    }
    return ink;
}

TEST(Screenshot, ShotWithTheReviewerOpenShowsBothPanes) {
    setup_fonts();
    MainWindowUi main = build_main_window();
    std::unique_ptr<Fl_Double_Window> window(main.main_window);
    main.tab_strip->begin();
    TermTabUi tab = build_term_tab_widgets(5, 49, 1190, 651, std::string("回顾"));
    main.tab_strip->end();
    Fl_Group::current(nullptr);
    main.tab_strip->value(tab.tab_group);
    main.main_window->show();
    for (int i = 0; i < 80; ++i) tab.display.append_item(vistra::new_text_item("第 " + std::to_string(i) + " 行文字\n"));
    testkit::pump_for(100ms);
    ASSERT_TRUE(tab.display.open_reviewer().value_or(false));
    ASSERT_TRUE(testkit::pump_until([&] { return tab.display.reviewer() && tab.display.reviewer()->scroll(); }));
    testkit::pump_for(100ms);
    // The last redraw before the shot covers the reviewer only, as when a window that was over
    // it goes away: the clip of that redraw must not cut the shot.
    const Fl_Widget& reviewer = *tab.display.reviewer()->scroll();
    Fl::flush();
    main.main_window->damage(FL_DAMAGE_ALL, reviewer.x(), reviewer.y(), reviewer.w(), reviewer.h());
    Fl::flush();
    testkit::TempDir dir;
    ASSERT_TRUE(save_tab_strip_png(*main.tab_strip, dir / "review.png"));
    Fl_PNG_Image shot((dir / "review.png").c_str());
    ASSERT_GE(shot.d(), 3);
    EXPECT_GT(ink_in(shot, *main.tab_strip, *tab.display.reviewer()->scroll()), 200) << "the reviewer";
    EXPECT_GT(ink_in(shot, *main.tab_strip, *tab.display.frame()), 200) << "the live pane";
}

// Run alone in a child: every file it writes is cut at 256 bytes, as a full disk cuts it.
TEST(Screenshot, DISABLED_OnAFullDiskTellsAndLeavesNoFile) {
    setup_fonts();
    MainWindowUi main = build_main_window();
    std::unique_ptr<Fl_Double_Window> window(main.main_window);
    main.main_window->show();
    testkit::pump_for(100ms);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit cut{256, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cut), 0);
    take_screenshot(main, std::string("满盘"));
    ::setrlimit(RLIMIT_FSIZE, &before);  // the test's report is a file too
    ASSERT_TRUE(testkit::pump_until([] { return test::notice_on_screen() != nullptr; }));
    std::string shown;
    NoticeWindowWidget& notice = *test::notice_on_screen();
    for (int i = 0; i < notice.children(); ++i) shown += notice.child(i)->label() ? notice.child(i)->label() : "";
    EXPECT_NE(shown.find("截图失败"), std::string::npos) << shown;
    EXPECT_TRUE(fs::is_empty(pictures_folder()));
    destroy_notice_window(&notice);
}

TEST(Screenshot, OnAFullDiskTellsAndLeavesNoFile) {
    testkit::TempDir dir;
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "图片");
    std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << (dir / "图片").string() << "\"\n";
    EXPECT_TRUE(testkit::run_test_in_child("Screenshot", "DISABLED_OnAFullDiskTellsAndLeavesNoFile",
                                           {"XDG_CONFIG_HOME=" + (dir / "config").string()}));
    EXPECT_TRUE(fs::is_empty(dir / "图片"));
}

TEST(Screenshot, FolderIsThePicturesFolderOrOneBesideTheData) {
    const fs::path home = "/home/u";
    struct Case {
        fs::path pictures;
        fs::path data;
        fs::path folder;
    };
    const Case cases[] = {
        {"/home/u/图片", "/opt/orvane/data", "/home/u/图片"},
        {"/home/u", "/opt/orvane/data", "/opt/orvane/screenshots"},   // no pictures folder: never the home
        {"/home/u/", "/opt/orvane/data/", "/opt/orvane/screenshots"},
        {"", "/opt/orvane/data", "/opt/orvane/screenshots"},
    };
    for (const Case& c : cases) EXPECT_EQ(screenshot_folder(c.pictures, home, c.data), c.folder) << c.pictures;
    EXPECT_EQ(screenshot_folder("/home/u", home, "data"), fs::current_path() / "screenshots");
}

TEST(Screenshot, ATakenNameGetsACounter) {
    testkit::TempDir dir;
    EXPECT_EQ(unused_screenshot_path(dir.path(), "a_1.png"), dir / "a_1.png");
    for (const char* name : {"shot.png", "shot_1.png"}) std::ofstream(dir / name) << "x";
    EXPECT_EQ(unused_screenshot_path(dir.path(), "shot.png"), dir / "shot_2.png");
}

}  // namespace
}  // namespace orvane
