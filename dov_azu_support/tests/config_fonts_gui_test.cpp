#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <gtest/gtest.h>

#include "dov_azu_support/config.hpp"

namespace {

TEST(ConfigFontsGui, ToolkitFontByName) {
    Fl::set_font(FL_SCREEN, "Consolas");
    Fl::set_font(FL_SCREEN_BOLD, "Consolas Bold");
    EXPECT_EQ(dov::font_by_name_or(std::string("Consolas"), 9), FL_SCREEN);
    EXPECT_EQ(dov::font_by_name_or(std::string("Consolas Bold"), 9), FL_SCREEN_BOLD);
    EXPECT_EQ(dov::font_by_name_or(std::string("No Such Font Anywhere"), 9), 0);

    // A name as the toolkit's font list shows it.
    const int listed = Fl::set_fonts(nullptr) - 1;
    ASSERT_GE(listed, FL_FREE_FONT);
    const std::string name = Fl::get_font_name(listed);
    const int found = dov::font_by_name_or(name, 9);
    EXPECT_EQ(std::string(Fl::get_font_name(found)), name);
}

}  // namespace
