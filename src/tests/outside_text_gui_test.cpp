// Texts from outside (names, addresses, server text) shown in the labels of the dialogs and
// windows: a lone "@" there starts a symbol that takes the place of the text after it, so a
// name with one would show cut off.
#include "support/dialog_fixture.hpp"
#include "widgets/confirm.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <functional>
#include <string>

#include "fltk_simple_widgets/info_win.hpp"  // last: it brings in X11 macros

namespace orvane::test {
namespace {

using OutsideText = DialogFixture;

TEST_F(OutsideText, NamesWithAnAtSignShowWhole) {
    const std::string text = "删除 [bob@mud.example:4000] 吗？";
    struct Case {
        const char* window;
        std::function<const Fl_Widget*()> show;
    };
    const Case cases[] = {
        {"notice", [&]() -> const Fl_Widget* {
             show_notice(text, NoticeKind::Warning, anchor.get());
             return newest() ? newest()->child(0) : nullptr;
         }},
        {"confirmation", [&]() -> const Fl_Widget* { return confirm(text, anchor.get(), [](bool) {}).first; }},
        {"info window", [&]() -> const Fl_Widget* {
             fsw::show_info(0, 0, 400, 100, "说明", text, nullptr, std::nullopt, std::nullopt);
             return fsw::shared_info_win()->text_box;
         }},
    };
    for (const Case& c : cases) {
        const Fl_Widget* shown = c.show();
        ASSERT_NE(shown, nullptr) << c.window;
        fl_font(shown->labelfont(), shown->labelsize());
        int drawn_w = 0, drawn_h = 0, plain_w = 0, plain_h = 0;
        fl_measure(shown->label(), drawn_w, drawn_h, 1);  // as the label is drawn
        fl_measure(text.c_str(), plain_w, plain_h, 0);
        EXPECT_EQ(drawn_w, plain_w) << c.window;
    }
    fsw::shared_info_win()->window->hide();
}

}  // namespace
}  // namespace orvane::test
