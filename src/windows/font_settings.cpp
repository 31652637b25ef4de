#include "windows/font_settings.hpp"
#include "platform/work_area.hpp"

#include "windows/build_steps.hpp"

namespace orvane {

namespace {

constexpr Fl_Color kFontWindowColor = 54;

// A font list whose label stands above its group.
FontList labelled_font_list(int x, int w, int h, const char* label) {
    FontList list = font_list_new(x, 25, w, h);
    list.group->label(label);
    list.group->type(2);
    list.group->align(FL_ALIGN_TOP);
    list.browser->scrollbar_size(10);
    return list;
}

Fl_Value_Slider* size_slider(int x, int w, double max, double value) {
    auto* slider = new Fl_Value_Slider(x, 335, w, 30, "字体大小");
    slider->type(FL_HOR_SLIDER);
    slider->color(kFontWindowColor);
    slider->textsize(14);
    slider->bounds(9, max);
    slider->step(1);
    slider->value(value);
    return slider;
}

Fl_Button* colour_button(int x, int y, int w, const char* label, Fl_Color color) {
    auto* button = new Fl_Button(x, y, w, 25, label);
    button->color(color);
    return button;
}

Flex* list_column(int x, int w, std::optional<Fl_Color> color) {
    return build::flex(Flex::COLUMN, x, 25, w, 340, {.color = color, .no_label = true});
}

template <class Button>
Button* pack_button(int x, int w, const char* label) {
    auto* button = new Button(x, 385, w, 30, label);
    button->color(53);
    return button;
}

}  // namespace

FontSettingsUi build_font_settings_window() {
    FontSettingsUi ui;
    ui.font_window = build::window(602, 369, 640, 430, "orvane 字体设置",
                                   {.resizable = true, .color = kFontWindowColor, .centred = true});
    Flex* outer = build::flex(Flex::COLUMN, 10, 25, 620, 390, {.gap = 20, .color = kFontWindowColor, .no_label = true});
    Flex* lists_row = build::flex(Flex::ROW, 10, 25, 620, 340, {.gap = 10, .color = kFontWindowColor});

    Flex* main_panel = list_column(10, 148, kFontWindowColor);
    ui.mp_font_list = labelled_font_list(10, 148, 310, "主面板");
    ui.mp_font_list.group->color(55);
    ui.mp_font_list.group->box(FL_DOWN_BOX);
    ui.mp_size_slider = size_slider(10, 148, 32, 16);
    main_panel->end();

    Flex* command_line = list_column(168, 148, kFontWindowColor);
    ui.cmd_font_list = labelled_font_list(168, 148, 260, "命令行");
    ui.cmd_color_button = colour_button(168, 285, 148, "字体颜色", kFontWindowColor);
    ui.cmd_bg_button = colour_button(168, 310, 148, "背景颜色", 215);
    ui.cmd_size_slider = size_slider(168, 148, 32, 16);
    command_line->end();

    Flex* clock = list_column(326, 147, std::nullopt);
    ui.clock_font_list = labelled_font_list(326, 147, 285, "应用时钟");
    ui.clock_color_button = colour_button(326, 310, 147, "字体颜色", kFontWindowColor);
    ui.clock_color_button->labelcolor(15);
    ui.clock_size_slider = size_slider(326, 147, 24, 22);
    clock->end();

    Flex* default_font = list_column(483, 147, std::nullopt);
    ui.app_font_list = labelled_font_list(483, 147, 340, "默认字体");
    ui.app_font_list.group->tooltip("注意！选择某些特殊字体时，会影响到主面板的字体样式-_-!");
    default_font->end();

    build::fix(*main_panel, {{1, 30}});
    build::fix(*command_line, {{1, 25}, {2, 25}, {3, 30}});
    build::fix(*clock, {{1, 25}, {2, 30}});
    lists_row->end();

    Flex* button_row = build::flex(Flex::ROW, 10, 385, 620, 30, {.no_label = true});
    auto* spacer = new Fl_Box(10, 385, 320, 30);
    spacer->labeltype(FL_NO_LABEL);
    ui.button_pack = new Fl_Pack(330, 385, 300, 30);
    ui.button_pack->type(Fl_Pack::HORIZONTAL);
    ui.button_pack->labeltype(FL_NO_LABEL);
    ui.button_pack->spacing(40);
    ui.save_global_button = pack_button<Fl_Return_Button>(170, 90, "存为全局");
    ui.cancel_button = pack_button<Fl_Button>(300, 60, "取消");
    ui.confirm_button = pack_button<Fl_Return_Button>(400, 60, "确认");
    ui.button_pack->end();
    button_row->end();
    build::fix(*button_row, {{1, 300}});
    outer->end();
    build::fix(*outer, {{1, 30}});

    ui.font_window->end();
    show_in_work_area(*ui.font_window);
    return ui;
}

PaletteUi build_palette_window() {
    PaletteUi ui;
    ui.palette_window = build::window(1100, 30, 400, 340, nullptr,
                                      {.resizable = true, .modal = true, .borderless = true,
                                       .when = FL_WHEN_ENTER_KEY | FL_WHEN_NOT_CHANGED});
    ui.palette_row = palette_row_new(0, 0, 400, 340);
    ui.palette_window->end();
    show_in_work_area(*ui.palette_window);
    return ui;
}

}  // namespace orvane
