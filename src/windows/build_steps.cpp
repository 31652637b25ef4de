#include "windows/build_steps.hpp"

#include "platform/label_text.hpp"
#include "platform/work_area.hpp"
#include "windows/own_buffer.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Progress.H>

#include <FL/Fl_Text_Display.H>  // last: it brings in X11 macros

namespace orvane::build {

void apply_window_settings(Fl_Double_Window& window, const WindowSettings& s) {
    window.type(FL_DOUBLE_WINDOW);
    if (s.resizable) window.resizable(&window);
    if (s.modal) {
        if (*s.modal) window.set_modal();
        else window.set_non_modal();
    }
    if (s.borderless) window.border(0);
    if (s.when) window.when(static_cast<Fl_When>(*s.when));
    if (s.color) window.color(*s.color);
    if (s.min_size) window.size_range(s.min_size->first, s.min_size->second, 0, 0);
    if (s.centred) {
        int sx = 0, sy = 0, sw = 0, sh = 0;
        Fl::screen_work_area(sx, sy, sw, sh);
        place_in_work_area(window, (sw - window.w()) / 2, (sh - window.h()) / 2);
    }
}

Flex* flex(unsigned char type, int x, int y, int w, int h, const FlexSettings& s, const char* label) {
    auto* flex = new Flex(x, y, w, h, label);
    flex->type(type);
    if (s.gap) flex->gap(*s.gap);
    if (s.margins) {
        const auto& m = *s.margins;
        flex->margin(m[0], m[1], m[2], m[3]);
    }
    if (s.color) flex->color(*s.color);
    if (s.box) flex->box(*s.box);
    if (s.no_label) flex->labeltype(FL_NO_LABEL);
    return flex;
}

Fl_Box* spacer(int x, int y, int w, int h) {
    auto* box = new Fl_Box(x, y, w, h);
    box->labeltype(FL_NO_LABEL);
    return box;
}

void relayout(Flex& flex) { flex.resize(flex.x(), flex.y(), flex.w(), flex.h()); }

void fix(Flex& flex, std::initializer_list<std::pair<int, int>> sizes) {
    for (const auto& [index, size] : sizes) flex.fixed(flex.child(index), size);
    relayout(flex);
}

namespace {

constexpr const char* kTips =
    "小提示\n"
    "单项的脚本代码不要写的太长，不好看。\n"
    "快捷键Ctrl+w可以选择光标附近的短语。\n"
    "在选中短语的状态下，按下Tab键可以跳跃到下一个短语。\n"
    "当匹配到登录成功信息时自动开启定时器服务。\n"
    "当连接断开后自动禁用定时器服务。\n"
    "组名和项目名中请勿使用\"@\"符号，程序中有其他用途。";

constexpr int kLogRowMargin = 50;  // room for the log's label
constexpr int kCommandRowHeight = 58;
constexpr int kCommandButtonSide = 60;

constexpr const char* kMemoryTip =
    "勾选时将在运行状态条中显示当前所有Lua虚拟机占用的内存总量。\n"
    "最多每10秒更新一次，触发器与定时器的状态条更新节奏不同，但所示值来源相同。\n"
    "勾选此项会持续监测Lua虚拟机内存用量，将轻微降低所有Lua虚拟机性能。";

Fl_Button* bar_button(int x, int y, int w, int h, const char* label, const char* tooltip) {
    auto* button = new Fl_Button(x, y, w, h, label);
    if (tooltip) button->tooltip(tooltip);
    button->color(kButtonColor);
    button->box(FL_THIN_UP_BOX);
    return button;
}

void build_log_row(const EditorBottomBarLook& look, EditorBottomBar& bar, int x, int y, int w, int h) {
    Flex* row = flex(Flex::ROW, x, y, w, h,
                     {.gap = look.log_gap, .margins = {{kLogRowMargin, 0, 0, 0}}, .color = look.log_row_color, .no_label = true});
    if (look.log_row_align) row->align(*look.log_row_align);
    const int clear_x = x + w - kCommandButtonSide;
    auto* log = new OwnBuffer<Fl_Text_Display>(x + kLogRowMargin, y, clear_x - look.log_gap - x - kLogRowMargin, h,
                                               "试运行\n日志：");
    log->align(FL_ALIGN_LEFT);
    if (look.log_text_size > 0) log->textsize(look.log_text_size);
    log->linenumber_width(20);
    bar.test_log = log;
    Flex* clear = flex(Flex::COLUMN, clear_x, y, kCommandButtonSide, h, {.no_label = true});
    const int above = 10;
    spacer(clear_x, y, kCommandButtonSide, above);
    bar.clear_log_button = bar_button(clear_x, y + above, kCommandButtonSide, look.clear_button_height, "清空日志", nullptr);
    spacer(clear_x, y + above + look.clear_button_height, kCommandButtonSide,
           h - above - look.clear_button_height);
    clear->end();
    fix(*clear, {{1, look.clear_button_height}});
    row->end();
    fix(*row, {{1, kCommandButtonSide}});
}

Fl_Button* service_button(int x, int y, int w, const char* label, const char* tooltip) {
    Fl_Button* button = bar_button(x, y, w, 20, label, tooltip);
    button->align(FL_ALIGN_TEXT_NEXT_TO_IMAGE);
    return button;
}

void build_service_column(const EditorBottomBarLook& look, EditorBottomBar& bar,
                          std::optional<fsw::LoopProgress>& progress, int x, int y) {
    const int w = look.service_width;
    const int check_w = 50;
    Flex* column = flex(Flex::COLUMN, x, y, w, 48, {.gap = 5, .margins = {{0, 2, 0, 2}}, .no_label = true});
    Flex* buttons = flex(Flex::ROW, x, y + 2, w, 20, {.gap = 10, .no_label = true});
    const int button_w = (w - 10) / 2;
    bar.service_on_button = service_button(x, y + 2, button_w, "开启服务", look.service_on_tip);
    bar.service_off_button = service_button(x + button_w + 10, y + 2, button_w, "关闭服务", look.service_off_tip);
    buttons->end();
    relayout(*buttons);
    Flex* status = flex(Flex::ROW, x, y + 27, w, 19, {.gap = 5, .no_label = true});
    progress.emplace(x, y + 27, w - check_w - 5, 19);
    Fl_Progress* shown = progress->bar();
    shown->copy_label("未运行");
    shown->color(kButtonColor);
    shown->selection_color(46);
    if (look.progress_tip) shown->tooltip(look.progress_tip);
    bar.memory_check = new MemoryCheck(x + w - check_w, y + 27, check_w, 19, "内存");
    bar.memory_check->tooltip(kMemoryTip);
    bar.memory_check->down_box(FL_DOWN_BOX);
    status->end();
    fix(*status, {{1, check_w}});
    column->end();
    fix(*column, {{0, 20}});
}

void build_command_row(const EditorBottomBarLook& look, EditorBottomBar& bar,
                       std::optional<fsw::LoopProgress>& progress, int x, int y, int w) {
    const std::optional<Fl_Color> colour =
        look.command_column ? std::nullopt : std::optional<Fl_Color>(kPaneColor);
    Flex* row = flex(Flex::ROW, x, y, w, kCommandRowHeight,
                     {.gap = 20, .margins = {{0, 5, 20, 5}}, .color = colour, .no_label = true});
    const int inner_y = y + 5, inner_h = kCommandRowHeight - 10;
    const int buttons_x = x + w - 20 - 3 * kCommandButtonSide - 2 * 20;
    const int free = buttons_x - 20 - x - look.service_width - 2 * 20;
    spacer(x, inner_y, free / 2, inner_h);
    build_service_column(look, bar, progress, x + free / 2 + 20, inner_y);
    spacer(x + free / 2 + look.service_width + 40, inner_y, free - free / 2, inner_h);
    bar.discard_button = bar_button(buttons_x, inner_y, kCommandButtonSide, inner_h, nullptr, "放弃对目标版本的变更。");
    bar.save_button = bar_button(buttons_x + 80, inner_y, kCommandButtonSide, inner_h, "@+9filesave", "保存变更。\nCtrl+S");
    bar.save_button->shortcut(FL_CTRL | 's');
    bar.save_apply_button = bar_button(buttons_x + 160, inner_y, kCommandButtonSide, inner_h, nullptr, look.save_apply_tip);
    row->end();
    fix(*row, {{1, look.service_width}, {3, kCommandButtonSide}, {4, kCommandButtonSide}, {5, kCommandButtonSide}});
}

// The column keeps its margins inside its fixed height, so each spacer gets minus half the
// difference and the row still takes the whole column.
void build_command_column(const EditorBottomBarLook& look, EditorBottomBar& bar,
                          std::optional<fsw::LoopProgress>& progress, int x, int y, int w) {
    constexpr int kMargin = 5;
    Flex* column = flex(Flex::COLUMN, x, y, w, kCommandRowHeight,
                        {.margins = {{0, kMargin, 0, kMargin}}, .color = kPaneColor, .no_label = true});
    spacer(x, y + kMargin, w, -kMargin);
    build_command_row(look, bar, progress, x, y, w);
    spacer(x, y + kCommandRowHeight, w, -kMargin);
    column->end();
    fix(*column, {{1, kCommandRowHeight}});
}

}  // namespace

Fl_Box* tips_box(int x, int y) {
    auto* box = new Fl_Box(x, y, 32, 32);
    box->copy_tooltip(escape_label(kTips).c_str());
    return box;
}

EditorBottomBar editor_bottom_bar(const EditorBottomBarLook& look, std::optional<fsw::LoopProgress>& progress) {
    EditorBottomBar bar;
    Flex* column = flex(Flex::COLUMN, look.x, look.y, look.w, look.h,
                        {.gap = 5, .margins = look.margins, .color = kButtonColor, .box = FL_UP_BOX, .no_label = true});
    const auto& [left, top, right, bottom] = look.margins;
    const int inner_x = look.x + left, inner_w = look.w - left - right;
    const int log_h = look.h - top - bottom - 5 - kCommandRowHeight;
    build_log_row(look, bar, inner_x, look.y + top, inner_w, log_h);
    const int commands_y = look.y + top + log_h + 5;
    if (look.command_column) build_command_column(look, bar, progress, inner_x, commands_y, inner_w);
    else build_command_row(look, bar, progress, inner_x, commands_y, inner_w);
    column->end();
    fix(*column, {{1, kCommandRowHeight}});
    return bar;
}

}  // namespace orvane::build
