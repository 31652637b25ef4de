#include "windows/hint_input.hpp"

#include <FL/Fl.H>

#include <string_view>

namespace orvane {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

struct LabelAndHint {
    std::string label;
    std::optional<std::string> hint;  // as written; absent when blank or without "|"
};

std::optional<LabelAndHint> split_label(const std::string& text) {
    const auto bar = text.find('|');
    if (bar == std::string::npos) return std::nullopt;
    LabelAndHint out{text.substr(0, bar), std::nullopt};
    std::string hint = text.substr(bar + 1);
    hint = hint.substr(0, hint.find('|'));
    if (!trim(hint).empty()) out.hint = std::move(hint);
    return out;
}

Fl_Color typed_color_of(const HintInput& m) {
    std::lock_guard lock(m.typed_color->mutex);
    return m.typed_color->value;
}

void set_value(const HintInput& m, std::optional<std::string> value) {
    std::lock_guard lock(m.value->mutex);
    m.value->value = std::move(value);
}

// The field shows the stored hint in grey (empty when there is none).
void show_hint(const HintInput& m, Fl_Input& input) {
    input.textcolor(HINT_COLOR);
    std::optional<std::string> hint;
    {
        std::shared_lock lock(m.hint->mutex);
        hint = m.hint->value;
    }
    if (hint) input.value(hint->c_str());
    m.hint_shown->store(true);
    input.redraw();
}

void show_typed(const HintInput& m, Fl_Input& input, const char* text) {
    input.textcolor(typed_color_of(m));
    input.value(text);
    input.position(input.size());
    m.hint_shown->store(false);
    input.redraw();
}

// Text that arrives without a key (paste, cut, drag-and-drop, middle-click) is the value too.
void take_field_text(const HintInput& m, const Fl_Input& input) {
    const std::string_view text = input.value() ? input.value() : "";
    std::lock_guard lock(m.value->mutex);
    if (m.value->value.value_or("") != text) m.value->value = std::string(text);
}

void store_hint(const HintInput& m, const std::string& hint) {
    std::unique_lock lock(m.hint->mutex);
    m.hint->value = std::string(trim(hint));
}

}  // namespace

HintInput new_hint_input(int x, int y, int w, int h, std::optional<std::string> text) {
    HintInput m{new HandledInput(x, y, w, h),
                std::make_shared<Guarded<std::optional<std::string>, std::shared_mutex>>(),
                std::make_shared<Guarded<Fl_Color>>(), std::make_shared<Guarded<std::optional<std::string>>>(),
                std::make_shared<std::atomic<bool>>(false)};
    m.typed_color->value = FL_BLACK;
    if (!text) return m;
    const auto parts = split_label(*text);
    if (!parts) {
        m.input->copy_label(text->c_str());
        return m;
    }
    m.input->copy_label(parts->label.c_str());
    if (!parts->hint) return m;
    store_hint(m, *parts->hint);
    // The field shows the hint as written; the stored one is trimmed.
    m.input->textcolor(HINT_COLOR);
    m.input->value(parts->hint->c_str());
    m.hint_shown->store(true);
    install_hint_handler(*m.input, m);
    return m;
}

void set_hint_label(HintInput& hint_input, const std::string& text) {
    const auto parts = split_label(text);
    if (!parts) {
        hint_input.input->copy_label(text.c_str());
        return;
    }
    hint_input.input->copy_label(parts->label.c_str());
    if (!parts->hint) return;
    store_hint(hint_input, *parts->hint);
    hint_input.input->textcolor(HINT_COLOR);
    hint_input.input->value(parts->hint->c_str());
    hint_input.input->redraw();
    hint_input.hint_shown->store(true);
    install_hint_handler(*hint_input.input, hint_input);
}

void install_hint_handler(HandledInput& input, const HintInput& members) {
    // The handler holds the shared members, not the field: the field owns the handler.
    HintInput shared = members;
    shared.input = nullptr;
    input.set_event_handler([shared](Fl_Input& field, int event) {
        return on_hint_input_event(shared, field, event);
    });
    // A paste over the hint replaces it instead of landing inside it.
    input.set_event_filter([shared](Fl_Input& field, int event) {
        if (event == FL_PASTE && shared.hint_shown->load()) show_typed(shared, field, "");
        return false;
    });
}

bool on_hint_input_event(const HintInput& m, Fl_Input& input, int event) {
    switch (event) {
        case FL_FOCUS:
            if (m.hint_shown->load()) show_typed(m, input, "");
            return false;
        case FL_UNFOCUS:
            if (input.size() == 0) show_hint(m, input);
            return false;
        case FL_KEYDOWN: {
            if (Fl::event_key() == FL_Escape) {
                show_hint(m, input);
                set_value(m, std::nullopt);
                return true;
            }
            const bool was_hint = m.hint_shown->load();
            if (was_hint) show_typed(m, input, Fl::event_text());
            set_value(m, std::string(input.value()));
            return was_hint;
        }
        default:
            if (!m.hint_shown->load()) take_field_text(m, input);
            return false;
    }
}

std::optional<std::string> locked_text_trimmed(const HintInput& hint_input) {
    std::lock_guard lock(hint_input.value->mutex);
    if (!hint_input.value->value) return std::nullopt;
    const std::string_view trimmed = trim(*hint_input.value->value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

void set_hint_input_value(HintInput& hint_input, const std::string& text) {
    set_value(hint_input, text);
    show_typed(hint_input, *hint_input.input, text.c_str());
}

void reset_hint_input(HintInput& hint_input) {
    show_hint(hint_input, *hint_input.input);
    set_value(hint_input, std::nullopt);
}

}  // namespace orvane
