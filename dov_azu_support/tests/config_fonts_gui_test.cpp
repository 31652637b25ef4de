#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <gtest/gtest.h>

#include "dov_azu_support/config.hpp"

namespace {

TEST(ConfigFontsGui, ToolkitFontByTheNameItsListShows) {
    const int count = Fl::set_fonts(nullptr);
    ASSERT_GT(count, FL_FREE_FONT);
    for (const int font : {int(FL_COURIER_BOLD), int(FL_TIMES_ITALIC), count - 1}) {
        const std::string name = Fl::get_font_name(font);
        const int found = dov::font_by_name_or(name, 9);
        EXPECT_LE(found, font);
        EXPECT_EQ(std::string(Fl::get_font_name(found)), name);
    }
    EXPECT_EQ(dov::font_by_name_or(std::string("No Such Font Anywhere"), 9), 0);
}

}  // namespace
