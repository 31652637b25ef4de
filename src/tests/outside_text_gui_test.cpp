// Texts from outside (names, addresses, server text) shown in the labels of the dialogs and
// windows: a lone "@" there starts a symbol that takes the place of the text after it, so a
// name with one would show cut off.
#include "support/dialog_fixture.hpp"
#include "widgets/confirm.hpp"
#include "windows/account_list.hpp"
#include "windows/timer_editor_layout.hpp"
#include "windows/trigger_editor_layout.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

struct Area {
    Fl_Window* window;
    int x, y, w, h;
};

std::vector<uchar> pixels(const Area& area) {
    area.window->make_current();
    std::unique_ptr<uchar[]> rgb(fl_read_image(nullptr, area.x, area.y, area.w, area.h));
    return {rgb.get(), rgb.get() + 3 * area.w * area.h};
}

// Width of what was drawn over `before`: from the first to the last column that changed.
int drawn_width(const Area& area, const std::vector<uchar>& before) {
    const std::vector<uchar> after = pixels(area);
    int first = area.w, last = -1;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] == before[i]) continue;
        const int col = static_cast<int>(i / 3) % area.w;
        first = std::min(first, col);
        last = std::max(last, col);
    }
    return last < first ? 0 : last - first + 1;
}

// Shows `window` on top and lets it draw, so that what it shows can be read back.
void show_drawn(Fl_Window& window) {
    window.show();
    window.redraw();
    testkit::pump_for(std::chrono::milliseconds(50));
    Fl::flush();
}

Area first_line(Fl_Browser& list) {
    return {list.window(), list.x() + Fl::box_dx(list.box()), list.y() + Fl::box_dy(list.box()),
            list.w() - Fl::box_dw(list.box()), list.textsize() + 4};
}

// Each list's first line, or the tree's first item, as empty and then holding `name`: the
// changed columns span the name's width when it is drawn as it is.
void expect_drawn_whole(Fl_Window& window, const std::vector<Fl_Browser*>& lists, Fl_Tree* tree, const char* name) {
    std::vector<Area> areas;
    std::vector<std::pair<Fl_Font, Fl_Fontsize>> fonts;
    for (Fl_Browser* list : lists) {
        list->clear();
        list->add("");
        areas.push_back(first_line(*list));
        fonts.emplace_back(list->textfont(), list->textsize());
    }
    Fl_Tree_Item* item = nullptr;
    if (tree) {
        tree->clear();
        item = tree->add("x");
        item->label("");
    }
    show_drawn(window);
    if (item) {  // the label's place is known once drawn; the area stops short of the scrollbar
        areas.push_back({&window, item->label_x(), item->label_y(), tree->x() + tree->w() - item->label_x() - 20,
                         item->label_h()});
        fonts.emplace_back(tree->item_labelfont(), tree->item_labelsize());
    }
    std::vector<std::vector<uchar>> before;
    for (const Area& area : areas) before.push_back(pixels(area));
    for (Fl_Browser* list : lists) list->text(1, name);
    if (item) item->label(name);
    show_drawn(window);
    for (std::size_t i = 0; i < areas.size(); ++i) {
        fl_font(fonts[i].first, fonts[i].second);
        EXPECT_NEAR(drawn_width(areas[i], before[i]), fl_width(name), 3)
            << (i == lists.size() ? "tree" : lists[i]->label() ? lists[i]->label() : "list") << ": " << name;
    }
}

// List lines and tree items use their texts as keys, so they must draw the name as it is.
TEST_F(OutsideText, ListLinesAndTreeItemsShowNamesWhole) {
    TimerEditorUi timers = build_timer_editor_window();
    std::unique_ptr<Fl_Window> timer_window(timers.window);
    TriggerEditorUi triggers = build_trigger_editor_window();
    std::unique_ptr<Fl_Window> trigger_window(triggers.window);
    triggers.main_tabs->value(triggers.test_tab);
    for (const char* name : {"@bob", "a@b", "@b@i"}) {
        triggers.window->hide();
        expect_drawn_whole(*timers.window, {timers.group_list, timers.item_list}, nullptr, name);
        timers.window->hide();
        expect_drawn_whole(*triggers.window, {triggers.test_expr_browser}, triggers.trigger_tree, name);
    }
    triggers.window->hide();
    AccountListUi accounts = build_account_list_window();
    std::unique_ptr<Fl_Window> account_window(accounts.account_window);
    for (const char* name : {"@bob", "a@b"}) {
        expect_drawn_whole(*accounts.account_window, {accounts.template_browser}, nullptr, name);
    }
}

}  // namespace
}  // namespace orvane::test
