#pragma once
// Syntax highlighting of the code editors. An editor keeps a style buffer beside its text: one
// style letter per text byte, 'A' for plain text and 'B' + i for the i-th name of the editor's
// recognised-names list, drawn through the shared `EditorStyleTable`.
//
//   auto config = HighlightConfiguration::make(tree_sitter_lua(), lua_highlight_queries);
//   config->configure(lua_highlight_names);
//   Highlighter highlighter;
//   restyle_editor(editor, style_buffer, highlighter, *config, text, "orvane::timer_editor");
//
// The highlighter follows the highlights / injections / locals query convention the grammars
// ship: the first highlights pattern that matches a node wins, references to local definitions
// take the definition's highlight, and injected languages are not looked up.
//
// Brings in the toolkit's X11 headers: include it last.
#include "platform/result.hpp"

#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct TSLanguage;
struct TSParser;

extern "C" const TSLanguage* tree_sitter_lua();
extern "C" const TSLanguage* tree_sitter_regex();

namespace orvane {

// Entry i draws style letter 'A' + i. Editors copy it into the table they attach.
using EditorStyleTable = std::array<Fl_Text_Display::Style_Table_Entry, 30>;

// Built on the first call; the same table on every later call. Any thread.
const EditorStyleTable& editor_style_table();

inline constexpr char plain_style_letter = 'A';

inline constexpr std::array<std::string_view, 29> lua_highlight_names = {
    "attribute",        "boolean",          "comment",
    "conditional",      "constant",         "constant.builtin",
    "constructor",      "field",            "function",
    "function.builtin", "function.call",    "keyword",
    "keyword.function", "keyword.operator", "keyword.return",
    "label",            "method",           "method.call",
    "number",           "operator",         "parameters",
    "preproc",          "punctuation.delimiter", "punctuation.bracket",
    "repeat",           "string",           "string.escape",
    "variable",         "variable.builtin",
};

inline constexpr std::array<std::string_view, 8> regex_highlight_names = {
    "constant.character", "escape", "number", "operator", "property",
    "punctuation.bracket", "punctuation.delimiter", "string",
};

struct HighlightQueries {
    std::string_view highlights;
    std::string_view injections;
    std::string_view locals;
};

// The query texts published with the grammars. The regex grammar has no injections or locals.
extern const HighlightQueries lua_highlight_queries;
extern const HighlightQueries regex_highlight_queries;

class HighlightConfiguration {
public:
    // Fails when a query does not compile for the language (the error names the query and the
    // byte offset) or a match predicate's pattern is not a valid regular expression.
    static Result<HighlightConfiguration> make(const TSLanguage* language,
                                               const HighlightQueries& queries);

    // Gives each capture the recognised name with the most "."-separated parts that all occur
    // among the capture's parts (the first on a tie); captures no name fits stay plain.
    void configure(std::span<const std::string_view> recognized_names);

    HighlightConfiguration(HighlightConfiguration&&) noexcept;
    HighlightConfiguration& operator=(HighlightConfiguration&&) noexcept;
    ~HighlightConfiguration();

    struct Data;

private:
    friend class Highlighter;
    explicit HighlightConfiguration(std::unique_ptr<Data> data);
    std::unique_ptr<Data> data_;
};

// Source text in bytes [start, end).
struct HighlightSource {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const HighlightSource&) const = default;
};
// Index into the recognised-names list.
struct HighlightStart {
    std::size_t highlight = 0;
    bool operator==(const HighlightStart&) const = default;
};
struct HighlightEnd {
    bool operator==(const HighlightEnd&) const = default;
};
enum class HighlightError { Cancelled, InvalidLanguage, Unknown };
using HighlightEvent = std::variant<HighlightSource, HighlightStart, HighlightEnd, HighlightError>;

// "Cancelled", "InvalidLanguage", "Unknown".
std::string_view highlight_error_name(HighlightError error);

// Keeps its parser from run to run. One per editor; not shared between threads.
class Highlighter {
public:
    Highlighter();
    ~Highlighter();
    Highlighter(const Highlighter&) = delete;
    Highlighter& operator=(const Highlighter&) = delete;

    // The events of the whole text, in order: source ranges cover every byte once.
    std::vector<HighlightEvent> highlight(const HighlightConfiguration& config,
                                          std::string_view source);

private:
    TSParser* parser_;
};

// One style letter per byte of `text`: a source range is plain, a highlight end gives the last
// source range the letter of the latest highlight start (an inner highlight's letter also
// covers the rest of an outer one). Error events are logged to `log_target` as
// "解析代码语法时出错：" and their name, and skipped.
std::string style_letters(Highlighter& highlighter, const HighlightConfiguration& config,
                          std::string_view text, std::string_view log_target);

// The highlighting pass: replaces the whole of `style` with the letters of `text` and redraws
// `editor`. UI thread.
void restyle_editor(Fl_Text_Display& editor, Fl_Text_Buffer& style, Highlighter& highlighter,
                    const HighlightConfiguration& config, std::string_view text,
                    std::string_view log_target);

// A Lua code editor's highlighting: the grammar's configuration, the editor's highlighter, its
// style buffer and its own copy of the style table. Outlives nothing: the editor must go first.
struct LuaHighlighting {
    HighlightConfiguration config;
    Highlighter highlighter;
    Fl_Text_Buffer style;
    EditorStyleTable table = editor_style_table();

    explicit LuaHighlighting(HighlightConfiguration made) : config(std::move(made)) {}
};

// Attaches the style buffer and table, every entry at the editor's text size; none, logged to
// `log_target`, when the grammar's queries do not load. UI thread.
std::shared_ptr<LuaHighlighting> attach_lua_highlighting(Fl_Text_Display& editor, std::string_view log_target);

// The table's entries changed: attaches it again so the editor draws them.
void reattach_style_table(Fl_Text_Display& editor, LuaHighlighting& highlighting);

}  // namespace orvane
