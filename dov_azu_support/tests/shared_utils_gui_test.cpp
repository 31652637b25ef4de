#include "dov_azu_support/shared_utils.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>

namespace {

// The last five known fonts renamed, so the names are known exactly.
class BoldFonts : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = Fl::set_fonts(nullptr) - 5;
        const char* names[] = {" Orvane Test", "BOrvane Test", "IOrvane Test", "POrvane Test", " Ab"};
        for (int i = 0; i < 5; ++i) {
            system_names_[i] = Fl::get_font(base_ + i);
            Fl::set_font(base_ + i, names[i]);
        }
    }
    // The toolkit owns the system names: put them back.
    void TearDown() override {
        for (int i = 0; i < 5; ++i) Fl::set_font(base_ + i, system_names_[i]);
    }
    Fl_Font plain() const { return base_; }
    Fl_Font bold() const { return base_ + 1; }
    Fl_Font italic() const { return base_ + 2; }
    Fl_Font bold_italic() const { return base_ + 3; }
    Fl_Font short_name() const { return base_ + 4; }

    Fl_Font base_ = 0;
    const char* system_names_[5] = {};
};

TEST_F(BoldFonts, BoldFaceOfEachStyle) {
    EXPECT_EQ(dov::bold_font_of(plain()), bold());
    EXPECT_EQ(dov::bold_font_of(italic()), bold_italic());
    EXPECT_EQ(dov::bold_font_of(bold()), bold());
    EXPECT_EQ(dov::bold_font_of(bold_italic()), bold_italic());
    EXPECT_EQ(dov::bold_font_of(short_name()), 0) << "no bold face known";
}

TEST_F(BoldFonts, RecognisesBoldNames) {
    EXPECT_TRUE(dov::is_bold_font(bold()));
    EXPECT_TRUE(dov::is_bold_font(bold_italic()));
    EXPECT_FALSE(dov::is_bold_font(plain()));
    EXPECT_FALSE(dov::is_bold_font(italic()));
    EXPECT_FALSE(dov::is_bold_font(short_name()));
}

TEST(ScriptNames, OneSharedList) {
    auto list = dov::script_name_list();
    {
        std::unique_lock lock(list->lock);
        list->names.push_back({"and", {0, 7, 2}});
    }
    std::shared_lock lock(dov::script_name_list()->lock);
    EXPECT_EQ(dov::script_name_list()->names.back(), (dov::ScriptName{"and", {0, 7, 2}}));
}

}  // namespace
