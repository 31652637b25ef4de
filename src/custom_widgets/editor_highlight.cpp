#include "dov_azu_support/config.hpp"
#include "dov_azu_support/regex.hpp"
#include "platform/log.hpp"

#include "custom_widgets/editor_highlight.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl_Text_Buffer.H>

#include <tree_sitter/api.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvane {

namespace grammar_queries {
extern const std::string_view lua_highlights;
extern const std::string_view lua_injections;
extern const std::string_view lua_locals;
extern const std::string_view regex_highlights;
}  // namespace grammar_queries

const HighlightQueries lua_highlight_queries = {grammar_queries::lua_highlights,
                                                grammar_queries::lua_injections,
                                                grammar_queries::lua_locals};
const HighlightQueries regex_highlight_queries = {grammar_queries::regex_highlights, {}, {}};

namespace {

constexpr Fl_Font screen = FL_SCREEN;
constexpr Fl_Font screen_bold = FL_SCREEN_BOLD;
constexpr Fl_Fontsize style_size = 16;

Fl_Text_Display::Style_Table_Entry style(Fl_Color color, Fl_Font font = screen) {
    return {color, font, style_size, 0};
}

Fl_Color hex(const char* text) { return dov::color_from_hex_or(std::string(text), FL_BLACK); }

EditorStyleTable build_style_table() {
    const Fl_Color dark_blue = fl_darker(FL_BLUE);
    return {{
        style(FL_BLACK),                      // A plain
        style(64),                            // B
        style(hex("#A0522D")),                // C
        style(50),                            // D
        style(hex("#6495ED")),                // E
        style(80),                            // F
        style(140, screen_bold),              // G
        style(100),                           // H
        style(115),                           // I
        style(hex("#5F9EA0")),                // J
        style(hex("#5F9EA0"), screen_bold),   // K
        style(dark_blue),                     // L
        style(60, screen_bold),               // M
        style(152),                           // N
        style(141),                           // O
        style(152),                           // P
        style(152),                           // Q
        style(155),                           // R
        style(165),                           // S
        style(152, screen_bold),              // T
        style(184),                           // U
        style(136),                           // V
        style(239),                           // W
        style(dark_blue),                     // X
        style(FL_BLUE),                       // Y
        style(hex("#6495ED")),                // Z
        style(fl_lighter(FL_MAGENTA)),        // [
        style(FL_RED),                        // '\'
        style(136),                           // ]
        style(FL_BLUE, screen_bold),          // ^
    }};
}

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
};

ByteRange range_of(TSNode node) { return {ts_node_start_byte(node), ts_node_end_byte(node)}; }

std::string_view text_of(std::string_view source, ByteRange range) {
    return source.substr(range.start, range.end - range.start);
}

std::vector<std::string_view> split_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

}  // namespace

const EditorStyleTable& editor_style_table() {
    static const EditorStyleTable table = build_style_table();
    return table;
}

// A text predicate of one pattern (#eq?, #match?, #any-of? and their negations).
struct TextPredicate {
    enum class Kind { equal_capture, equal_text, match, any_of };
    Kind kind;
    bool positive;
    std::uint32_t capture;
    std::uint32_t other_capture = 0;
    std::vector<std::string> texts;
    std::optional<dov::Regex> regex;
};

struct HighlightConfiguration::Data {
    const TSLanguage* language = nullptr;
    TSQuery* query = nullptr;
    std::uint32_t locals_pattern_index = 0;
    std::uint32_t highlights_pattern_index = 0;
    std::optional<std::uint32_t> local_scope_capture;
    std::optional<std::uint32_t> local_def_capture;
    std::optional<std::uint32_t> local_def_value_capture;
    std::optional<std::uint32_t> local_ref_capture;
    std::vector<std::vector<TextPredicate>> predicates;  // per pattern
    std::vector<std::optional<std::size_t>> highlight_indices;  // per capture

    ~Data() {
        if (query) ts_query_delete(query);
    }

    std::string_view capture_name(std::uint32_t id) const {
        std::uint32_t length = 0;
        const char* name = ts_query_capture_name_for_id(query, id, &length);
        return {name, length};
    }
};

namespace {

std::string_view query_error_name(TSQueryError error) {
    switch (error) {
        case TSQueryErrorSyntax: return "syntax error";
        case TSQueryErrorNodeType: return "invalid node type";
        case TSQueryErrorField: return "invalid field";
        case TSQueryErrorCapture: return "invalid capture";
        case TSQueryErrorStructure: return "impossible pattern";
        case TSQueryErrorLanguage: return "incompatible language";
        default: return "error";
    }
}

// Names the query part that holds the error and the offset inside it.
std::string query_error_text(const HighlightQueries& queries, std::size_t offset,
                             TSQueryError error) {
    const std::pair<const char*, std::string_view> parts[] = {
        {"injections", queries.injections}, {"locals", queries.locals},
        {"highlights", queries.highlights}};
    std::size_t start = 0;
    std::size_t last_start = 0;
    const char* last = parts[0].first;
    for (const auto& [name, text] : parts) {
        if (offset < start + text.size()) {
            last = name;
            last_start = start;
            break;
        }
        if (!text.empty()) {
            last = name;
            last_start = start;
        }
        start += text.size();
    }
    return std::string(last) + " query: " + std::string(query_error_name(error)) + " at byte " +
           std::to_string(offset - last_start);
}

std::string_view string_value(const TSQuery* query, std::uint32_t id) {
    std::uint32_t length = 0;
    const char* text = ts_query_string_value_for_id(query, id, &length);
    return {text, length};
}

// Reads the text predicates of every pattern; other predicates (#set! and the like) carry
// properties that only injections use, and are skipped.
Result<std::vector<std::vector<TextPredicate>>> read_predicates(const TSQuery* query) {
    std::vector<std::vector<TextPredicate>> all(ts_query_pattern_count(query));
    for (std::uint32_t pattern = 0; pattern < all.size(); ++pattern) {
        std::uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, pattern, &count);
        for (std::uint32_t first = 0; first < count;) {
            std::uint32_t done = first;
            while (done < count && steps[done].type != TSQueryPredicateStepTypeDone) ++done;
            const std::span<const TSQueryPredicateStep> p(steps + first, done - first);
            first = done + 1;
            if (p.size() < 3 || p[0].type != TSQueryPredicateStepTypeString ||
                p[1].type != TSQueryPredicateStepTypeCapture) {
                continue;
            }
            const std::string_view op = string_value(query, p[0].value_id);
            const bool positive = !op.starts_with("not-");
            const std::string_view base = positive ? op : op.substr(4);
            TextPredicate predicate{TextPredicate::Kind::equal_text, positive, p[1].value_id, 0,
                                    {}, std::nullopt};
            for (const auto& step : p.subspan(2)) {
                if (step.type == TSQueryPredicateStepTypeString) {
                    predicate.texts.emplace_back(string_value(query, step.value_id));
                }
            }
            if (base == "eq?") {
                if (p[2].type == TSQueryPredicateStepTypeCapture) {
                    predicate.kind = TextPredicate::Kind::equal_capture;
                    predicate.other_capture = p[2].value_id;
                }
            } else if (base == "match?") {
                if (predicate.texts.empty()) continue;
                auto regex = dov::Regex::compile(predicate.texts.front(), dov::RegexEngine::Extended);
                if (!regex) {
                    return fail("invalid pattern in #" + std::string(op) + " " +
                                predicate.texts.front() + ": " + regex.error().message);
                }
                predicate.kind = TextPredicate::Kind::match;
                predicate.regex = std::move(regex.value());
            } else if (base == "any-of?") {
                predicate.kind = TextPredicate::Kind::any_of;
            } else {
                continue;
            }
            all[pattern].push_back(std::move(predicate));
        }
    }
    return all;
}

std::optional<std::uint32_t> capture_index(const HighlightConfiguration::Data& data,
                                           std::string_view name) {
    const std::uint32_t count = ts_query_capture_count(data.query);
    for (std::uint32_t id = 0; id < count; ++id) {
        if (data.capture_name(id) == name) return id;
    }
    return std::nullopt;
}

}  // namespace

HighlightConfiguration::HighlightConfiguration(std::unique_ptr<Data> data)
    : data_(std::move(data)) {}
HighlightConfiguration::HighlightConfiguration(HighlightConfiguration&&) noexcept = default;
HighlightConfiguration& HighlightConfiguration::operator=(HighlightConfiguration&&) noexcept =
    default;
HighlightConfiguration::~HighlightConfiguration() = default;

Result<HighlightConfiguration> HighlightConfiguration::make(const TSLanguage* language,
                                                            const HighlightQueries& queries) {
    // One query of all three texts, in the order injections, locals, highlights; the pattern
    // index then tells which part a match belongs to.
    std::string source;
    source.append(queries.injections).append(queries.locals).append(queries.highlights);
    const std::size_t locals_start = queries.injections.size();
    const std::size_t highlights_start = locals_start + queries.locals.size();

    auto data = std::make_unique<Data>();
    data->language = language;
    std::uint32_t error_offset = 0;
    TSQueryError error = TSQueryErrorNone;
    data->query = ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()),
                               &error_offset, &error);
    if (!data->query) {
        return fail(query_error_text(queries, error_offset, error));
    }
    const std::uint32_t patterns = ts_query_pattern_count(data->query);
    for (std::uint32_t i = 0; i < patterns; ++i) {
        const std::size_t start = ts_query_start_byte_for_pattern(data->query, i);
        if (start < locals_start) data->locals_pattern_index = i + 1;
        if (start < highlights_start) data->highlights_pattern_index = i + 1;
    }
    auto predicates = read_predicates(data->query);
    if (!predicates) return fail(std::move(predicates.error()));
    data->predicates = std::move(predicates.value());
    data->local_scope_capture = capture_index(*data, "local.scope");
    data->local_def_capture = capture_index(*data, "local.definition");
    data->local_def_value_capture = capture_index(*data, "local.definition-value");
    data->local_ref_capture = capture_index(*data, "local.reference");
    data->highlight_indices.assign(ts_query_capture_count(data->query), std::nullopt);
    return HighlightConfiguration(std::move(data));
}

void HighlightConfiguration::configure(std::span<const std::string_view> recognized_names) {
    for (std::uint32_t id = 0; id < data_->highlight_indices.size(); ++id) {
        const auto capture_parts = split_parts(data_->capture_name(id));
        std::optional<std::size_t> best;
        std::size_t best_length = 0;
        for (std::size_t i = 0; i < recognized_names.size(); ++i) {
            const auto parts = split_parts(recognized_names[i]);
            const bool fits = std::ranges::all_of(parts, [&](std::string_view part) {
                return std::ranges::find(capture_parts, part) != capture_parts.end();
            });
            if (fits && parts.size() > best_length) {
                best = i;
                best_length = parts.size();
            }
        }
        data_->highlight_indices[id] = best;
    }
}

std::string_view highlight_error_name(HighlightError error) {
    switch (error) {
        case HighlightError::Cancelled: return "Cancelled";
        case HighlightError::InvalidLanguage: return "InvalidLanguage";
        case HighlightError::Unknown: return "Unknown";
    }
    return "Unknown";
}

namespace {

// One capture taken from the cursor, with what the highlighter needs of its match copied out
// (the cursor reuses a match's storage once it moves on).
struct Capture {
    TSNode node;
    std::uint32_t index;
    std::uint32_t match_id;
    std::uint16_t pattern;
    ByteRange definition_value;  // of local.definition-value in the same match, else empty
};

struct LocalDefinition {
    std::string_view name;
    ByteRange value;
    std::optional<std::size_t> highlight;
};

struct LocalScope {
    bool inherits;
    ByteRange range;
    std::vector<LocalDefinition> definitions;
};

class HighlightRun {
public:
    HighlightRun(const HighlightConfiguration::Data& config, std::string_view source, TSNode root)
        : config_(config), source_(source), cursor_(ts_query_cursor_new()) {
        ts_query_cursor_exec(cursor_, config_.query, root);
        scopes_.push_back({false, {0, std::numeric_limits<std::size_t>::max()}, {}});
    }
    ~HighlightRun() { ts_query_cursor_delete(cursor_); }
    HighlightRun(const HighlightRun&) = delete;
    HighlightRun& operator=(const HighlightRun&) = delete;

    std::vector<HighlightEvent> run() {
        while (step()) {
        }
        return std::move(events_);
    }

private:
    // Handles one capture or one highlight end; false when the text is done.
    bool step() {
        const std::optional<Capture>& next = peek();
        if (!next) {
            if (ends_.empty()) {
                emit(source_.size(), std::nullopt);
                return false;
            }
            end_highlight();
            return true;
        }
        if (!ends_.empty() && ends_.back() <= ts_node_start_byte(next->node)) {
            end_highlight();
            return true;
        }
        Capture capture = take();
        if (capture.pattern < config_.locals_pattern_index) {
            // Injected languages are not looked up: the rest of that match is dropped.
            ts_query_cursor_remove_match(cursor_, capture.match_id);
            return true;
        }
        const ByteRange range = range_of(capture.node);
        while (range.start > scopes_.back().range.end) scopes_.pop_back();

        std::optional<std::size_t> reference_highlight;
        std::optional<std::pair<std::size_t, std::size_t>> definition;  // scope, definition
        while (capture.pattern < config_.highlights_pattern_index) {
            track_local(capture, range, reference_highlight, definition);
            if (!same_node_next(capture)) return true;
            capture = take();
        }
        // The first highlights pattern of a node wins over the later ones.
        while (same_node_next(capture)) take();
        const std::optional<std::size_t> highlight = config_.highlight_indices[capture.index];
        if (definition) {
            scopes_[definition->first].definitions[definition->second].highlight = highlight;
        }
        if (const auto shown = reference_highlight ? reference_highlight : highlight) {
            ends_.push_back(range.end);
            emit(range.start, HighlightStart{*shown});
        }
        return true;
    }

    void track_local(const Capture& capture, ByteRange range,
                     std::optional<std::size_t>& reference_highlight,
                     std::optional<std::pair<std::size_t, std::size_t>>& definition) {
        if (capture.index == config_.local_scope_capture) {
            definition.reset();
            scopes_.push_back({true, range, {}});
        } else if (capture.index == config_.local_def_capture) {
            reference_highlight.reset();
            LocalScope& scope = scopes_.back();
            scope.definitions.push_back({text_of(source_, range), capture.definition_value, {}});
            definition = std::pair{scopes_.size() - 1, scope.definitions.size() - 1};
        } else if (capture.index == config_.local_ref_capture && !definition) {
            reference_highlight = find_definition(text_of(source_, range), range.start);
        }
    }

    // The highlight of the innermost visible definition of `name` made before `position`.
    std::optional<std::size_t> find_definition(std::string_view name, std::size_t position) const {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
            for (auto def = scope->definitions.rbegin(); def != scope->definitions.rend(); ++def) {
                if (def->name == name && position >= def->value.end) return def->highlight;
            }
            if (!scope->inherits) break;
        }
        return std::nullopt;
    }

    bool same_node_next(const Capture& capture) {
        const std::optional<Capture>& next = peek();
        return next && ts_node_eq(next->node, capture.node);
    }

    void end_highlight() {
        const std::size_t end = ends_.back();
        ends_.pop_back();
        emit(end, HighlightEnd{});
    }

    void emit(std::size_t offset, std::optional<HighlightEvent> event) {
        if (offset_ < offset) {
            events_.emplace_back(HighlightSource{offset_, offset});
            offset_ = offset;
        }
        if (event) events_.push_back(*event);
    }

    const std::optional<Capture>& peek() {
        if (!peeked_) peeked_ = fetch();
        return *peeked_;
    }

    Capture take() {
        peek();
        Capture capture = **peeked_;
        peeked_.reset();
        return capture;
    }

    // The next capture of a match whose text predicates hold.
    std::optional<Capture> fetch() {
        TSQueryMatch match;
        std::uint32_t index = 0;
        while (ts_query_cursor_next_capture(cursor_, &match, &index)) {
            if (!predicates_hold(match)) {
                ts_query_cursor_remove_match(cursor_, match.id);
                continue;
            }
            Capture capture{match.captures[index].node, match.captures[index].index, match.id,
                            match.pattern_index, {}};
            for (std::uint16_t i = 0; i < match.capture_count; ++i) {
                if (match.captures[i].index == config_.local_def_value_capture) {
                    capture.definition_value = range_of(match.captures[i].node);
                }
            }
            return capture;
        }
        return std::nullopt;
    }

    bool predicates_hold(const TSQueryMatch& match) const {
        return std::ranges::all_of(config_.predicates[match.pattern_index],
                                   [&](const TextPredicate& p) { return holds(p, match); });
    }

    std::optional<std::string_view> capture_text(const TSQueryMatch& match,
                                                 std::uint32_t capture) const {
        for (std::uint16_t i = 0; i < match.capture_count; ++i) {
            if (match.captures[i].index == capture) {
                return text_of(source_, range_of(match.captures[i].node));
            }
        }
        return std::nullopt;
    }

    bool holds(const TextPredicate& p, const TSQueryMatch& match) const {
        const auto text = capture_text(match, p.capture);
        if (!text) return true;
        bool result = false;
        switch (p.kind) {
            case TextPredicate::Kind::equal_capture: {
                const auto other = capture_text(match, p.other_capture);
                if (!other) return true;
                result = *text == *other;
                break;
            }
            case TextPredicate::Kind::equal_text:
                result = !p.texts.empty() && *text == p.texts.front();
                break;
            case TextPredicate::Kind::match:
                result = p.regex->find(*text).has_value();
                break;
            case TextPredicate::Kind::any_of:
                result = std::ranges::find(p.texts, *text) != p.texts.end();
                break;
        }
        return result == p.positive;
    }

    const HighlightConfiguration::Data& config_;
    std::string_view source_;
    TSQueryCursor* cursor_;
    std::optional<std::optional<Capture>> peeked_;
    std::vector<LocalScope> scopes_;
    std::vector<std::size_t> ends_;
    std::size_t offset_ = 0;
    std::vector<HighlightEvent> events_;
};

}  // namespace

Highlighter::Highlighter() : parser_(ts_parser_new()) {}
Highlighter::~Highlighter() { ts_parser_delete(parser_); }

std::vector<HighlightEvent> Highlighter::highlight(const HighlightConfiguration& config,
                                                   std::string_view source) {
    const auto& data = *config.data_;
    if (!ts_parser_set_language(parser_, data.language)) return {HighlightError::InvalidLanguage};
    TSTree* tree = ts_parser_parse_string(parser_, nullptr, source.data(),
                                          static_cast<std::uint32_t>(source.size()));
    if (!tree) return {HighlightError::Cancelled};
    std::vector<HighlightEvent> events = HighlightRun(data, source, ts_tree_root_node(tree)).run();
    ts_tree_delete(tree);
    return events;
}

std::string style_letters(Highlighter& highlighter, const HighlightConfiguration& config,
                          std::string_view text, std::string_view log_target) {
    std::string letters;
    letters.reserve(text.size());
    // The innermost open highlight colours a run; where it ends, the one around it goes on.
    std::vector<char> open;
    for (const HighlightEvent& event : highlighter.highlight(config, text)) {
        if (const auto* source = std::get_if<HighlightSource>(&event)) {
            letters.append(source->end - source->start, open.empty() ? plain_style_letter : open.back());
        } else if (const auto* start = std::get_if<HighlightStart>(&event)) {
            open.push_back(static_cast<char>(plain_style_letter + 1 + start->highlight));
        } else if (std::holds_alternative<HighlightEnd>(event)) {
            if (!open.empty()) open.pop_back();
        } else {
            SPDLOG_LOGGER_ERROR(log::get(log_target), "解析代码语法时出错：{}",
                                highlight_error_name(std::get<HighlightError>(event)));
        }
    }
    // Keeps one letter per byte even when the run stopped early: the display reads a letter
    // for every text position.
    letters.resize(text.size(), plain_style_letter);
    return letters;
}

void restyle_editor(Fl_Text_Display& editor, Fl_Text_Buffer& style, Highlighter& highlighter,
                    const HighlightConfiguration& config, std::string_view text,
                    std::string_view log_target) {
    style.text(style_letters(highlighter, config, text, log_target).c_str());
    editor.redraw();
}

}  // namespace orvane

namespace orvane {

std::shared_ptr<LuaHighlighting> attach_lua_highlighting(Fl_Text_Display& editor, std::string_view log_target) {
    auto config = HighlightConfiguration::make(tree_sitter_lua(), lua_highlight_queries);
    if (!config) {
        log::get(log_target)->error("加载语法高亮配置时出错：{}", config.error().message);
        return nullptr;
    }
    config->configure(lua_highlight_names);
    auto highlighting = std::make_shared<LuaHighlighting>(std::move(*config));
    for (auto& entry : highlighting->table) entry.size = editor.textsize();
    reattach_style_table(editor, *highlighting);
    return highlighting;
}

void reattach_style_table(Fl_Text_Display& editor, LuaHighlighting& highlighting) {
    editor.highlight_data(&highlighting.style, highlighting.table.data(), static_cast<int>(highlighting.table.size()),
                          plain_style_letter, nullptr, nullptr);
}

}  // namespace orvane
