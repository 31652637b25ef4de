#include "windows/timer_editor_layout.hpp"

#include "windows/build_steps.hpp"

#include "platform/label_text.hpp"
#include "platform/work_area.hpp"

#include <algorithm>

#include "windows/timer_editor_text.hpp"  // last: it brings in X11 macros

namespace orvane {

namespace {

using build::kButtonColor;
using build::kPaneColor;
using build::spacer;

// The tile gives what the window gains or loses in height to the panes above its bottom pane
// (the test log over the service and save buttons), which keeps its height: a short screen
// takes from the action editor, never the log's lines. The border stays in the drag limits.
class TimerEditorTile : public Fl_Tile {
public:
    using Fl_Tile::Fl_Tile;

    void keep_height_of(Fl_Widget& pane) { bottom_ = &pane; }

    void resize(int x, int y, int w, int h) override {
        const int kept = bottom_ ? bottom_->h() : 0;
        Fl_Tile::resize(x, y, w, h);
        if (bottom_ && bottom_->h() != kept) move_border_above(*bottom_, kept);
    }

private:
    void move_border_above(const Fl_Widget& bottom, int height) {
        const int border = bottom.y();
        const int highest = resizable() ? resizable()->y() : this->y();
        const int moved = std::max(highest, bottom.y() + bottom.h() - height);
        for (int i = 0; i < children(); ++i) {
            Fl_Widget& pane = *child(i);
            if (&pane == resizable()) continue;
            const int pane_bottom = pane.y() + pane.h();
            if (pane_bottom == border) {
                pane.resize(pane.x(), pane.y(), pane.w(), moved - pane.y());
            } else if (pane.y() == border) {
                pane.resize(pane.x(), moved, pane.w(), pane_bottom - moved);
            }
        }
    }

    Fl_Widget* bottom_ = nullptr;
};

TimerBrowser* timer_browser(int x, int y, int w, int h, const char* label, const char* tooltip) {
    auto* list = new TimerBrowser(x, y, w, h, label);
    list->tooltip(tooltip);
    list->type(FL_MULTI_BROWSER);
    show_lines_plain(*list);
    list->align(FL_ALIGN_TOP);
    return list;
}

void build_list_panes(TimerEditorUi& ui) {
    Flex* groups = build::flex(Flex::COLUMN, 0, 0, 200, 180, {.color = kPaneColor, .box = FL_FLAT_BOX, .no_label = true});
    spacer(0, 0, 200, 20);
    ui.group_list = timer_browser(0, 20, 200, 160, "定时器组列表", "组列表。");
    groups->end();
    build::fix(*groups, {{0, 20}});

    Flex* items = build::flex(Flex::COLUMN, 0, 180, 200, 540,
                              {.margins = {{0, 20, 0, 0}}, .color = kPaneColor, .box = FL_FLAT_BOX});
    ui.item_list = timer_browser(0, 200, 200, 495, "定时器项目列表", "单项列表。");
    ui.totals_box = new Fl_Box(0, 695, 200, 25);
    ui.totals_box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    ui.totals_box->labelsize(10);
    items->end();
    build::fix(*items, {{1, 25}});
}

void build_header_row(TimerEditorUi& ui) {
    Flex* header = build::flex(Flex::ROW, 207, 4, 786, 32, {.gap = 5, .margins = {{0, 2, 20, 2}}, .no_label = true});
    ui.header_box = new Fl_Box(207, 6, 541, 28);
    Flex* versions = build::flex(Flex::COLUMN, 753, 6, 220, 28, {.margins = {{65, 0, 0, 0}}, .no_label = true});
    versions->align(FL_ALIGN_TOP | FL_ALIGN_LEFT);
    spacer(818, 6, 155, 0);
    ui.version_choice = new VersionChoice(818, 6, 155, 28, "历史版本:");
    ui.version_choice->tooltip("选择某个历史版本进行编辑，若保存则成为最新版本。\n首次加载时请单击列表。");
    ui.version_choice->color(kButtonColor);
    ui.version_choice->down_box(FL_BORDER_BOX);
    ui.version_choice->when(FL_WHEN_CHANGED);
    spacer(818, 34, 155, 0);
    versions->end();
    build::fix(*versions, {{1, 28}});
    header->end();
    build::fix(*header, {{1, 220}});
}

Fl_Round_Button* type_radio(int x, const char* label, const char* tooltip) {
    auto* radio = new Fl_Round_Button(x, 62, 65, 23, label);
    radio->tooltip(tooltip);
    radio->type(FL_RADIO_BUTTON);
    radio->down_box(FL_ROUND_DOWN_BOX);
    radio->labelsize(12);
    return radio;
}

// Made without a text, then given it, as every hint field of the editor.
HintInput property_input(int x, int y, int w, const char* text, const char* tooltip) {
    HintInput field = new_hint_input(x, y, w, 23);
    set_hint_label(field, text);
    field.input->tooltip(tooltip);
    field.input->labelsize(12);
    field.input->textsize(12);
    return field;
}

void build_properties(TimerEditorUi& ui) {
    Flex* group = build::flex(Flex::COLUMN, 207, 41, 786, 78,
                              {.gap = 5, .margins = {{5, 20, 5, 5}}, .color = kButtonColor, .box = FL_THIN_UP_BOX},
                              "定时器属性：");
    group->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_LEFT);
    group->labelfont(1);
    group->labelsize(15);

    Flex* first = build::flex(Flex::ROW, 213, 62, 774, 23, {.gap = 20, .no_label = true});
    ui.type_row = build::flex(Flex::ROW, 213, 62, 180, 23, {.margins = {{50, 0, 0, 0}}}, "*类型：");
    ui.type_row->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    ui.type_row->labelsize(13);
    ui.once_radio = type_radio(263, "单次", "在激活目标定时器后，最多执行一次任务。");
    ui.once_radio->setonly();
    ui.repeat_radio = type_radio(328, "重复",
                                 "在激活目标定时器后，可以重复执行任务，\n"
                                 "每次运行结束后等待固定的时间间隔再运行下一次任务。");
    ui.type_row->end();
    ui.delay_row = build::flex(Flex::ROW, 413, 62, 150, 23, {.margins = {{70, 0, 0, 0}}, .no_label = true});
    ui.delay_input = property_input(483, 62, 80, "启动延迟:|1000",
                                    "单次或重复任务开启时，延迟一定的时间后才真正运行任务。\n单位毫秒。");
    ui.delay_row->end();
    Flex* cron_row = build::flex(Flex::ROW, 583, 62, 200, 23, {.margins = {{40, 0, 0, 0}}, .no_label = true});
    cron_row->hide();
    ui.cron_input = property_input(623, 62, 160, "cron:",
                                   "可选项。\n"
                                   "cron表达式可以实现上述设置无法达成的计划能力，若输入cron表达式则仅使用该表达式。");
    ui.cron_input.input->labelfont(2);
    ui.cron_input.input->labelcolor(43);
    cron_row->end();
    spacer(583, 62, 404, 23);
    first->end();
    build::fix(*first, {{0, 180}, {1, 150}, {2, 200}});

    ui.repeat_row = build::flex(Flex::ROW, 213, 90, 774, 23, {.gap = 70, .margins = {{140, 0, 0, 0}}}, "重复方式：");
    ui.repeat_row->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    ui.repeat_row->labelsize(12);
    ui.interval_input = property_input(353, 90, 106, "间隔:|60000",
                                       "重复性任务的运行间隔时间，单位毫秒，最小间隔为1毫秒。\n"
                                       "例如5分钟，输入：300000。");
    ui.duration_input = property_input(529, 90, 106, "有效时限:|0",
                                       "可选的，设置重复性任务的最大有效时限，单位毫秒。\n"
                                       "这个时限是从启动任务项开始计时的，包括延迟时间。超过该时限将自动禁用该任务项。\n"
                                       "当触发该条件时，尚未运行结束的任务也不会自动终止。\n"
                                       "0或空值表示没有时限。");
    HintInput max_times_input = property_input(705, 90, 106, "最大次数:|0",
                                               "可选的，设置最大重复次数。\n"
                                               "当达到最大次数或超出有效时限，定时服务会自动禁用就该任务项。\n"
                                               "每次启用任务项时重新计数\n"
                                               "0或空值表示不限次数。");
    spacer(881, 90, 106, 23);
    ui.repeat_row->end();
    build::relayout(*ui.repeat_row);
    group->end();
    build::relayout(*group);
    ui.max_count_input = max_times_input;
}

Fl_Button* toolbar_button(int x, const char* tooltip) {
    auto* button = new Fl_Button(x, 124, 32, 32);
    button->tooltip(tooltip);
    button->box(FL_THIN_UP_FRAME);
    return button;
}

void build_action_row(TimerEditorUi& ui) {
    Flex* row = build::flex(Flex::ROW, 207, 124, 786, 32, {.margins = {{80, 0, 20, 0}}}, "执行动作：");
    row->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_LEFT);
    row->labelfont(1);
    row->labelsize(15);
    ui.editor_toolbar = build::flex(Flex::ROW, 287, 124, 227, 32, {.gap = 5, .margins = {{5, 0, 5, 0}}, .no_label = true});
    ui.font_button = toolbar_button(292, "更换编辑器字体。");
    ui.font_bigger_button = toolbar_button(329, "增加编辑器字号。");
    ui.font_smaller_button = toolbar_button(366, "减小编辑器字号。");
    auto* run_test_button = toolbar_button(403, "立即试运行当前选中的任务项。\nCtrl+Enter");
    ui.stop_test_button = toolbar_button(440, "停止试运行当前任务项。\nCtrl+E");
    auto* tips_box = build::tips_box(477, 124);
    ui.editor_toolbar->end();
    build::fix(*ui.editor_toolbar, {{0, 32}, {1, 32}, {2, 32}, {3, 32}, {4, 32}, {5, 32}});
    spacer(514, 124, 459, 32);
    row->end();
    build::fix(*row, {{0, 227}});
    ui.test_button = run_test_button;
    ui.hint_box = tips_box;
}

void build_script_editor(TimerEditorUi& ui) {
    ui.script_editor = new ScriptEditor(207, 161, 786, 396);
    ui.script_editor->labeltype(FL_NO_LABEL);
    ui.script_editor->labelfont(13);
    ui.script_editor->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    ui.script_editor->textfont(13);
    ui.script_editor->textsize(16);
    ui.script_editor->linenumber_width(30);
}

void build_right_column(TimerEditorUi& ui) {
    ui.right_column = build::flex(Flex::COLUMN, 200, 0, 800, 564,
                                  {.gap = 5, .margins = {{5, 2, 5, 5}}, .color = kPaneColor, .box = FL_UP_BOX, .no_label = true});
    ui.right_column->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_LEFT);
    ui.right_column->labelfont(1);
    ui.right_column->labelsize(15);
    build_header_row(ui);
    build_properties(ui);
    build_action_row(ui);
    Fl_Widget* action_row = ui.right_column->child(2);
    build_script_editor(ui);
    ui.right_column->resizable(action_row);
    ui.right_column->end();
    build::fix(*ui.right_column, {{0, 32}, {1, 78}, {2, 32}});
}

// The bar's height gives its test log three lines of a run beside both its scroll bars.
void build_bottom_column(TimerEditorUi& ui) {
    build::build_editor_bottom_bar(ui, &TimerEditorUi::save_restart_button, &TimerEditorUi::service_indicator,
        {.x = 200, .y = 564, .w = 800, .h = 156, .margins = {0, 5, 5, 5}, .log_gap = 2, .log_text_size = 0,
         .clear_button_height = 20, .service_width = 200,
         .service_on_tip = "若登录成功提示信息正确匹配，则会自动开启定时器功能。",
         .service_off_tip = "临时关闭定时器功能。再次打开页签后仍会遵循预定义配置。",
         .progress_tip = "表示定时器服务状态的循环显示进度条。", .save_apply_tip = "保存并重启定时服务。"});
}

void build_completion_list(TimerEditorUi& ui) {
    ui.completion_list = new TimerBrowser(405, 305, 300, 200);
    ui.completion_list->type(FL_HOLD_BROWSER);
    show_lines_plain(*ui.completion_list);
    ui.completion_list->hide();
    ui.completion_list->color(247);
    ui.completion_list->selection_color(207);
    ui.completion_list->box(FL_THIN_UP_BOX);
    ui.completion_list->labelfont(13);
    ui.completion_list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    ui.completion_list->scrollbar_size(8);
}

}  // namespace

TimerEditorUi build_timer_editor_window() {
    TimerEditorUi ui;
    ui.window = build::window<TimerEditorWindow>(462, 323, 1000, 720, "Orvane 定时器设置", {.resizable = true, .min_size = {{600, 400}}});
    ui.window->box(FL_NO_BOX);
    auto* tile = new TimerEditorTile(0, 0, 1000, 720);
    ui.tile = tile;
    ui.tile->labeltype(FL_NO_LABEL);
    ui.window->resizable(ui.tile);
    Fl_Box* limits = spacer(20, 20, 960, 680);
    ui.tile->resizable(limits);
    build_list_panes(ui);
    build_right_column(ui);
    build_bottom_column(ui);
    tile->keep_height_of(*ui.tile->child(ui.tile->children() - 1));
    ui.tile->end();
    build_completion_list(ui);
    ui.window->end();
    show_in_work_area(*ui.window);
    return ui;
}

}  // namespace orvane
