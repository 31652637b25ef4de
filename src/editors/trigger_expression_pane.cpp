#include "dov_azu_support/regex.hpp"
#include "dov_azu_support/text_escapes.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl.H>

#include <array>
#include <cstdlib>

#include <chrono>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "widgets/notice.hpp"

// The editor headers bring in X11 macros.
#include "editors/trigger_expression_pane.hpp"
#include "editors/trigger_editor.hpp"
#include "editors/trigger_staging.hpp"
#include "custom_widgets/editor_highlight.hpp"
#include "custom_widgets/code_editor.hpp"

namespace orvane {

namespace db = dov::db;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTriggerExpressionPaneLog = "orvane::trigger_editor";
constexpr std::string_view kLineStart = "(?m)^(>\\s+)?";

std::string buffer_text(Fl_Text_Buffer& buffer) {
    char* raw = buffer.text();
    std::string text = raw;
    free(raw);
    return text;
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The selected expression, under the caller's write lock.
db::TriggerExpressionEntity* selected_expression(const TriggerEditorState& state) {
    auto& sets = state.working_copy->package.trigger_sets;
    const std::uint64_t s = state.current_set_index->load(), t = state.current_trigger_index->load(),
                        e = state.current_expression_index->load();
    if (s >= sets.size() || t >= sets[s].triggers.size() || e >= sets[s].triggers[t].expressions.size()) return nullptr;
    return &sets[s].triggers[t].expressions[e];
}

// Writes one field of the selected expression; nothing without a selected expression.
template <class Write>
bool edit_expression(const TriggerEditorState& state, Write write) {
    if (!state.selected_expression->load()) return false;
    std::unique_lock lock(state.working_copy->mutex);
    if (db::TriggerExpressionEntity* e = selected_expression(state)) write(*e);
    return true;
}

constexpr Fl_Color kColours[] = {FL_BLACK, FL_RED, FL_GREEN, FL_YELLOW, FL_BLUE, FL_MAGENTA, FL_CYAN, FL_WHITE};

// A filled ellipse in the colour of an item.
std::string ellipse_icon(std::string_view fill) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 1024 1024\"><path fill=\"" + std::string(fill) +
           "\" d=\"M93.696 512a418.304 321.024 0 1 0 836.608 0 418.304 321.024 0 1 0-836.608 0Z\"/></svg>";
}

void fill_colour_choice(Fl_Choice& choice, bool coloured_labels) {
    choice.clear();
    choice.add("默认");
    const std::pair<const char*, const char*> colours[] = {{"黑", "black"}, {"红", "red"},     {"绿", "green"},
                                                          {"黄", "yellow"}, {"蓝", "blue"},   {"品红", "magenta"},
                                                          {"青", "cyan"},   {"白", "white"}};
    for (const auto& [label, fill] : colours) choice.add(label);
    auto* items = const_cast<Fl_Menu_Item*>(choice.menu());
    for (int i = 1; i <= 8; ++i) {
        if (coloured_labels) items[i].labelcolor(kColours[i - 1]);
        set_svg_icon(items[i], choice.labelsize(), ellipse_icon(colours[i - 1].second));
    }
    choice.value(0);
}

void fill_size_choice(Fl_Choice& choice) {
    choice.clear();
    const std::pair<const char*, double> sizes[] = {{"默认", 1.0}, {"SMALL", 0.5}, {"H6", 0.75}, {"H5", 0.83},
                                                    {"H4(默认)", 1.0}, {"H3", 1.17}, {"H2", 1.5}, {"H1", 2.0}};
    for (const auto& [label, factor] : sizes) choice.add(label);
    auto* items = const_cast<Fl_Menu_Item*>(choice.menu());
    for (int i = 0; i < 8; ++i) {
        const int size = static_cast<int>(choice.labelsize() * sizes[i].second);
        items[i].labelsize(size < 2 ? 1 : size);
    }
    choice.value(0);
}

// Letters A (plain) to H; `string`, the eighth name, draws with the table's last entry.
std::array<Fl_Text_Display::Style_Table_Entry, 8> regex_style_table(int size) {
    const Fl_Color lighter_magenta = fl_color_average(FL_MAGENTA, FL_WHITE, 0.67f);
    return {{{FL_BLACK, 14, size, 0}, {FL_RED, 13, size, 0}, {FL_DARK_CYAN, 13, size, 0},
             {FL_DARK_MAGENTA, 13, size, 0}, {FL_DARK_YELLOW, 13, size, 0}, {FL_BLUE, 13, size, 0},
             {FL_DARK_BLUE, 13, size, 0}, {lighter_magenta, 13, size, 0}}};
}

const HighlightConfiguration& regex_configuration() {
    static HighlightConfiguration* config = [] {
        auto made = HighlightConfiguration::make(tree_sitter_regex(), regex_highlight_queries);
        if (!made) {
            log::get(kTriggerExpressionPaneLog)->critical("正则表达式高亮配置无效：{}", made.error().message);
            std::abort();
        }
        made->configure(regex_highlight_names);
        return new HighlightConfiguration(std::move(*made));
    }();
    return *config;
}

// The regex editor restyled on every change of its text (loads too: the style buffer always
// has the text's length).
void highlight_regex_editor(const TriggerEditorState& state) {
    EditorWidget& editor = *state.ui->expr_editor;
    auto style = std::make_shared<Fl_Text_Buffer>();
    auto table = std::make_shared<std::array<Fl_Text_Display::Style_Table_Entry, 8>>(regex_style_table(editor.textsize()));
    auto highlighter = std::make_shared<Highlighter>();
    auto restyle = std::make_shared<std::function<void()>>([&editor, style, highlighter] {
        restyle_editor(editor, *style, *highlighter, regex_configuration(), buffer_text(*editor.buffer()), kTriggerExpressionPaneLog);
    });
    state.keep->insert(state.keep->end(), {style, table, highlighter, restyle});
    editor.highlight_data(style.get(), table->data(), static_cast<int>(table->size()), 'A', nullptr, nullptr);
    editor.buffer()->add_modify_callback(
        [](int, int inserted, int deleted, int, const char*, void* data) {
            if (inserted || deleted) (*static_cast<std::function<void()>*>(data))();
        },
        restyle.get());
}

std::uint8_t chosen(const Fl_Choice& choice) { return static_cast<std::uint8_t>(choice.value() < 1 ? 0 : choice.value()); }

void wire_switches(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    on_callback(*ui.enhanced_check, state, [state, check = ui.enhanced_check] {
        if (!edit_expression(state, [&](db::TriggerExpressionEntity& e) { e.enhanced = check->value() ? 1 : 0; })) {
            check->value(!check->value());
            show_notice("请选择一个触发器！", NoticeKind::Warning, check->window());
        }
    });
    on_callback(*ui.captures_check, state, [state, check = ui.captures_check] {
        if (!edit_expression(state, [&](db::TriggerExpressionEntity& e) { e.require_captures = check->value() ? 1 : 0; })) {
            show_notice("请从列表中选择表达式！", NoticeKind::Warning, check->window());
        }
    });
    using Field = std::optional<std::uint8_t> db::TriggerExpressionEntity::*;
    const std::pair<Fl_Check_Button*, Field> flags[] = {{ui.strong_check, &db::TriggerExpressionEntity::strong},
                                                        {ui.blink_check, &db::TriggerExpressionEntity::blink},
                                                        {ui.underline_check, &db::TriggerExpressionEntity::underline}};
    for (const auto& [check, field] : flags) {
        on_callback(*check, state, [state, check = check, field = field] {
            edit_expression(state, [&](db::TriggerExpressionEntity& e) { e.*field = check->value() ? 1 : 0; });
        });
    }
    Fl_Check_Button* bits[] = {ui.effect_fg_check, ui.effect_bg_check, ui.effect_size_check,
                               ui.effect_strong_check, ui.effect_blink_check, ui.effect_underline_check};
    for (int bit = 0; bit < 6; ++bit) {
        on_callback(*bits[bit], state, [state, check = bits[bit], bit] {
            edit_expression(state, [&](db::TriggerExpressionEntity& e) {
                const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
                const std::uint8_t old = e.effects.value_or(0);
                e.effects = static_cast<std::uint8_t>(check->value() ? (old | mask) : (old & ~mask));
            });
        });
    }
    const std::pair<Fl_Choice*, Field> choices[] = {{ui.fg_choice, &db::TriggerExpressionEntity::color},
                                                    {ui.bg_choice, &db::TriggerExpressionEntity::bg_color},
                                                    {ui.size_choice, &db::TriggerExpressionEntity::size}};
    const Fl_Color bg_at_setup = ui.bg_choice->color();
    for (const auto& [choice, field] : choices) {
        on_callback(*choice, state, [state, choice = choice, field = field, bg = ui.bg_choice, bg_at_setup] {
            if (choice == bg) {
                const int v = bg->value();
                bg->color(v >= 1 && v <= 8 ? kColours[v - 1] : bg_at_setup);
                bg->redraw();
            }
            edit_expression(state, [&](db::TriggerExpressionEntity& e) { e.*field = chosen(*choice); });
        });
    }
}

}  // namespace

RegexTestResult regex_test_text(const std::string& pattern, const std::string& sample, bool extended) {
    RegexTestResult result;
    auto regex = dov::Regex::compile(pattern, extended ? dov::RegexEngine::Extended : dov::RegexEngine::Plain);
    if (!regex) {
        result.text = "正则表达式有误：" + regex.error().message;
        return result;
    }
    result.compiled = true;
    const auto names = regex->group_names();
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < names.size(); ++i) labels.push_back(names[i].value_or(std::to_string(i)));
    std::string joined;
    for (const auto& label : labels) joined += (joined.empty() ? "" : ", ") + label;
    result.groups = labels.size();
    std::vector<std::string> lines;
    std::size_t k = 0;
    auto walked = regex->for_each_match(sample, [&](const dov::RegexMatch& match) {
        ++k;
        const std::size_t n = match.groups.size();
        lines.push_back("\n第" + std::to_string(k) + "次匹配，共有" + std::to_string(n) + "个分组：");
        for (std::size_t i = 0; i < n; ++i) {
            const std::string label = i < labels.size() ? labels[i] : std::to_string(i);
            if (!match.groups[i]) {
                lines.push_back("(" + label + ")分组无结果！");
                continue;
            }
            const auto [begin, end] = *match.groups[i];
            const std::size_t a = char_count(std::string_view(sample).substr(0, begin));
            const std::string_view text = std::string_view(sample).substr(begin, end - begin);
            lines.push_back("(" + label + ")分组字符范围" + std::to_string(a) + ".." + std::to_string(a + char_count(text)) +
                            "，内容：" + std::string(text));
        }
    });
    if (!walked) lines.push_back("匹配出错：" + walked.error().message);
    if (lines.empty()) lines.push_back("\n匹配失败，无匹配结果！");
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? "\n" : "") + lines[i];
    result.text = "检测到分组定义：[" + joined + "]。\n" + body;
    return result;
}

void run_regex_test(const TriggerEditorState& state, const std::string& pattern) {
    const TriggerEditorUi& ui = *state.ui;
    const bool extended = ui.enhanced_check->value() != 0;
    const std::string sample = dov::expand_escapes(buffer_text(*ui.expr_sample_editor->buffer()));
    if (extended) log::get(kTriggerExpressionPaneLog)->debug("待测试的数据: {}", sample);
    const RegexTestResult result = regex_test_text(pattern, sample, extended);
    if (result.groups) {
        const bool want = *result.groups > 1;
        if ((ui.captures_check->value() != 0) != want) {
            ui.captures_check->value(want);
            ui.captures_check->do_callback();
        }
    }
    ui.expr_result_display->buffer()->text(result.text.c_str());
    std::unique_lock lock(state.working_copy->mutex);
    auto& sets = state.working_copy->package.trigger_sets;
    const std::uint64_t s = state.current_set_index->load(), t = state.current_trigger_index->load();
    if (s >= sets.size() || t >= sets[s].triggers.size()) return;
    auto& results = sets[s].triggers[t].expr_errors;
    const std::uint64_t e = state.current_expression_index->load();
    if (result.compiled) results.erase(e);
    else results[e] = result.text;
}

namespace {

// A typed pattern goes into the selected expression's `expr`; with none selected the user is told.
void stage_expression_regex(const TriggerEditorState& state) {
    stage_typed_text(*state.ui->expr_editor, state,
                     selected_expression_field(state, &db::TriggerExpressionEntity::expr),
                     {1000ms, DebounceMode::interval, "无法暂存表达式，\n请先从列表中选择表达式名称！"});
}

}  // namespace

void setup_expression_pane(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    highlight_regex_editor(state);
    stage_expression_regex(state);
    stage_typed_text(*ui.expr_sample_editor, state,
                     selected_expression_field(state, &db::TriggerExpressionEntity::test_sample),
                     {500ms, DebounceMode::interval, "请先从列表中选择表达式名称！"});
    on_callback(*ui.line_start_button, state, [editor = ui.expr_editor] {
        const std::string text = buffer_text(*editor->buffer());
        if (text.size() >= kLineStart.size() && text.compare(0, kLineStart.size(), kLineStart) == 0) return;
        editor->buffer()->insert(0, std::string(kLineStart).c_str());
        editor->do_callback();  // as a typed change: staged
    });
    on_callback(*ui.expr_test_button, state, [state, editor = ui.expr_editor] {
        run_regex_test(state, buffer_text(*editor->buffer()));
    });
    on_callback(*ui.clear_result_button, state, [display = ui.expr_result_display] { display->buffer()->text(""); });
    ui.expr_editor->set_event_filter([state](Fl_Text_Editor& editor, int event) {
        const int key = Fl::event_key();
        // A pattern is one line: Tab leaves the editor for the switches below it.
        if (event == FL_KEYDOWN && key == FL_Tab && !Fl::event_state(FL_CTRL)) {
            state.ui->enhanced_check->take_focus();
            return true;
        }
        if (event != FL_KEYDOWN || !Fl::event_state(FL_CTRL) || (key != FL_Enter && key != FL_KP_Enter)) return false;
        run_regex_test(state, buffer_text(*editor.buffer()));
        return true;
    });
    fill_colour_choice(*ui.fg_choice, true);
    fill_colour_choice(*ui.bg_choice, false);
    fill_size_choice(*ui.size_choice);
    wire_switches(state);
}

}  // namespace orvane
