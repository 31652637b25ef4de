// Shots of the tab strip: their names and their pictures.
#include "app/screenshot.hpp"
#include "windows/term_tab_widgets.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <FL/Fl_PNG_Image.H>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
    EXPECT_FALSE(save_tab_strip_png(*main.tab_strip, dir / "missing" / "x.png"));

    // An existing file is left as it is.
    std::ofstream(dir / "taken.png") << "mine";
    EXPECT_FALSE(save_tab_strip_png(*main.tab_strip, dir / "taken.png"));
    std::ifstream kept(dir / "taken.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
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
