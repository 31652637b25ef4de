#include "windows/small_windows.hpp"
#include "platform/work_area.hpp"

#include "windows/build_steps.hpp"

#include <FL/Fl_Text_Buffer.H>

namespace orvane {

namespace {

constexpr Fl_Color kSmallPaneColor = 54;

Fl_Button* pane_button(int x, const char* label, const char* tooltip, int label_size, Fl_Color label_color) {
    auto* button = new Fl_Button(x, 2, 97, 32, label);
    if (tooltip) button->tooltip(tooltip);
    button->color(kSmallPaneColor);
    button->box(FL_THIN_UP_FRAME);
    button->labelsize(label_size);
    button->labelcolor(label_color);
    return button;
}

Fl_Round_Button* type_radio(int x, const char* label) {
    auto* radio = new Fl_Round_Button(x, 34, 78, 23, label);
    radio->type(FL_RADIO_BUTTON);
    radio->down_box(FL_ROUND_DOWN_BOX);
    return radio;
}

void build_left_pane(GlobalVarsUi& ui) {
    Flex* pane = build::flex(Flex::COLUMN, 0, 0, 200, 600,
                             {.margins = {{2, 2, 2, 2}}, .color = kSmallPaneColor, .box = FL_FLAT_BOX});
    Flex* buttons = build::flex(Flex::ROW, 2, 2, 196, 32, {.gap = 2});
    ui.add_var_button = pane_button(2, "@plus", "新增全局变量。", 20, 4);
    ui.refresh_button = pane_button(101, "@refresh", nullptr, 16, 2);
    buttons->end();
    auto* var_browser = new Handled<Fl_Multi_Browser>(2, 34, 196, 539);
    var_browser->type(FL_MULTI_BROWSER);
    var_browser->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    auto* var_status_box = new Fl_Box(2, 573, 196, 25);
    var_status_box->align(84);
    var_status_box->labelsize(10);
    pane->end();
    build::fix(*pane, {{0, 32}, {2, 25}});
    ui.var_list = var_browser;
    ui.list_status_box = var_status_box;
}

void build_right_pane(GlobalVarsUi& ui) {
    Flex* pane = build::flex(Flex::COLUMN, 200, 0, 600, 600, {.color = kSmallPaneColor, .box = FL_FLAT_BOX});
    Flex* title_row = build::flex(Flex::ROW, 200, 0, 600, 32, {.margins = {{0, 2, 20, 2}}, .color = kSmallPaneColor});
    Flex* title_frame = build::flex(Flex::COLUMN, 200, 2, 580, 28,
                                    {.margins = {{10, 0, 0, 0}}, .color = kSmallPaneColor, .box = FL_THIN_UP_BOX});
    ui.var_title_box = new Fl_Box(211, 3, 568, 26);
    ui.var_title_box->align(84);
    ui.var_title_box->labelfont(1);
    ui.var_title_box->labelsize(16);
    title_frame->end();
    title_row->end();

    Flex* editor_column = build::flex(Flex::COLUMN, 200, 32, 600, 510, {.gap = 2, .margins = {{2, 2, 2, 2}}});
    ui.type_row = build::flex(Flex::ROW, 202, 34, 596, 23, {.gap = 5, .margins = {{10, 0, 10, 0}}});
    auto* type_string = type_radio(212, "String");
    type_string->value(1);
    auto* type_integer = type_radio(295, "Integer");
    auto* type_number = type_radio(378, "Number");
    auto* type_boolean = type_radio(461, "Boolean");
    auto* type_table = type_radio(544, "Table");
    auto* type_function = type_radio(627, "Function");
    auto* type_nil = type_radio(710, "Nil");
    ui.type_row->end();

    ui.value_editor = new ValueEditor(202, 59, 596, 481);
    ui.value_editor->labelfont(13);
    ui.value_editor->when(FL_WHEN_CHANGED);
    ui.value_editor->textfont(13);
    ui.value_editor->textsize(16);
    ui.value_editor->buffer()->canUndo(1);
    ui.value_editor->linenumber_width(30);
    editor_column->end();
    build::fix(*editor_column, {{0, 23}});

    Flex* save_row = build::flex(Flex::ROW, 200, 542, 600, 58,
                                 {.gap = 20, .margins = {{0, 5, 20, 5}}, .color = kSmallPaneColor, .box = FL_THIN_UP_BOX,
                                  .no_label = true});
    auto* note = new Fl_Box(201, 548, 498, 46, "保存选中的用户级变量，并应用到所有Lua虚拟机的全局变量中。");
    note->align(152);
    ui.save_var_button = new Fl_Button(719, 548, 60, 46, "@+9filesave");
    ui.save_var_button->tooltip("保存当前变量。\nCtrl+S");
    ui.save_var_button->shortcut(FL_CTRL + 's');
    ui.save_var_button->color(53);
    ui.save_var_button->box(FL_THIN_UP_BOX);
    save_row->end();
    build::fix(*save_row, {{1, 60}});
    pane->end();
    build::fix(*pane, {{0, 32}, {2, 58}});
    ui.type_radio_string = type_string;
    ui.type_radio_integer = type_integer;
    ui.type_radio_number = type_number;
    ui.type_radio_boolean = type_boolean;
    ui.type_radio_table = type_table;
    ui.type_radio_function = type_function;
    ui.type_radio_nil = type_nil;
}

vistra::RichText flat_display(int x, int y, int w, int h) {
    vistra::RichText display(x, y, w, h);
    display.container()->box(FL_FLAT_BOX);
    return display;
}

}  // namespace

AboutUi build_about_window() {
    AboutUi ui;
    ui.about_window = build::window(602, 270, 300, 200, "关于Orvane", {.color = 52});
    ui.about_window->resizable(nullptr);
    Flex* outer = build::flex(Flex::COLUMN, 0, 0, 300, 200);
    Flex* first = build::flex(Flex::COLUMN, 0, 0, 300, 67);
    ui.name_box = new Fl_Box(0, 0, 300, 67, "Orvane");
    ui.name_box->align(FL_ALIGN_IMAGE_NEXT_TO_TEXT);
    first->end();
    Flex* second = build::flex(Flex::COLUMN, 0, 67, 300, 67, {.margins = {{110, 0, 0, 0}}});
    ui.home_page_output = new Fl_Output(110, 67, 190, 67, "主页地址");
    ui.home_page_output->value(home_page_address);
    ui.home_page_output->color(52);
    ui.home_page_output->box(FL_FLAT_BOX);
    ui.home_page_output->clear_visible_focus();
    ui.home_page_output->cursor_color(ui.home_page_output->color());
    second->end();
    build::flex(Flex::COLUMN, 0, 134, 300, 66)->end();
    outer->end();
    ui.about_window->end();
    show_in_work_area(*ui.about_window);
    return ui;
}

GlobalVarsUi build_global_vars_window() {
    GlobalVarsUi ui;
    ui.globals_window = build::window(339, 494, 800, 600, "全局变量", {.color = kSmallPaneColor, .min_size = std::pair{400, 300}});
    ui.globals_tile = new Fl_Tile(0, 0, 800, 600);
    ui.globals_window->resizable(ui.globals_tile);
    auto* drag_limit = new Fl_Box(25, 25, 750, 550);
    drag_limit->hide();
    ui.globals_tile->resizable(drag_limit);
    build_left_pane(ui);
    build_right_pane(ui);
    ui.globals_tile->end();

    ui.completion_list = new CompletionPopup(400, 300, 300, 200, "按 tab 选择第一项");
    ui.completion_list->type(FL_HOLD_BROWSER);
    ui.completion_list->align(FL_ALIGN_TOP);
    ui.completion_list->hide();
    ui.completion_list->color(247);
    ui.completion_list->selection_color(207);
    ui.completion_list->box(FL_THIN_UP_BOX);
    ui.completion_list->labelsize(12);
    ui.completion_list->labelcolor(43);
    ui.completion_list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    ui.completion_list->scrollbar_size(8);
    ui.globals_window->end();
    show_in_work_area(*ui.globals_window);
    return ui;
}

HistoryViewerUi build_history_viewer_window() {
    auto* window = build::window<HandledWindow>(286, 309, 800, 600, "查看历史消息",
                                             {.resizable = true, .color = 52, .min_size = std::pair{200, 50}});
    Flex* outer = build::flex(Flex::COLUMN, 0, 0, 800, 600, {.gap = 5, .margins = {{5, 5, 5, 5}}});
    HistoryViewerUi ui{.history_window = window, .display = flat_display(5, 5, 790, 553)};
    ui.display.container()->labeltype(FL_NO_LABEL);
    Flex* search_row = build::flex(Flex::ROW, 5, 563, 790, 32);
    new Fl_Box(5, 563, 490, 32);
    ui.search_input = new HandledInput(495, 563, 300, 32, "搜索字词：");
    ui.search_input->when(FL_WHEN_ENTER_KEY | FL_WHEN_NOT_CHANGED);
    search_row->end();
    build::fix(*search_row, {{1, 300}});
    outer->end();
    build::fix(*outer, {{1, 32}});
    ui.history_window->end();
    show_in_work_area(*ui.history_window);
    return ui;
}

PublicMessageUi build_public_message_window() {
    Fl_Double_Window* window = build::window(68, 451, 800, 600, "公共消息窗口",
                                             {.resizable = true, .modal = false, .color = 52,
                                              .min_size = std::pair{200, 100}});
    Flex* outer = build::flex(Flex::COLUMN, 0, 0, 800, 600, {.gap = 5});
    PublicMessageUi ui{.message_window = window, .display = flat_display(0, 0, 800, 600)};
    ui.display.container()->color(kSmallPaneColor);
    outer->end();
    ui.message_window->end();
    show_in_work_area(*ui.message_window);
    return ui;
}

}  // namespace orvane
