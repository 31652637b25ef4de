#include "platform/svg_image.hpp"

#include "custom_widgets/code_editor.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Widget.H>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <FL/fl_draw.H>

namespace orvane {

namespace {

constexpr std::string_view line_comment = "-- ";
constexpr std::string_view block_open = "--[[";
constexpr std::string_view block_close = "]]--";
constexpr std::string_view short_close = "]]";

constexpr std::array<std::pair<char, char>, 6> pairs = {
    {{'(', ')'}, {'<', '>'}, {'[', ']'}, {'{', '}'}, {'"', '"'}, {'\'', '\''}}};

// The buffer's text from `start` to `end`, freed by the toolkit's allocator.
std::string text_range(const Fl_Text_Buffer& buffer, int start, int end) {
    char* raw = buffer.text_range(start, end);
    std::string text(raw ? raw : "");
    std::free(raw);
    return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::size_t leading_blanks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_blank(text[n])) ++n;
    return n;
}

std::string_view trim(std::string_view text) {
    text.remove_prefix(leading_blanks(text));
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Range {
    int start;
    int end;
};

// The selection widened to whole lines, or the cursor's line.
Range selected_lines(const Fl_Text_Editor& editor, Fl_Text_Buffer& buffer) {
    int start = editor.insert_position();
    int end = start;
    if (buffer.selected()) buffer.selection_position(&start, &end);
    return {buffer.line_start(start), buffer.line_end(end)};
}

std::optional<int> search_forward(const Fl_Text_Buffer& buffer, int from, std::string_view what) {
    int found = 0;
    if (buffer.search_forward(from, std::string(what).c_str(), &found, 1)) return found;
    return std::nullopt;
}

std::optional<int> search_backward(const Fl_Text_Buffer& buffer, int from, std::string_view what) {
    // The toolkit compares the whole text at `from`: a match must fit before the end.
    from = std::min(from, buffer.length() - static_cast<int>(what.size()));
    int found = 0;
    if (from >= 0 && buffer.search_backward(from, std::string(what).c_str(), &found, 1)) return found;
    return std::nullopt;
}

// The end of the block comment's closing marker searched forward from `from`.
std::optional<Range> block_close_after(const Fl_Text_Buffer& buffer, int from) {
    if (auto at = search_forward(buffer, from, block_close)) {
        return Range{*at, *at + static_cast<int>(block_close.size())};
    }
    if (auto at = search_forward(buffer, from, short_close)) {
        return Range{*at, *at + static_cast<int>(short_close.size())};
    }
    return std::nullopt;
}

// Ctrl+B: "-- " in front of every line of the selection, or of the cursor's line.
void comment_selected_lines(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer) {
    if (buffer.selected()) {
        int start = 0, end = 0;
        buffer.selection_position(&start, &end);
        const int first = buffer.line_start(start);
        comment_lines(text_range(buffer, first, end), buffer, first);
        buffer.insert(first, line_comment.data());
        return;
    }
    const int cursor = editor.insert_position();
    const int first = buffer.line_start(cursor);
    buffer.insert(first, line_comment.data());
    // The toolkit moves a cursor behind the insertion along; one at the line start stays put.
    editor.insert_position(std::max(editor.insert_position(), first + static_cast<int>(line_comment.size())));
}

// Ctrl+Alt+B: the whole lines become one block comment.
void block_comment_lines(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer) {
    const Range lines = selected_lines(editor, buffer);
    const std::string text =
        std::string(block_open) + text_range(buffer, lines.start, lines.end) + std::string(block_close);
    buffer.replace(lines.start, lines.end, text.c_str());
}

// Where the comment to remove lies: the block comment that the lines start, end or hold, else
// the lines themselves.
Range comment_range(const Fl_Text_Editor& editor, Fl_Text_Buffer& buffer) {
    Range range = selected_lines(editor, buffer);
    const std::string text = text_range(buffer, range.start, range.end);
    const std::string_view trimmed = trim(text);
    const int trimmed_start = range.start + static_cast<int>(leading_blanks(text));
    if (const auto open = trimmed.find(block_open); open != std::string_view::npos) {
        range.start = trimmed_start + static_cast<int>(open);
        if (auto close = block_close_after(buffer, range.start)) range.end = close->end;
        return range;
    }
    if (const auto close = find_block_comment_close(trimmed)) {
        if (auto open = search_backward(buffer, trimmed_start + static_cast<int>(*close), block_open)) {
            range.start = *open;
        }
        return range;
    }
    const int cursor = editor.insert_position();
    if (auto open = search_backward(buffer, cursor, block_open)) {
        if (auto close = block_close_after(buffer, *open); close && close->start > cursor) {
            return {*open, close->end};
        }
    }
    return range;
}

std::string without_comment_markers(std::string_view text) {
    std::string out = replace_all(replace_all(std::string(trim(text)), "\n-- ", "\n"), "\n--", "\n");
    if (out.size() < 2) return out;
    if (out.ends_with(block_close)) {
        out.resize(out.size() - block_close.size());
    } else if (out.ends_with(short_close)) {
        out.resize(out.size() - short_close.size());
    }
    for (std::string_view marker : {block_open, line_comment, std::string_view("--")}) {
        if (out.starts_with(marker)) {
            out.erase(0, marker.size());
            break;
        }
    }
    return out;
}

// Ctrl+Shift+B.
void uncomment(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer) {
    const Range range = comment_range(editor, buffer);
    const std::string text = without_comment_markers(text_range(buffer, range.start, range.end));
    buffer.replace(range.start, range.end, text.c_str());
    editor.redraw();
}

void toggle_lua_comment(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer) {
    if (Fl::event_state(FL_ALT)) {
        block_comment_lines(editor, buffer);
    } else if (Fl::event_state(FL_SHIFT)) {
        uncomment(editor, buffer);
    } else {
        comment_selected_lines(editor, buffer);
    }
}

// Tab and Shift+Tab.
void tab_key(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer, CompletionPopup* popup) {
    const bool back = Fl::event_state(FL_SHIFT);
    if (popup_shown(popup)) {
        accept_completion(editor, *popup);
    } else if (buffer.selected()) {
        back ? editor.previous_word() : editor.next_word();
        const int cursor = editor.insert_position();
        buffer.select(buffer.word_start(cursor), buffer.word_end(cursor));
    } else if (!back) {
        editor.insert("\t");
        editor.redraw();
    } else if (const int cursor = editor.insert_position(); cursor > 0 && buffer.byte_at(cursor - 1) == '\t') {
        buffer.remove(cursor - 1, cursor);
        editor.redraw();
    }
}

// Shift+Enter: a new line after the current one, indented like it.
void indented_line_break(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer) {
    const int cursor = editor.insert_position();
    const int start = buffer.line_start(cursor);
    const int end = buffer.line_end(cursor);
    const std::string line = text_range(buffer, start, end);
    const std::size_t indent = leading_blanks(line);
    const std::string text = "\n" + (indent == line.size() ? std::string() : line.substr(0, indent));
    buffer.insert(end, text.c_str());
    editor.insert_position(end + static_cast<int>(text.size()));
    editor.redraw();
}

bool enter_key(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer, CompletionPopup* popup) {
    if (Fl::event_state(FL_SHIFT)) {
        indented_line_break(editor, buffer);
        return true;
    }
    if (popup_shown(popup)) {
        accept_completion(editor, *popup);
        return true;
    }
    editor.insert("\n");
    editor.show_insert_position();
    return false;
}

// Pairs whose closer the editor put in by itself, per editor: the opener as its distance from
// the buffer's start, the closer as its distance from the end. Whatever is typed, pasted or
// removed between the two leaves both distances as they are. Innermost last. UI thread only.
struct AutoCloser {
    int open_from_start;
    int close_from_end;
    char opening;
    char closing;
};
struct AutoClosers {
    const Fl_Text_Buffer* buffer = nullptr;
    std::vector<AutoCloser> marks;
};
std::map<const Fl_Text_Editor*, AutoClosers>& auto_closers() {
    static std::map<const Fl_Text_Editor*, AutoClosers> all;
    return all;
}

// A pair still stands while both its characters are in their places and the cursor is between
// them; an edit outside the pair, or the cursor leaving it, ends it.
bool pair_stands(const AutoCloser& mark, const Fl_Text_Buffer& buffer, int cursor) {
    const int open = mark.open_from_start;
    const int close = buffer.length() - mark.close_from_end;
    return open >= 0 && open < cursor && cursor <= close && close < buffer.length() &&
           buffer.byte_at(open) == mark.opening && buffer.byte_at(close) == mark.closing;
}

// The editor's pairs that still stand.
std::vector<AutoCloser>& live_auto_closers(const Fl_Text_Editor& editor, const Fl_Text_Buffer& buffer) {
    AutoClosers& closers = auto_closers()[&editor];
    if (closers.buffer != &buffer) closers = {&buffer, {}};
    const int cursor = editor.insert_position();
    std::erase_if(closers.marks, [&](const AutoCloser& mark) { return !pair_stands(mark, buffer, cursor); });
    return closers.marks;
}

// After every key: the pairs the cursor has left go. An editor without marks keeps no entry:
// editors come and go with their windows.
void prune_auto_closers(const Fl_Text_Editor& editor) {
    const auto found = auto_closers().find(&editor);
    if (found == auto_closers().end()) return;
    if (const Fl_Text_Buffer* buffer = editor.buffer()) live_auto_closers(editor, *buffer);
    if (found->second.marks.empty() || !editor.buffer()) auto_closers().erase(found);
}

// A closer just typed right before the same closer that the editor put in: the typed one takes
// its place, so the cursor has moved over it.
bool step_over_closer(Fl_Text_Editor& editor, Fl_Text_Buffer& buffer, char typed) {
    std::vector<AutoCloser>& marks = live_auto_closers(editor, buffer);
    const int cursor = editor.insert_position();
    const int from_end = buffer.length() - cursor;
    const auto mark = std::ranges::find_if(marks, [&](const AutoCloser& m) {
        return m.close_from_end == from_end && m.closing == typed;
    });
    if (mark == marks.end()) return false;
    marks.erase(mark, marks.end());
    buffer.remove(cursor, cursor + 1);
    editor.insert_position(cursor);
    editor.redraw();
    return true;
}

// A bracket or quote just typed: its closing partner after the cursor, unless already there.
bool close_pair(Fl_Text_Editor& editor, Fl_Text_Buffer* buffer, CompletionDebouncer& debouncer,
                char closing) {
    if (buffer) {
        const int cursor = editor.insert_position();
        if (cursor >= buffer->length() || buffer->byte_at(cursor) != closing) {
            std::vector<AutoCloser>& marks = live_auto_closers(editor, *buffer);
            const char text[2] = {closing, '\0'};
            buffer->insert(cursor, text);
            // The opener is the character the editor has just put before the cursor.
            if (cursor > 0) marks.push_back({cursor - 1, buffer->length() - cursor, buffer->byte_at(cursor - 1), closing});
            editor.redraw();
            debouncer.call();
        }
    }
    return true;
}

bool is_closer(char c) {
    return std::ranges::any_of(pairs, [c](const auto& pair) { return pair.second == c; });
}

std::optional<char> closing_partner(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    for (const auto& [open, close] : pairs) {
        if (text[0] == open) return close;
    }
    return std::nullopt;
}

bool has_typed_character(std::string_view text) {
    return std::ranges::any_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 || byte == 0x08;
    });
}

// Keys that type nothing: they steer or close the popup while it shows.
bool steer_popup(CompletionPopup* popup, int key) {
    if (!popup_shown(popup)) return false;
    if (key == FL_Up || key == FL_Down) {
        focus_completion_popup_later(*popup);
    } else {
        popup->clear();
        popup->hide();
    }
    return true;
}

}  // namespace

void comment_lines(std::string_view text, Fl_Text_Buffer& buffer, int start) {
    for (std::size_t at = text.rfind('\n'); at != std::string_view::npos; at = text.rfind('\n', at - 1)) {
        buffer.insert(start + static_cast<int>(at) + 1, line_comment.data());
        if (at == 0) break;
    }
}

std::optional<std::size_t> find_block_comment_close(std::string_view text) {
    const std::string_view trimmed = trim(text);
    for (std::string_view marker : {block_close, short_close}) {
        if (const auto at = trimmed.find(marker); at != std::string_view::npos) return at;
    }
    return std::nullopt;
}

namespace {

bool handle_code_key(Fl_Text_Editor& editor, CompletionDebouncer& debouncer, CompletionPopup* popup) {
    const int key = Fl::event_key();
    const std::string_view text(Fl::event_text(), static_cast<std::size_t>(std::max(Fl::event_length(), 0)));
    Fl_Text_Buffer* buffer = editor.buffer();
    if (key == FL_Tab) {
        if (buffer) tab_key(editor, *buffer, popup);
        return true;
    }
    if (buffer && text.size() == 1 && is_closer(text[0]) && step_over_closer(editor, *buffer, text[0])) {
        debouncer.call();
        return true;
    }
    if (const auto closing = closing_partner(text)) return close_pair(editor, buffer, debouncer, *closing);
    if (key == FL_Enter || key == FL_KP_Enter) return buffer && enter_key(editor, *buffer, popup);
    if (Fl::event_state(FL_CTRL)) {
        if (key == 'b' && buffer) toggle_lua_comment(editor, *buffer);
        return false;
    }
    if (Fl::event_state(FL_ALT) && key == '/') {
        update_completion_popup(editor, popup);
        return true;
    }
    if (has_typed_character(text)) {
        debouncer.call();
        return false;
    }
    return steer_popup(popup, key);
}

}  // namespace

bool code_editor_key_handler(Fl_Text_Editor& editor, CompletionDebouncer& debouncer,
                             CompletionPopup* popup) {
    // Every change here alters the length; the editor's watchers hear of it as of a typed one.
    const auto length = [&editor] { return editor.buffer() ? editor.buffer()->length() : 0; };
    const int before = length();
    const bool handled = handle_code_key(editor, debouncer, popup);
    prune_auto_closers(editor);
    if (length() != before) report_editor_change(editor);
    return handled;
}

namespace {

// Menu items keep their own text; a label type of ours draws the icon in front of it.
constexpr Fl_Labeltype icon_label = static_cast<Fl_Labeltype>(FL_FREE_LABELTYPE + 1);
constexpr int icon_gap = 2;

// By the item's text, which is what the label type is given. Kept for the run, like the menus.
std::map<const char*, Fl_Image*>& icons() {
    static auto* all = new std::map<const char*, Fl_Image*>;
    return *all;
}

Fl_Image* icon_of(const Fl_Label* label) {
    const auto found = icons().find(label->value);
    return found == icons().end() ? nullptr : found->second;
}

void measure_icon_label(const Fl_Label* label, int& w, int& h) {
    fl_font(label->font, label->size);
    w = h = 0;
    if (label->value) fl_measure(label->value, w, h, 0);
    if (Fl_Image* icon = icon_of(label)) {
        w += icon->w() + icon_gap;
        h = std::max(h, icon->h());
    }
}

void draw_icon_label(const Fl_Label* label, int x, int y, int w, int h, Fl_Align) {
    int left = x;
    if (Fl_Image* icon = icon_of(label)) {
        icon->draw(left, y + (h - icon->h()) / 2);
        left += icon->w() + icon_gap;
    }
    fl_font(label->font, label->size);
    fl_color(label->color);
    if (label->value) fl_draw(label->value, left, y, w - (left - x), h, FL_ALIGN_LEFT);
}

}  // namespace

void set_svg_icon(Fl_Menu_Item& item, int size, std::string_view svg) {
    auto image = SvgImage::from_text(svg);
    if (!image) return;
    (*image)->resize(size, size);
    Fl::set_labeltype(icon_label, draw_icon_label, measure_icon_label);
    Fl_Image*& icon = icons()[item.label()];
    delete icon;
    icon = image->release();
    item.labeltype(icon_label);
}

void set_svg_icon(Fl_Widget& widget, int size, std::string_view svg) {
    auto image = SvgImage::from_text(svg);
    if (!image) return;
    (*image)->resize(size, size);
    // Widgets do not own their images: kept for the run, like the menus' icons.
    static auto* kept = new std::vector<Fl_Image*>;
    kept->push_back(image->release());
    widget.image(kept->back());
    widget.redraw();
}

}  // namespace orvane
