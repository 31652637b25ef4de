#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/regex.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"
#include "widgets/ui_utils.hpp"

#include "custom_widgets/completion.hpp"

#include <FL/Fl.H>

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvane {

namespace {

constexpr int word_window = 16;  // bytes before the cursor that can hold the typed word

const dov::Regex& word_before_cursor_regex() {
    static const dov::Regex regex =
        std::move(dov::Regex::compile(R"((\w+[\[\]"\w]*)$)", dov::RegexEngine::Plain).value());
    return regex;
}

// Lower case of any letter the C.UTF-8 locale knows; ASCII only when the locale is missing.
char32_t lower_case(char32_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
    return c >= U'A' && c <= U'Z' ? c + 32 : c;
}

// Code points, lower-cased.
std::u32string folded(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(lower_case(c));
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool holds_in_order(const std::u32string& name, const std::u32string& typed) {
    std::size_t next = 0;
    for (char32_t c : name) {
        if (next < typed.size() && c == typed[next]) ++next;
    }
    return next == typed.size();
}

std::string pad_left(std::string_view text, std::size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + std::string(text);
}

std::string popup_line(const dov::CompletionWord& word) {
    return word.word + pad_left(std::to_string(static_cast<unsigned>(word.owner)), 5) +
           pad_left(dov::db::var_type_short_name(word.var_type), 8);
}

// The text before the cursor, at most `word_window` bytes, starting on a whole character.
std::string text_before(const Fl_Text_Buffer& buffer, int cursor) {
    char* raw = buffer.text_range(std::max(0, cursor - word_window), cursor);
    std::string text(raw ? raw : "");
    std::free(raw);
    std::size_t skip = 0;
    while (skip < text.size() && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) ++skip;
    return text.substr(skip);
}

void place_popup(Fl_Text_Editor& editor, CompletionPopup& popup) {
    int x = 0, y = 0;
    editor.position_to_xy(editor.insert_position(), &x, &y);
    const int size = editor.textsize();
    const int left = std::min(x, editor.x() + editor.w() - popup.w());
    const bool below_fits = editor.y() + editor.h() >= y + size + popup.h();
    popup.Fl_Widget::position(left, below_fits ? y + size : y - popup.h());
}

std::vector<std::string> matching_lines(const std::string& typed) {
    const std::u32string wanted = folded(typed);
    std::vector<std::string> lines;
    {
        const auto& words = dov::completion_words();
        std::shared_lock lock(words.mutex);
        for (const auto& word : words.words) {
            if (holds_in_order(folded(word.word), wanted)) lines.push_back(popup_line(word));
        }
    }
    std::ranges::stable_sort(lines, {}, [&](const std::string& line) { return completion_score(typed, line); });
    return lines;
}

bool on_popup_key(Fl_Text_Editor& editor, CompletionPopup& popup, int event) {
    if (event != FL_KEYDOWN) return false;
    const int key = Fl::event_key();
    if (key == FL_Escape) {
        popup.hide();
        focus_widget_later(editor);
        return true;
    }
    if (key == FL_Tab || key == FL_Enter || key == FL_KP_Enter) {
        accept_completion(editor, popup);
        return true;
    }
    return false;
}

}  // namespace

void report_editor_change(Fl_Text_Editor& editor) {
    if (editor.when() & FL_WHEN_CHANGED) {
        editor.do_callback();
    } else {
        editor.set_changed();
    }
}

bool popup_shown(const CompletionPopup* popup) {
    return popup && static_cast<const Fl_Widget*>(popup)->visible();
}

SharedCompletionState& completion_state() {
    static SharedCompletionState state;
    return state;
}

std::uint32_t completion_score(std::string_view typed, std::string_view line) {
    const std::u32string word = folded(typed);
    const std::u32string text = folded(line);
    std::uint32_t score = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const std::size_t found = text.find(word[i]);
        const std::int64_t n = found == std::u32string::npos ? 1000 : static_cast<std::int64_t>(found);
        score += static_cast<std::uint32_t>(std::abs(n - static_cast<std::int64_t>(i)));
    }
    return score;
}

std::unique_ptr<CompletionDebouncer> make_completion_debouncer(Fl_Text_Editor& editor,
                                                               CompletionPopup* popup) {
    if (popup) {
        popup->set_event_handler([&editor](Fl_Hold_Browser& list, int event) {
            return on_popup_key(editor, static_cast<CompletionPopup&>(list), event);
        });
        // A click on a line takes it; keyboard moves only select.
        popup->callback(
            [](Fl_Widget* list, void* target) {
                if (Fl::event() == FL_RELEASE) {
                    accept_completion(*static_cast<Fl_Text_Editor*>(target), *static_cast<CompletionPopup*>(list));
                }
            },
            &editor);
    }
    return std::make_unique<CompletionDebouncer>(
        runtime().executor(), std::chrono::milliseconds(500), DebounceMode::restart,
        [editor_ref = WidgetRef(&editor), popup_ref = WidgetRef(popup)] {
            post_to_ui([editor_ref, popup_ref] {
                auto* alive = static_cast<Fl_Text_Editor*>(editor_ref.get());
                if (alive) update_completion_popup(*alive, static_cast<CompletionPopup*>(popup_ref.get()));
            });
        });
}

void update_completion_popup(Fl_Text_Editor& editor, CompletionPopup* popup) {
    Fl_Text_Buffer* buffer = editor.buffer();
    // An editor out of view (another page or pane shows) has no list over what shows instead.
    if (!popup || !buffer || !editor.visible_r()) return;
    place_popup(editor, *popup);
    popup->clear();

    const int cursor = editor.insert_position();
    const std::string before = text_before(*buffer, cursor);
    const auto match = word_before_cursor_regex().find(before);
    if (!match) return;
    const std::string typed(*match->group(before, 1));
    {
        auto& shared = completion_state();
        std::lock_guard lock(shared.mutex);
        shared.states[&editor] = {std::max(0, cursor - static_cast<int>(typed.size())), cursor, false};
    }
    for (const std::string& line : matching_lines(typed)) popup->add(line.c_str());
    if (popup->size() == 0) {
        popup->hide();
        return;
    }
    popup->select(1);
    post_to_ui([editor_ref = WidgetRef(&editor), popup_ref = WidgetRef(popup)] {
        if (Fl_Widget* alive = editor_ref.get()) alive->redraw();
        post_to_ui([editor_ref, popup_ref] {
            Fl_Widget* shown_editor = editor_ref.get();
            Fl_Widget* list = popup_ref.get();
            if (shown_editor && list && shown_editor->visible_r()) list->show();
        });
    });
}

void accept_completion(Fl_Text_Editor& editor, CompletionPopup& popup) {
    const int selected = popup.value();
    if (selected <= 0) return;
    const std::string line = popup.text(selected) ? popup.text(selected) : "";
    const std::string word = line.substr(0, line.find(' '));
    const bool is_function = line.substr(line.rfind(' ') + 1) == "func";
    {
        auto& shared = completion_state();
        std::lock_guard lock(shared.mutex);
        shared.states[&editor].is_function = is_function;
    }
    popup.hide();
    post_to_ui([editor_ref = WidgetRef(&editor), word] {
        auto* focused = static_cast<Fl_Text_Editor*>(editor_ref.get());
        if (!focused || !focused->take_focus()) return;
        post_to_ui([editor_ref, word] {
            auto* alive = static_cast<Fl_Text_Editor*>(editor_ref.get());
            if (!alive || !alive->buffer()) return;
            CompletionState state;
            {
                auto& shared = completion_state();
                std::lock_guard lock(shared.mutex);
                state = shared.states[alive];
            }
            const std::string text = state.is_function ? word + "()" : word;
            alive->buffer()->replace(state.replace_start, state.cursor, text.c_str());
            report_editor_change(*alive);
            const int cursor = state.replace_start + static_cast<int>(word.size()) + (state.is_function ? 1 : 0);
            post_to_ui([editor_ref, cursor] {
                auto* editor_now = static_cast<Fl_Text_Editor*>(editor_ref.get());
                if (!editor_now) return;
                editor_now->insert_position(cursor);
                editor_now->redraw();
            });
        });
    });
}

void focus_completion_popup_later(CompletionPopup& popup) {
    post_to_ui([popup_ref = WidgetRef(&popup)] {
        auto* alive = static_cast<CompletionPopup*>(popup_ref.get());
        if (!alive) return;
        if (!alive->take_focus()) {
            SPDLOG_LOGGER_ERROR(log::get("orvane::editor_utils"), "提示菜单获取焦点出错！{}",
                                "the list does not take the keyboard focus");
            return;
        }
        post_to_ui([popup_ref] {
            auto* list = static_cast<CompletionPopup*>(popup_ref.get());
            if (list && list->size() > 1) list->select(2);
        });
    });
}

}  // namespace orvane
