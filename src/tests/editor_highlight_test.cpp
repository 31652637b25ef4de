#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "custom_widgets/editor_highlight.hpp"

namespace orvane {
namespace {

constexpr std::string_view target = "orvane::editor_utils";

HighlightConfiguration configured(const TSLanguage* language, const HighlightQueries& queries,
                                  std::span<const std::string_view> names) {
    auto config = HighlightConfiguration::make(language, queries);
    EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error().message);
    config->configure(names);
    return std::move(config.value());
}

std::string lua_letters(std::string_view text, const HighlightQueries& queries = lua_highlight_queries) {
    Highlighter highlighter;
    return style_letters(highlighter, configured(tree_sitter_lua(), queries, lua_highlight_names),
                         text, target);
}

TEST(EditorStyleTable, EntriesByLetter) {
    struct Row {
        char letter;
        Fl_Color color;
        Fl_Font font;
    };
    const Row rows[] = {
        {'A', 56, FL_SCREEN},
        {'C', fl_rgb_color(0xA0, 0x52, 0x2D), FL_SCREEN},
        {'G', 140, FL_SCREEN_BOLD},
        {'K', fl_rgb_color(0x5F, 0x9E, 0xA0), FL_SCREEN_BOLD},
        {'L', fl_color_average(FL_BLUE, FL_BLACK, 0.67f), FL_SCREEN},
        {'[', fl_color_average(FL_MAGENTA, FL_WHITE, 0.67f), FL_SCREEN},
        {'\\', 88, FL_SCREEN},
        {'^', 216, FL_SCREEN_BOLD},
    };
    const EditorStyleTable& table = editor_style_table();
    EXPECT_EQ(&table, &editor_style_table());
    for (const Row& row : rows) {
        const auto& entry = table.at(static_cast<std::size_t>(row.letter - 'A'));
        EXPECT_EQ(entry.color, row.color) << row.letter;
        EXPECT_EQ(entry.font, row.font) << row.letter;
    }
    for (const auto& entry : table) EXPECT_EQ(entry.size, 16);
}

TEST(HighlightConfiguration, CaptureTakesTheRecognisedNameWithMostMatchingParts) {
    struct Row {
        const char* capture;
        char letter;
    };
    const Row rows[] = {
        {"keyword.return", 'P'},   {"parameter", 'A'},       {"function.call.lua", 'L'},
        {"builtin.variable", '^'}, {"string.special", '['}, {"punctuation", 'A'},
    };
    for (const Row& row : rows) {
        const std::string query = std::string("(identifier) @") + row.capture;
        EXPECT_EQ(lua_letters("x = 1", {query, {}, {}}).front(), row.letter) << row.capture;
    }
}

TEST(Highlighting, ShippedQueriesStyleEveryByte) {
    struct Row {
        const char* text;
        std::string letters;
    };
    const Row rows[] = {
        {"return x", "PPPPPPA]"},
        // A highlight inside another: the outer one colours all of itself but the inner one.
        {"s = \"a\\tb\"", "]AUA[[\\\\[["},
        {"-- 中", std::string(6, 'D')},
    };
    for (const Row& row : rows) EXPECT_EQ(lua_letters(row.text), row.letters) << row.text;

    Highlighter highlighter;
    const auto regex = configured(tree_sitter_regex(), regex_highlight_queries, regex_highlight_names);
    EXPECT_EQ(style_letters(highlighter, regex, "a+", target), "IE");
    EXPECT_EQ(style_letters(highlighter, regex, "(\\d)", target), "GCCG");
}

TEST(Highlighting, EventsCoverTheTextInOrder) {
    Highlighter highlighter;
    const auto config = configured(tree_sitter_lua(), lua_highlight_queries, lua_highlight_names);
    const std::vector<HighlightEvent> expected = {
        HighlightStart{14}, HighlightSource{0, 6}, HighlightEnd{}, HighlightSource{6, 7},
        HighlightStart{27}, HighlightSource{7, 8}, HighlightEnd{},
    };
    EXPECT_EQ(highlighter.highlight(config, "return x"), expected);
    EXPECT_TRUE(highlighter.highlight(config, "").empty());
}

TEST(Highlighting, ReferencesTakeTheHighlightOfTheirVisibleDefinition) {
    const HighlightQueries queries{
        "(assignment_statement (variable_list (identifier) @constant))\n(identifier) @variable\n",
        {},
        "(function_declaration) @local.scope\n"
        "(assignment_statement (variable_list (identifier) @local.definition))\n"
        "(identifier) @local.reference\n"};
    struct Row {
        const char* text;
        std::string letters;
    };
    const Row rows[] = {
        {"a = 1 f(a, z)", "FAAAAA]A" "F" "AA]A"},
        // The definition is local to the function's scope.
        {"function g() a = 1 end f(a)", "AAAAAAAAA]AAAFAAAAAAAAA]A]A"},
    };
    for (const Row& row : rows) EXPECT_EQ(lua_letters(row.text, queries), row.letters) << row.text;
}

TEST(Highlighting, TextPredicatesDecideWhetherAPatternMatches) {
    const HighlightQueries queries{
        "((identifier) @constant (#match? @constant \"^[A-Z]+$\"))\n"
        "((identifier) @variable.builtin (#eq? @variable.builtin \"self\"))\n"
        "((identifier) @function.builtin (#any-of? @function.builtin \"print\" \"pairs\"))\n"
        "((identifier) @keyword (#not-eq? @keyword \"x\"))\n",
        {},
        {}};
    EXPECT_EQ(lua_letters("x = ABC + self + print + q", queries),
              "AAAAFFFAAA^^^^AAAKKKKKAAAM");
}

TEST(HighlightConfiguration, BadQueriesAreRefusedWithThePartNamed) {
    struct Row {
        HighlightQueries queries;
        const char* message;
    };
    const Row rows[] = {
        {{"(identifier @x", {}, {}}, "highlights query: syntax error"},
        {{"(identifier) @x", {}, "(no_such_node) @local.scope"}, "locals query: invalid node type at byte 1"},
        {{"", "(identifier) @x", "(identifier"}, "locals query: syntax error"},
        {{"((identifier) @x (#match? @x \"(\"))", {}, {}}, "invalid pattern in #match? ("},
    };
    for (const Row& row : rows) {
        const auto config = HighlightConfiguration::make(tree_sitter_lua(), row.queries);
        ASSERT_FALSE(config.ok()) << row.message;
        EXPECT_NE(config.error().message.find(row.message), std::string::npos)
            << config.error().message;
    }
}

}  // namespace
}  // namespace orvane
