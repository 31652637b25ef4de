#include "platform/fonts.hpp"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <string>

namespace {

// The setup installs one family with Chinese coverage in a proportional and a monospaced cut.
constexpr const char* kSans = "WenQuanYi Micro Hei";
constexpr const char* kMono = "WenQuanYi Micro Hei Mono";

struct FontCase {
    const char* name;
    std::string expected;
};

TEST(Fonts, ResolvesAnyNameToACoveringFaceWithItsStyle) {
    const FontCase cases[] = {
        {"Consolas", std::string(" ") + kMono},
        {"Consolas Bold", std::string("B") + kMono},
        {"KaiTi", std::string(" ") + kSans},
        {"Helvetica", std::string(" ") + kSans},
        {"helvetica italic", std::string("I") + kSans},
        {"Helvetica Bold Italic", std::string("P") + kSans},
        {"  Courier   bold ", std::string("B") + kMono},
        {"No Such Font Anywhere", std::string(" ") + kSans},
        {"", std::string(" ") + kSans},
        // A style word only counts as a whole trailing word.
        {"Kobold", std::string(" ") + kSans},
    };
    for (const auto& c : cases) EXPECT_EQ(orvane::resolve_font_name(c.name), c.expected) << c.name;
}

TEST(Fonts, SetupMapsStandardAndScreenFonts) {
    orvane::setup_fonts();
    EXPECT_EQ(std::string(Fl::get_font(FL_HELVETICA)), std::string(" ") + kSans);
    EXPECT_EQ(std::string(Fl::get_font(FL_HELVETICA_BOLD_ITALIC)), std::string("P") + kSans);
    EXPECT_EQ(std::string(Fl::get_font(FL_COURIER_BOLD)), std::string("B") + kMono);
    EXPECT_EQ(std::string(Fl::get_font(FL_SCREEN)), std::string(" ") + kMono);
    EXPECT_EQ(std::string(Fl::get_font(FL_SCREEN_BOLD)), std::string("B") + kMono);

    orvane::set_font(FL_FREE_FONT, "KaiTi");
    EXPECT_EQ(std::string(Fl::get_font(FL_FREE_FONT)), std::string(" ") + kSans);
}

}  // namespace
