#include <gtest/gtest.h>

#include "support/geometry.hpp"
#include "windows/small_windows.hpp"

#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>

#include <chrono>
#include <memory>
#include <string>

namespace orvane::test {
namespace {

using namespace std::chrono_literals;

template <class Ui>
struct Built {
    explicit Built(Ui made, Fl_Double_Window* window_of) : ui(made), window(window_of) {
        testkit::pump_for(80ms);
    }
    Ui ui;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST(AboutWindow, ThreeEqualRowsWithTheHomePageBesideItsLabel) {
    setup_fonts();
    AboutUi made = build_about_window();
    Built<AboutUi> built(made, made.about_window);
    const AboutUi& ui = built.ui;
    EXPECT_EQ(rect_of(ui.about_window), (Rect{602, 270, 300, 200}));
    EXPECT_STREQ(ui.about_window->label(), "关于Orvane");
    EXPECT_EQ(ui.about_window->resizable(), nullptr);
    const Fl_Group& outer = *ui.name_box->parent()->parent();
    EXPECT_EQ(misplaced({{"first row", outer.child(0), {0, 0, 300, 67}},
                         {"name_box", ui.name_box, {0, 0, 300, 67}},
                         {"second row", outer.child(1), {0, 67, 300, 67}},
                         {"home_page_output", ui.home_page_output, {110, 67, 190, 67}},
                         {"third row", outer.child(2), {0, 134, 300, 66}}}),
              std::vector<std::string>{});
    EXPECT_STREQ(ui.home_page_output->value(), home_page_address);
    EXPECT_STREQ(ui.home_page_output->label(), "主页地址");
    EXPECT_FALSE(ui.home_page_output->visible_focus());
    EXPECT_EQ(ui.home_page_output->cursor_color(), 52u);
    EXPECT_EQ(ui.name_box->align(), FL_ALIGN_IMAGE_NEXT_TO_TEXT);
}

class GlobalVarsTest : public testing::Test {
protected:
    void SetUp() override {
        setup_fonts();
        ui = build_global_vars_window();
        window.reset(ui.globals_window);
        testkit::pump_for(80ms);
    }
    GlobalVarsUi ui;
    std::unique_ptr<Fl_Double_Window> window;
};

TEST_F(GlobalVarsTest, PanesRowsAndEditorSitWhereTheDesignPutsThem) {
    // The toolkit keeps the window on the screen, so its place may move; its size may not.
    EXPECT_EQ(ui.globals_window->w(), 800);
    EXPECT_EQ(ui.globals_window->h(), 600);
    EXPECT_EQ(ui.globals_window->resizable(), ui.globals_tile);
    const Fl_Widget* left = ui.var_list->parent();
    const Fl_Widget* right = ui.type_row->parent()->parent();
    EXPECT_EQ(misplaced({{"globals_tile", ui.globals_tile, {0, 0, 800, 600}},
                         {"left pane", left, {0, 0, 200, 600}},
                         {"add_var_button", ui.add_var_button, {2, 2, 97, 32}},
                         {"refresh_button", ui.refresh_button, {101, 2, 97, 32}},
                         {"var_browser", ui.var_list, {2, 34, 196, 539}},
                         {"var_status_box", ui.list_status_box, {2, 573, 196, 25}},
                         {"right pane", right, {200, 0, 600, 600}},
                         {"title frame", ui.var_title_box->parent(), {200, 2, 580, 28}},
                         {"var_title_box", ui.var_title_box, {211, 3, 568, 26}},
                         {"type_row", ui.type_row, {202, 34, 596, 23}},
                         {"type_string", ui.type_radio_string, {212, 34, 78, 23}},
                         {"type_integer", ui.type_radio_integer, {295, 34, 78, 23}},
                         {"type_number", ui.type_radio_number, {378, 34, 78, 23}},
                         {"type_boolean", ui.type_radio_boolean, {461, 34, 78, 23}},
                         {"type_table", ui.type_radio_table, {544, 34, 78, 23}},
                         {"type_function", ui.type_radio_function, {627, 34, 78, 23}},
                         {"type_nil", ui.type_radio_nil, {710, 34, 78, 23}},
                         {"value_editor", ui.value_editor, {202, 59, 596, 481}},
                         {"save row", ui.save_var_button->parent(), {200, 542, 600, 58}},
                         {"save note", ui.save_var_button->parent()->child(0), {201, 548, 498, 46}},
                         {"save_var_button", ui.save_var_button, {719, 548, 60, 46}},
                         {"completion_list", ui.completion_list, {400, 300, 300, 200}}}),
              std::vector<std::string>{});
    EXPECT_EQ(ui.completion_list->parent(), ui.globals_window);
    EXPECT_FALSE(static_cast<Fl_Widget*>(ui.completion_list)->visible());
    EXPECT_EQ(ui.save_var_button->shortcut(), 0x40073);
    EXPECT_EQ(ui.value_editor->textfont(), 13);
    EXPECT_EQ(ui.value_editor->linenumber_width(), 30);
    ASSERT_NE(ui.value_editor->buffer(), nullptr);
}

TEST_F(GlobalVarsTest, TypeButtonsAreOneRadioGroupStartingOnString) {
    Fl_Round_Button* all[] = {ui.type_radio_string, ui.type_radio_integer, ui.type_radio_number, ui.type_radio_boolean,
                              ui.type_radio_table, ui.type_radio_function, ui.type_radio_nil};
    auto selected = [&] {
        std::vector<std::string> out;
        for (Fl_Round_Button* b : all)
            if (b->value()) out.push_back(b->label());
        return out;
    };
    EXPECT_EQ(selected(), std::vector<std::string>{"String"});
    testkit::click(*ui.type_radio_table);
    EXPECT_EQ(selected(), std::vector<std::string>{"Table"});
}

TEST_F(GlobalVarsTest, PaneBorderStopsAtTheDragLimit) {
    // A marker under the tile, only to aim the pointer at the pane border.
    auto* marker = new Fl_Box(198, 290, 4, 20);
    ui.globals_window->insert(*marker, 0);
    testkit::drag(*marker, -300, 0);
    EXPECT_EQ(ui.var_list->parent()->w(), 25);
    marker->position(23, 290);
    testkit::drag(*marker, 900, 0);
    EXPECT_EQ(ui.var_list->parent()->w(), 775);
}

TEST(HistoryViewer, DisplayGrowsAndTheSearchFieldKeepsItsCorner) {
    setup_fonts();
    HistoryViewerUi made = build_history_viewer_window();
    Built<HistoryViewerUi> built(made, made.history_window);
    const HistoryViewerUi& ui = built.ui;
    EXPECT_EQ(rect_of(ui.history_window), (Rect{286, 309, 800, 600}));
    EXPECT_EQ(misplaced({{"display", ui.display.container(), {5, 5, 790, 553}},
                         {"search row", ui.search_input->parent(), {5, 563, 790, 32}},
                         {"search_input", ui.search_input, {495, 563, 300, 32}}}),
              std::vector<std::string>{});
    EXPECT_STREQ(ui.search_input->label(), "搜索字词：");
    EXPECT_EQ(ui.search_input->when(), 10);
    ui.history_window->size(1000, 700);
    testkit::pump_for(30ms);
    EXPECT_EQ(misplaced({{"display", ui.display.container(), {5, 5, 990, 653}},
                         {"search_input", ui.search_input, {695, 663, 300, 32}}}),
              std::vector<std::string>{});
}

TEST(PublicMessageWindow, DisplayFillsTheNonModalWindow) {
    setup_fonts();
    PublicMessageUi made = build_public_message_window();
    Built<PublicMessageUi> built(made, made.message_window);
    const PublicMessageUi& ui = built.ui;
    EXPECT_EQ(rect_of(ui.message_window), (Rect{68, 451, 800, 600}));
    EXPECT_STREQ(ui.message_window->label(), "公共消息窗口");
    EXPECT_TRUE(ui.message_window->non_modal());
    EXPECT_FALSE(ui.message_window->modal());
    EXPECT_EQ(rect_of(ui.display.container()), (Rect{0, 0, 800, 600}));
    EXPECT_EQ(ui.display.container()->color(), 54u);
}

}  // namespace
}  // namespace orvane::test
