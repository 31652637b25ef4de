#include "windows/term_tab_widgets.hpp"

#include "windows/build_steps.hpp"
#include "widgets/long_text_input.hpp"

namespace orvane {

namespace {

constexpr Fl_Color kRowColor = 215;
constexpr Fl_Color kHintGrey = 0xC0C0C000;

// Both inputs show their grey hint as their own text until their handlers clear it.
void style_row_input(Fl_Input& input, Fl_Boxtype box, int when, Fl_Font text_font) {
    input.textcolor(kHintGrey);
    input.align(68);
    input.color(kRowColor);
    input.box(box);
    input.labeltype(FL_NO_LABEL);
    input.when(static_cast<Fl_When>(when));
    input.textfont(text_font);
}

Fl_Check_Button* row_check(int x, const char* label, const char* tooltip) {
    auto* check = new Fl_Check_Button(x, 610, 50, 40, label);
    check->tooltip(tooltip);
    check->color(kRowColor);
    check->box(FL_FLAT_BOX);
    check->down_box(FL_DOWN_BOX);
    check->value(0);
    return check;
}

}  // namespace

TermTabUi build_term_tab_widgets(int x, int y, int w, int h, const std::optional<std::string>& label) {
    auto* group = new HandledGroup(0, 0, 1190, 650);
    if (label) group->copy_label(label->c_str());
    group->labelfont(13);
    group->labelsize(9);
    group->labelcolor(8);

    Flex* column = build::flex(Flex::COLUMN, 0, 0, 1190, 650, {.box = FL_FLAT_BOX, .no_label = true});
    column->align(33);
    column->labelsize(10);
    column->labelcolor(8);
    column->when(FL_WHEN_CHANGED);

    TermTabUi ui{.tab_group = group, .tab_column = column, .display = vistra::RichText(0, 0, 1190, 610)};
    Flex& view = *ui.display.container();
    view.align(FL_ALIGN_BOTTOM);
    view.color(48);
    view.box(FL_FLAT_BOX);
    view.labeltype(FL_NO_LABEL);
    column->resizable(&view);
    ui.display.set_text_font(FL_COURIER);
    ui.display.set_text_color(FL_WHITE);

    ui.input_row = build::flex(Flex::ROW, 0, 610, 1190, 40, {.gap = 1, .no_label = true});
    auto* spacer = new Fl_Box(0, 610, 5, 40);
    spacer->color(kRowColor);
    spacer->box(FL_FLAT_BOX);
    spacer->labeltype(FL_NO_LABEL);

    static constexpr const char* kCommandHint = "输入指令或使用 /? 获取内部命令帮助";
    ui.command_input = new LongTextInput<HandledInput>(6, 610, 919, 40, kCommandHint);
    ui.command_input->value(kCommandHint);
    style_row_input(*ui.command_input, FL_FLAT_BOX, FL_WHEN_ENTER_KEY | FL_WHEN_NOT_CHANGED, FL_TIMES);
    ui.command_input->selection_color(4);
    ui.command_input->textsize(16);

    static constexpr const char* kSearchHint = "查找...";
    ui.search_input = new HandledInput(926, 610, 60, 40, kSearchHint);
    ui.search_input->value(kSearchHint);
    ui.search_input->when(FL_WHEN_ENTER_KEY);
    ui.search_input->color(0xFFFFCD00);
    ui.search_input->tooltip("输入关键字按回车进行倒序查找，按ESC清除关键字。");
    style_row_input(*ui.search_input, FL_THIN_UP_BOX, FL_WHEN_NEVER, FL_TIMES_ITALIC);

    ui.stop_button = new Fl_Light_Button(987, 610, 50, 40, "停止");
    ui.stop_button->tooltip(
        "选中时停止触发器和定时器的执行；\n"
        "取消选中时重新开始运行定时器和启用触发器。\n"
        "当定时器或触发器出现非预期状况导致刷屏时，\n"
        "应立即终止执行，避免对服务器造成损害。\n"
        "Ctrl+Alt+K");
    ui.stop_button->shortcut(FL_CTRL + FL_ALT + 'k');
    ui.stop_button->align(FL_ALIGN_INSIDE);
    ui.stop_button->color(kRowColor);
    ui.stop_button->selection_color(88);
    ui.stop_button->labelfont(1);
    ui.stop_button->labelcolor(4);
    ui.stop_button->clear_visible_focus();

    ui.chat_check = row_check(1038, "聊天", "当聊天窗口激活后，勾选此处将在主窗口保留公共频道的消息。");
    ui.instant_check = row_check(1089, "即时",
                                 "默认情况下在命令行输入内容不会自动发出，直到按下回车键。\n"
                                 "而启用该选项后键盘输入将直接发送到服务端。");
    ui.echo_check = row_check(1140, "回显", "选中时，用户发出的命令在本地窗口回显，可向用户反馈已发出命令。");

    ui.input_row->end();
    build::fix(*ui.input_row, {{0, 5}, {2, 60}, {3, 50}, {4, 50}, {5, 50}, {6, 50}});
    ui.tab_column->end();
    build::fix(*ui.tab_column, {{1, 40}});
    ui.tab_group->end();
    ui.tab_group->resize(x, y, w, h);
    return ui;
}

}  // namespace orvane
