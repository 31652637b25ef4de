#include <gtest/gtest.h>

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "platform/handled.hpp"
#include "platform/runtime.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Item.H>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "custom_widgets/code_editor.hpp"
#include "custom_widgets/editor_highlight.hpp"

#include <FL/x.H>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using CodeEditor = Handled<Fl_Text_Editor>;

int do_nothing(int, Fl_Text_Editor*) { return 1; }

// A code editor set up as the editor windows set theirs up: the keys the handler owns are
// taken out of the editor's own table, and the handler sees every key press.
struct EditorWindow {
    EditorWindow() {
        window = std::make_unique<Fl_Double_Window>(420, 320, "code editor");
        editor = new CodeEditor(10, 10, 400, 200);
        editor->buffer(&buffer);
        popup = new CompletionPopup(10, 215, 200, 100);
        popup->hide();
        window->end();
        for (const auto& [key, state] : std::vector<std::pair<int, int>>{
                 {FL_Tab, 0}, {FL_Tab, FL_SHIFT}, {FL_Enter, 0}, {FL_Enter, FL_SHIFT},
                 {'b', FL_CTRL}, {'w', FL_CTRL}}) {
            editor->add_key_binding(key, state, do_nothing);
        }
        debouncer = make_completion_debouncer(*editor, popup);
        editor->set_event_handler([this](Fl_Text_Editor& e, int event) {
            return event == FL_KEYDOWN && code_editor_key_handler(e, *debouncer, popup);
        });
        window->show();
        testkit::pump_for(100ms);
        editor->take_focus();
        testkit::pump_for(30ms);
    }
    ~EditorWindow() {
        debouncer.reset();
        window.reset();
    }

    void set(const std::string& text, int cursor, std::optional<std::pair<int, int>> selection) {
        buffer.text(text.c_str());
        editor->insert_position(cursor);
        if (selection) buffer.select(selection->first, selection->second);
    }
    std::string text() const {
        char* raw = buffer.text();
        std::string out(raw);
        std::free(raw);
        return out;
    }
    void key(unsigned keysym, unsigned state = 0) { testkit::press_key(*window, keysym, state); }
    // A character as typed on the keyboard, with Shift where its key needs it.
    void type(char c) {
        const KeyCode code = XKeysymToKeycode(fl_display, static_cast<KeySym>(c));
        const bool shifted = XkbKeycodeToKeysym(fl_display, code, 0, 0) != static_cast<KeySym>(c);
        key(static_cast<unsigned>(c), shifted ? ShiftMask : 0);
    }

    Fl_Text_Buffer buffer;
    std::unique_ptr<Fl_Double_Window> window;
    CodeEditor* editor = nullptr;
    CompletionPopup* popup = nullptr;
    std::unique_ptr<CompletionDebouncer> debouncer;
};

struct Stroke {
    unsigned keysym;
    unsigned state = 0;
};

TEST(CodeEditorKeys, EditingKeysChangeTheTextAndCursor) {
    struct Row {
        const char* name;
        std::string text;
        int cursor;
        std::optional<std::pair<int, int>> selection;
        std::vector<Stroke> keys;
        std::string expected;
        int expected_cursor;
    };
    const Row rows[] = {
        {"paren before its partner", ")", 0, {}, {{XK_parenleft, ShiftMask}}, "()", 1},
        {"quote on an empty line", "", 0, {}, {{XK_quotedbl, ShiftMask}}, "\"\"", 1},
        {"bracket", "a", 1, {}, {{XK_bracketleft}}, "a[]", 2},
        {"indenting line break", "    x = 1", 2, {}, {{XK_Return, ShiftMask}}, "    x = 1\n    ", 14},
        {"line break after blanks only", "   ", 1, {}, {{XK_Return, ShiftMask}}, "   \n", 4},
        {"plain line break", "ab", 1, {}, {{XK_Return}}, "a\nb", 2},
        {"tab", "ab", 1, {}, {{XK_Tab}}, "a\tb", 2},
        {"shift tab after a letter", "a", 1, {}, {{XK_Tab, ShiftMask}}, "a", 1},
        {"shift tab after a tab", "a\t", 2, {}, {{XK_Tab, ShiftMask}}, "a", 1},
        {"line comment at column 0", "print(1)", 0, {}, {{XK_b, ControlMask}}, "-- print(1)", 3},
        {"line comment keeps the cursor's place", "print(1)", 5, {}, {{XK_b, ControlMask}}, "-- print(1)", 8},
        {"selection ending after a line break", "a\nb\nc", 0, std::pair{0, 2}, {{XK_b, ControlMask}},
         "-- a\n-- b\nc", -1},
        {"block comment", "a = 1", 2, {}, {{XK_b, ControlMask | Mod1Mask}}, "--[[a = 1]]--", -1},
        {"block comment removed", "--[[a = 1]]--", 6, {}, {{XK_b, ControlMask | ShiftMask}}, "a = 1", -1},
        {"line comment removed", "-- x", 4, {}, {{XK_b, ControlMask | ShiftMask}}, "x", -1},
        {"tight line comment removed", "--x", 3, {}, {{XK_b, ControlMask | ShiftMask}}, "x", -1},
        {"indented line comment removed", "  -- x", 6, {}, {{XK_b, ControlMask | ShiftMask}}, "x", -1},
        {"block around the cursor removed", "--[[\na\n]]--", 5, {}, {{XK_b, ControlMask | ShiftMask}},
         "\na\n", -1},
        {"two lines commented and back", "a\nb", 0, std::pair{0, 3},
         {{XK_b, ControlMask}, {XK_b, ControlMask | ShiftMask}}, "a\nb", -1},
    };
    EditorWindow w;
    for (const Row& row : rows) {
        w.set(row.text, row.cursor, row.selection);
        for (const Stroke& k : row.keys) w.key(k.keysym, k.state);
        EXPECT_EQ(w.text(), row.expected) << row.name;
        if (row.expected_cursor >= 0) {
            EXPECT_EQ(w.editor->insert_position(), row.expected_cursor) << row.name;
        }
    }
}

TEST(CodeEditorKeys, TabWithASelectionSelectsTheNextWord) {
    EditorWindow w;
    w.set("alpha beta gamma", 0, std::pair{0, 5});
    w.key(XK_Tab);
    int start = 0, end = 0;
    ASSERT_TRUE(w.buffer.selection_position(&start, &end));
    EXPECT_EQ(w.text(), "alpha beta gamma");
    EXPECT_EQ((std::pair{start, end}), (std::pair{6, 10}));
}

// Puts the words in place of the shared list for one test.
struct CompletionWordsFixture {
    explicit CompletionWordsFixture(std::vector<dov::CompletionWord> words) {
        auto& list = dov::completion_words();
        std::unique_lock lock(list.mutex);
        saved = std::exchange(list.words, std::move(words));
    }
    ~CompletionWordsFixture() {
        auto& list = dov::completion_words();
        std::unique_lock lock(list.mutex);
        list.words = std::move(saved);
    }
    std::vector<dov::CompletionWord> saved;
};

TEST(CodeEditorKeys, TypedWordShowsTheCompletionPopup) {
    EditorWindow w;
    const CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function},
                                        {"pairs", dov::WordOwner::Inner, dov::db::VarType::Function}});
    w.set("", 0, {});
    for (char c : std::string("pr")) w.type(c);
    EXPECT_EQ(w.text(), "pr");
    ASSERT_TRUE(testkit::pump_until([&] { return popup_shown(w.popup); }, 3s));
    ASSERT_EQ(w.popup->size(), 2);
    EXPECT_EQ(std::string(w.popup->text(1)), "print    0    func");
    // A key that types nothing closes it again.
    w.key(XK_Left);
    EXPECT_FALSE(popup_shown(w.popup));
}

TEST(CodeEditorHighlight, RestyledEditorDrawsKeywordsInTheirColour) {
    EditorWindow w;
    auto config = HighlightConfiguration::make(tree_sitter_lua(), lua_highlight_queries);
    ASSERT_TRUE(config.ok());
    config->configure(lua_highlight_names);
    Highlighter highlighter;
    Fl_Text_Buffer style;
    EditorStyleTable table = editor_style_table();
    w.editor->highlight_data(&style, table.data(), static_cast<int>(table.size()), 'A', nullptr, nullptr);
    w.set("return x", 0, {});
    restyle_editor(*w.editor, style, highlighter, *config, "return x", "orvane::editor_utils");
    char* letters = style.text();
    EXPECT_STREQ(letters, "PPPPPPA]");
    std::free(letters);

    testkit::pump_for(100ms);
    const auto shot = testkit::screenshot(*w.window, "code_editor_keyword");
    unsigned char r = 0, g = 0, b = 0;
    Fl::get_color(table['P' - 'A'].color, r, g, b);
    const unsigned keyword = (unsigned(r) << 16) | (unsigned(g) << 8) | b;
    int hits = 0;
    for (int y = 12; y < 34; ++y) {
        for (int x = 12; x < 80; ++x) hits += testkit::pixel_at(shot, x, y) == keyword;
    }
    EXPECT_GT(hits, 0);
}

TEST(SvgIcon, OnlyValidSvgGivesTheItemAnIcon) {
    Fl_Menu_Item items[2]{};
    items[0].label("有图标");
    items[1].label("无图标");
    set_svg_icon(items[0], 16,
                 R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="red"/></svg>)");
    set_svg_icon(items[1], 16, "not svg");
    EXPECT_NE(items[0].labeltype(), FL_NORMAL_LABEL);
    EXPECT_EQ(items[1].labeltype(), FL_NORMAL_LABEL);
    EXPECT_STREQ(items[0].label(), "有图标");
}

}  // namespace
}  // namespace orvane
