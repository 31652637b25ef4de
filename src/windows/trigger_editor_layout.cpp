#include "windows/trigger_editor_layout.hpp"

#include "windows/build_steps.hpp"

#include "platform/label_text.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl_Tree.H>  // last: it brings in X11 macros

namespace orvane {

namespace {

using build::spacer;

using build::fix;

constexpr Fl_Color kPane = build::kPaneColor;
constexpr Fl_Color kButton = build::kButtonColor;

Flex* column(int x, int y, int w, int h, const build::FlexSettings& settings = {.no_label = true},
             const char* label = nullptr) {
    return build::flex(Flex::COLUMN, x, y, w, h, settings, label);
}

Flex* row(int x, int y, int w, int h, const build::FlexSettings& settings = {.no_label = true},
          const char* label = nullptr) {
    return build::flex(Flex::ROW, x, y, w, h, settings, label);
}

// A widget between two spacers in a column of its own, as the rows centre their buttons.
template <class Widget>
Widget* centred(int x, int y, int w, int h, int above, int size, int below) {
    Flex* holder = column(x, y, w, h);
    spacer(x, y, w, above);
    auto* widget = new Widget(x, y + above, w, size);
    spacer(x, y + above + size, w, below);
    holder->end();
    fix(*holder, {{1, size}});
    return widget;
}

Fl_Button* frame_button(int x, const char* tooltip) {
    auto* button = new Fl_Button(x, 110, 32, 32);
    button->box(FL_THIN_UP_FRAME);
    button->tooltip(tooltip);
    return button;
}

Fl_Button* flat_button(Fl_Button* button, const char* label, int label_size) {
    button->label(label);
    button->color(kButton);
    button->box(FL_THIN_UP_BOX);
    if (label_size > 0) button->labelsize(label_size);
    button->clear_visible_focus();
    return button;
}

Fl_Check_Button* check(int x, int y, int w, int h, const char* label, const char* tooltip = nullptr) {
    auto* button = new Fl_Check_Button(x, y, w, h, label);
    button->down_box(FL_DOWN_BOX);
    button->when(FL_WHEN_CHANGED);
    if (tooltip) button->tooltip(tooltip);
    return button;
}

Fl_Check_Button* effect_check(int x, int w, const char* label, Fl_Font font = FL_HELVETICA_ITALIC) {
    auto* button = check(x, 509, w, 24, label);
    button->labelfont(font);
    button->labelsize(11);
    return button;
}

Fl_Choice* effect_choice(int x, const char* label, const char* tooltip) {
    auto* choice = new Fl_Choice(x, 542, 117, 26, label);
    choice->color(kButton);
    choice->down_box(FL_BORDER_BOX);
    choice->labelfont(FL_HELVETICA_ITALIC);
    choice->labelsize(11);
    choice->when(FL_WHEN_CHANGED);
    choice->textfont(FL_HELVETICA_ITALIC);
    choice->textsize(11);
    choice->tooltip(tooltip);
    return choice;
}

Flex* page(const char* label, bool hidden, Fl_Boxtype box = FL_THIN_UP_BOX) {
    Flex* made = column(205, 60, 790, 519, {}, label);
    if (hidden) made->hide();
    made->color(kPane);
    made->selection_color(52);
    made->box(box);
    made->labelcolor(8);
    return made;
}

EditorWidget* script_editor(Flex*& holder, const char* label, bool hidden) {
    holder = column(210, 145, 779, 407, {.margins = {{1, 0, 1, 5}}}, label);
    if (hidden) holder->hide();
    holder->align(FL_ALIGN_BOTTOM);
    holder->color(kPane);
    holder->selection_color(52);
    holder->box(FL_FLAT_BOX);
    holder->labelsize(10);
    holder->labelcolor(8);
    auto* editor = new EditorWidget(211, 145, 777, 402, nullptr, true);
    editor->box(FL_THIN_DOWN_FRAME);
    editor->labeltype(FL_NO_LABEL);
    editor->labelfont(13);
    editor->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    editor->textfont(13);
    editor->textsize(16);
    editor->linenumber_width(30);
    holder->resizable(editor);
    holder->end();
    return editor;
}

Handled<Fl_Hold_Browser>* completion_list(int y) {
    auto* list = new Handled<Fl_Hold_Browser>(400, y, 300, 200);
    list->type(FL_HOLD_BROWSER);
    show_lines_plain(*list);
    list->hide();
    list->color(247);
    list->selection_color(207);
    list->box(FL_THIN_UP_BOX);
    list->labelfont(13);
    list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
    list->scrollbar_size(8);
    return list;
}

constexpr const char* kAfterDecodedTip =
    "原始文本经过本地解码修饰后，会分解成若干不同样式的片段进行展现。\n"
    "未勾选时，在抽离了修饰信息的纯文本上进行匹配。\n"
    "勾选时，在含有文字修饰信息的若干片段上进行匹配。\n"
    "若希望匹配文字修饰项，则必须勾选解码后匹配。";
constexpr const char* kCapturesTip =
    "若仅测试字符串是否匹配表达式，则无需开启该选择项。\n"
    "若希望获取匹配时捕获的分组内容，则请选择该选项，\n"
    "捕获的内容将按表达式的顺序汇总成二维字符串数组，并作为入参传入脚本。\n"
    "注意！捕获复杂的分组内容需要更多的系统资源，多个触发器的累积作用不容忽视。";

void build_trigger_page(TriggerEditorUi& ui) {
    auto* trigger_page = page("触发器配置", false);
    Flex* inner = column(206, 61, 788, 517, {.gap = 10, .margins = {{0, 5, 0, 0}}, .color = kPane,
                                              .box = FL_UP_BOX, .no_label = true});
    Flex* options = row(208, 68, 784, 32, {.gap = 20, .margins = {{130, 0, 20, 0}}, .color = kPane, .no_label = true});
    options->align(FL_ALIGN_LEFT);
    options->labelsize(13);

    Flex* combine = column(338, 68, 80, 32);
    spacer(338, 68, 80, 3);
    ui.combine_choice = new Fl_Choice(338, 71, 80, 26, "表达式结果合并方式:");
    ui.combine_choice->color(kButton);
    ui.combine_choice->down_box(FL_BORDER_BOX);
    ui.combine_choice->labelsize(13);
    ui.combine_choice->textsize(13);
    spacer(338, 97, 80, 3);
    combine->end();
    fix(*combine, {{1, 26}});

    Flex* decoded = build::flex(Flex::COLUMN, 438, 68, 90, 32);
    spacer(438, 68, 90, 2);
    ui.after_decoded_check = check(438, 70, 90, 28, "解码后匹配", kAfterDecodedTip);
    spacer(438, 98, 90, 2);
    decoded->end();
    fix(*decoded, {{1, 28}});

    auto* options_help_button = centred<Fl_Button>(548, 68, 28, 32, 2, 28, 2);
    options_help_button->color(kPane);
    options_help_button->box(FL_FLAT_BOX);
    spacer(596, 68, 376, 32);
    options->end();
    fix(*options, {{0, 80}, {1, 90}, {2, 28}});

    Flex* actions = column(208, 110, 784, 466, {.margins = {{0, 0, 0, 2}}, .color = kPane}, "执行动作：");
    actions->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    actions->selection_color(52);
    actions->labelfont(1);
    actions->labelsize(15);
    Flex* toolbar_row = row(208, 110, 784, 32, {.margins = {{80, 0, 0, 0}}, .no_label = true});
    auto* editor_toolbar = row(288, 110, 352, 32, {.gap = 5, .margins = {{5, 0, 5, 0}}, .no_label = true});
    ui.font_button = frame_button(293, "更换编辑器字体。");
    ui.font_bigger_button = frame_button(330, "增加编辑器字号。");
    ui.font_smaller_button = frame_button(367, "减小编辑器字号。");
    auto* run_test_button = frame_button(404, "立即试运行当前脚本内容。\nCtrl+Enter");
    ui.stop_test_button = frame_button(441, "停止试运行当前脚本。\nCtrl+E");
    ui.tips_box = build::tips_box(478, 110);
    editor_toolbar->end();
    fix(*editor_toolbar, {{0, 32}, {1, 32}, {2, 32}, {3, 32}, {4, 32}, {5, 32}});
    spacer(640, 110, 352, 32);
    toolbar_row->end();

    Flex* tabs_column = column(208, 142, 784, 432, {.color = kPane, .box = FL_FLAT_BOX});
    tabs_column->align(FL_ALIGN_BOTTOM);
    ui.action_tabs = new Tabs(208, 142, 784, 432);
    ui.action_tabs->align(FL_ALIGN_CENTER);
    ui.action_tabs->color(kPane);
    ui.action_tabs->selection_color(55);
    ui.action_tabs->labeltype(FL_ENGRAVED_LABEL);
    ui.action_tabs->labelcolor(4);
    ui.action_tabs->when(FL_WHEN_CHANGED);
    ui.action_tabs->tab_align(FL_ALIGN_WRAP);
    Flex* success_page = nullptr;
    Flex* failure_page = nullptr;
    auto* success_editor = script_editor(success_page, "成功后执行", false);
    auto* failure_editor = script_editor(failure_page, "失败后执行", true);
    ui.action_tabs->end();
    tabs_column->end();
    actions->end();
    fix(*actions, {{0, 32}});
    inner->end();
    fix(*inner, {{0, 32}});
    trigger_page->end();
    ui.config_tab = trigger_page;
    ui.config_help_button = options_help_button;
    ui.action_toolbar = editor_toolbar;
    ui.run_button = run_test_button;
    ui.success_tab = success_page;
    ui.action_editor = success_editor;
    ui.fail_tab = failure_page;
    ui.fail_action_editor = failure_editor;
}

void build_expression_page(TriggerEditorUi& ui) {
    auto* expression_page = page("表达式配置", true);
    expression_page->gap(5);
    Flex* inner = column(206, 61, 788, 517, {.gap = 5, .margins = {{5, 5, 5, 5}}, .color = kPane,
                                              .box = FL_UP_BOX, .no_label = true});
    inner->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);

    Flex* regex_row = row(213, 68, 774, 50, {.gap = 5, .margins = {{80, 0, 0, 0}}, .color = kPane,
                                              .box = FL_FLAT_BOX, .no_label = true});
    auto* regex_editor = new EditorWidget(293, 68, 657, 50, "正则表达式:", true);
    regex_editor->align(FL_ALIGN_LEFT);
    regex_editor->labelfont(1);
    regex_editor->labelsize(15);
    regex_editor->when(FL_WHEN_CHANGED);
    regex_editor->textfont(13);
    regex_editor->textsize(18);
    regex_editor->scrollbar_width(8);
    auto* expression_help_button = centred<Fl_Button>(955, 68, 32, 50, 9, 32, 9);
    expression_help_button->color(kPane);
    expression_help_button->box(FL_FLAT_BOX);
    regex_row->end();
    fix(*regex_row, {{1, 32}});

    Flex* options = row(213, 123, 774, 24, {.gap = 20, .margins = {{130, 0, 0, 0}}}, "正则表达式属性：");
    options->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* extended_check = check(343, 123, 80, 24, "扩展模式", "选中时正则表达式将支持扩展语法。");
    ui.captures_check = check(443, 123, 80, 24, "捕获分组", kCapturesTip);
    ui.line_start_button = flat_button(new Fl_Button(543, 123, 80, 24), "行首匹配", 0);
    ui.line_start_button->color(52);
    ui.line_start_button->tooltip("自动添加多行行首匹配\n(?m)^(>\\s+)?");
    spacer(643, 123, 344, 24);
    options->end();
    fix(*options, {{0, 80}, {1, 80}, {2, 80}});

    Flex* sample = row(213, 152, 774, 120, {.gap = 10, .margins = {{60, 0, 0, 0}}}, "测试文本:");
    sample->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    sample->labelsize(12);
    auto* expression_sample_editor = new EditorWidget(273, 152, 644, 120, nullptr, true);
    expression_sample_editor->labeltype(FL_NO_LABEL);
    expression_sample_editor->labelfont(13);
    expression_sample_editor->when(FL_WHEN_CHANGED);
    expression_sample_editor->textfont(13);
    expression_sample_editor->scrollbar_width(8);
    expression_sample_editor->tooltip("可输入样本数据，用于测试表达式能否有效匹配。");
    auto* test_expression_button = flat_button(centred<Fl_Button>(927, 152, 60, 120, 40, 40, 40), "测试", 12);
    test_expression_button->tooltip("用测试文本测试当前表达式。\n测试时不支持文字修饰条件。");
    sample->end();
    fix(*sample, {{1, 60}});

    Flex* result = row(213, 277, 774, 224, {.gap = 10, .margins = {{60, 0, 0, 0}}}, "匹配结果:");
    result->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    result->labelsize(12);
    auto* match_result_display = new DisplayWidget(273, 277, 644, 224);
    match_result_display->scrollbar_width(10);
    ui.clear_result_button = flat_button(centred<Fl_Button>(927, 277, 60, 224, 92, 40, 92), "清除结果", 12);
    result->end();
    fix(*result, {{1, 60}});

    Flex* effects = column(213, 506, 774, 65, {.gap = 5, .color = kPane, .box = FL_THIN_UP_FRAME});
    effects->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    effects->labelfont(2);
    effects->labelsize(12);
    effects->tooltip("配置额外的文字修饰属性。");
    Flex* enable = row(214, 507, 772, 28, {.gap = 5, .margins = {{100, 2, 5, 2}}, .color = kPane}, "启用文字修饰项:");
    enable->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    enable->labelfont(2);
    enable->labelsize(11);
    enable->tooltip("使得触发器同时检查勾选的文字修饰属性。\n此处未勾选的修饰属性将被忽略。\n"
                    "检查的目标是表达式匹配到的(0)号分组内容。");
    auto* use_fg_check = effect_check(314, 60, "前景色");
    use_fg_check->color(kPane);
    use_fg_check->labelcolor(218);
    auto* use_bg_check = effect_check(379, 55, "背景色");
    use_bg_check->color(207);
    use_bg_check->box(FL_FLAT_BOX);
    auto* use_size_check = effect_check(439, 65, "文字大小");
    auto* use_strong_check = effect_check(509, 70, "加强显示", FL_HELVETICA_BOLD_ITALIC);
    auto* use_blink_check = effect_check(584, 50, "闪烁");
    auto* use_underline_check = effect_check(639, 342, "下划线");
    enable->end();
    fix(*enable, {{0, 60}, {1, 55}, {2, 65}, {3, 70}, {4, 50}});

    Flex* values = row(214, 540, 772, 30, {.gap = 5, .margins = {{60, 2, 0, 2}}, .color = kButton,
                                           .box = FL_FLAT_BOX, .no_label = true});
    ui.fg_choice = effect_choice(274, "前景色:", "额外判断文字前景色属性。\n前景色是指文字自身的颜色。");
    spacer(396, 542, 40, 26);
    ui.bg_choice = effect_choice(441, "背景色:",
                                 "额外判断背景色属性。\n背景色是指某段文字的衬底颜色，不是显示面板的整体背景色。");
    spacer(563, 542, 50, 26);
    ui.size_choice = effect_choice(618, "文字大小:",
                                   "额外判断是字号属性。\n文字大小是指在在用户设置的默认字号基础上，放大或缩小。");
    ui.strong_check = check(740, 542, 70, 26, "加强显示",
                            "额外判断是否有加强显示属性。\n有些需要强调的文字会使用加强显示属性，目前实现为增强颜色亮度。");
    ui.blink_check = check(815, 542, 50, 26, "闪烁", "额外判断是否存在闪烁属性，即文字明暗交替显示。");
    ui.underline_check = check(870, 542, 116, 26, "下划线", "额外判断是否有下划线属性。");
    for (Fl_Check_Button* button : {ui.strong_check, ui.blink_check, ui.underline_check}) {
        button->labelfont(FL_HELVETICA_ITALIC);
        button->labelsize(11);
    }
    values->end();
    fix(*values, {{1, 40}, {3, 50}, {5, 70}, {6, 50}});
    effects->end();
    fix(*effects, {{1, 30}});

    inner->end();
    fix(*inner, {{0, 50}, {1, 24}, {2, 120}, {4, 65}});
    expression_page->end();
    ui.expression_tab = expression_page;
    ui.expr_editor = regex_editor;
    ui.expr_help_button = expression_help_button;
    ui.enhanced_check = extended_check;
    ui.expr_sample_editor = expression_sample_editor;
    ui.expr_test_button = test_expression_button;
    ui.expr_result_display = match_result_display;
    ui.effect_fg_check = use_fg_check;
    ui.effect_bg_check = use_bg_check;
    ui.effect_size_check = use_size_check;
    ui.effect_strong_check = use_strong_check;
    ui.effect_blink_check = use_blink_check;
    ui.effect_underline_check = use_underline_check;
}

void build_test_page(TriggerEditorUi& ui) {
    auto* test_page = page("触发器测试", true);
    Flex* inner = column(206, 61, 788, 517, {.gap = 5, .margins = {{5, 5, 5, 5}}, .color = kPane,
                                              .box = FL_UP_BOX, .no_label = true});
    Flex* list_row = row(213, 68, 774, 165, {.margins = {{90, 0, 0, 0}}, .color = kPane, .box = FL_FLAT_BOX});
    auto* regex_list = new Fl_Browser(303, 68, 684, 165, "正则表达式\n列表：");
    regex_list->align(FL_ALIGN_LEFT);
    show_lines_plain(*regex_list);
    regex_list->scrollbar_size(8);
    list_row->end();

    Flex* sample = row(213, 238, 774, 164, {.gap = 10, .margins = {{90, 0, 0, 0}}, .no_label = true});
    auto* trigger_sample_editor = new EditorWidget(303, 238, 614, 164, "测试文本：", true);
    trigger_sample_editor->align(FL_ALIGN_LEFT);
    trigger_sample_editor->when(FL_WHEN_CHANGED);
    trigger_sample_editor->textfont(13);
    trigger_sample_editor->textsize(18);
    trigger_sample_editor->scrollbar_width(10);
    auto* test_trigger_button = flat_button(centred<Fl_Button>(927, 238, 60, 164, 62, 40, 62), "测试", 0);
    test_trigger_button->tooltip("用测试文本测试当前触发器。\n测试时不支持文字修饰条件。");
    sample->end();
    fix(*sample, {{1, 60}});

    Flex* merged = row(213, 407, 774, 164, {.margins = {{90, 0, 0, 0}}});
    ui.merge_result_display = new DisplayWidget(303, 407, 684, 164, "合并结果：");
    ui.merge_result_display->align(FL_ALIGN_LEFT);
    ui.merge_result_display->scrollbar_width(10);
    merged->end();
    inner->end();
    test_page->end();
    ui.test_tab = test_page;
    ui.test_expr_browser = regex_list;
    ui.test_sample_editor = trigger_sample_editor;
    ui.trigger_test_button = test_trigger_button;
}

void build_tree_column(TriggerEditorUi& ui) {
    Flex* tree_column = column(0, 0, 200, 720, {.color = kPane, .box = FL_UP_BOX, .no_label = true});
    tree_column->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    auto* trigger_help_button = new Fl_Button(2, 2, 196, 20, "触发器列表");
    trigger_help_button->align(FL_ALIGN_TEXT_NEXT_TO_IMAGE);
    trigger_help_button->color(kPane);
    trigger_help_button->box(FL_FLAT_BOX);
    trigger_help_button->labelfont(1);
    trigger_help_button->labelsize(15);
    ui.trigger_tree = new Handled<Fl_Tree>(2, 22, 196, 671);
    ui.trigger_tree->labeltype(FL_NO_LABEL);
    ui.trigger_tree->showroot(0);
    auto* totals_box = new Fl_Box(2, 693, 196, 25);
    totals_box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    totals_box->color(kPane);
    totals_box->labelsize(10);
    tree_column->end();
    fix(*tree_column, {{0, 20}, {2, 25}});
    ui.tree_title = trigger_help_button;
    ui.tree_status = totals_box;
}

void build_header_row(TriggerEditorUi& ui) {
    Flex* header = row(200, 0, 800, 32, {.gap = 30, .margins = {{0, 2, 20, 2}}, .color = kPane,
                                          .box = FL_FLAT_BOX, .no_label = true});
    Flex* path_column = column(200, 2, 530, 28, {.margins = {{10, 0, 0, 0}}, .color = kPane,
                                                  .box = FL_THIN_UP_BOX, .no_label = true});
    path_column->labelsize(20);
    spacer(211, 3, 518, 3);
    auto* path_box = new Fl_Box(211, 6, 518, 20);
    path_box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    path_box->labelfont(1);
    path_box->labelsize(16);
    spacer(211, 26, 518, 3);
    path_column->end();
    fix(*path_column, {{1, 20}});

    Flex* version_column = column(760, 2, 220, 28, {.margins = {{65, 0, 0, 0}}, .no_label = true});
    spacer(825, 2, 155, 0);
    ui.version_choice = new Handled<Fl_Choice>(825, 2, 155, 28, "历史版本:");
    ui.version_choice->tooltip("选择某个历史版本进行编辑，若保存则成为最新版本。\n首次加载时请单击列表。");
    ui.version_choice->color(kButton);
    ui.version_choice->down_box(FL_BORDER_BOX);
    ui.version_choice->when(FL_WHEN_CHANGED);
    spacer(825, 30, 155, 0);
    version_column->end();
    fix(*version_column, {{1, 28}});
    header->end();
    fix(*header, {{1, 220}});
    ui.status_line = path_box;
}

void build_bottom_column(TriggerEditorUi& ui) {
    build::build_editor_bottom_bar(ui, &TriggerEditorUi::save_apply_button, &TriggerEditorUi::service_progress,
        {.x = 200, .y = 584, .w = 800, .h = 136, .margins = {5, 5, 5, 5}, .log_gap = 10, .log_text_size = 12,
         .clear_button_height = 40, .service_width = 220, .save_apply_tip = "保存并更新触发器服务。",
         .log_row_align = FL_ALIGN_INSIDE | FL_ALIGN_LEFT, .log_row_color = kButton, .command_column = true});
}

}  // namespace

TriggerEditorUi build_trigger_editor_window() {
    TriggerEditorUi ui;
    ui.window = build::window(726, 275, 1000, 720, "Orvane 触发器设置", {.resizable = true, .min_size = {{600, 400}}});
    ui.tile = new Fl_Tile(0, 0, 1000, 720);
    ui.tile->labeltype(FL_NO_LABEL);
    ui.window->resizable(ui.tile);
    auto* limits = spacer(20, 20, 960, 680);
    ui.tile->resizable(limits);

    build_tree_column(ui);
    build_header_row(ui);

    Flex* middle = column(200, 32, 800, 552, {.gap = 5, .margins = {{5, 0, 5, 5}}, .color = kButton,
                                               .box = FL_UP_BOX, .no_label = true});
    ui.main_tabs = new Tabs(207, 34, 786, 543);
    ui.main_tabs->align(FL_ALIGN_CENTER);
    ui.main_tabs->color(7);
    ui.main_tabs->selection_color(7);
    ui.main_tabs->labeltype(FL_ENGRAVED_LABEL);
    ui.main_tabs->labelfont(1);
    ui.main_tabs->when(FL_WHEN_CHANGED);
    ui.main_tabs->tab_align(FL_ALIGN_WRAP);
    build_trigger_page(ui);
    build_expression_page(ui);
    build_test_page(ui);
    ui.main_tabs->end();
    middle->end();

    build_bottom_column(ui);
    ui.tile->end();

    auto* success_completion_list = completion_list(300);
    auto* failure_completion_list = completion_list(310);
    ui.window->end();
    show_in_work_area(*ui.window);
    ui.completion_list_1 = success_completion_list;
    ui.completion_list_2 = failure_completion_list;
    return ui;
}

}  // namespace orvane
