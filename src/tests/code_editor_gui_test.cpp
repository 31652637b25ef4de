#include <gtest/gtest.h>

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "platform/handled.hpp"
#include "platform/runtime.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"
#include "support/completion_words.hpp"
#include "custom_widgets/editor_shared_callbacks.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>

#include <chrono>
#include <atomic>
#include <memory>
#include <mutex>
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

TEST(CodeEditorKeys, TypedClosersStepOverTheOnesTheEditorPutIn) {
    struct Row {
        std::string before;
        std::string typed;  // "\b" is BackSpace, "\n" Enter
        std::string expected;
        int cursor;
    };
    const Row rows[] = {
        {"", "cmd(\"look\")", "cmd(\"look\")", 11},
        {"", "t = {f(1), 'a', [[x]]}", "t = {f(1), 'a', [[x]]}", 22},
        {"", "(\"\")", "(\"\")", 4},
        // Lines typed between a pair keep its closer to step over.
        {"", "{\n1\n}", "{\n1\n}", 5},
        // A closer the player typed is not the editor's: another one goes in front of it.
        {")", ")", "))", 1},
        // With its opener erased, the editor's closer counts as the player's.
        {"", "(\b)", "))", 1},
    };
    EditorWindow w;
    for (const Row& row : rows) {
        w.set(row.before, 0, {});
        for (char c : row.typed) {
            if (c == '\b') {
                w.key(XK_BackSpace);
            } else if (c == '\n') {
                w.key(XK_Return);
            } else {
                w.type(c);
            }
        }
        EXPECT_EQ(w.text(), row.expected) << row.typed;
        EXPECT_EQ(w.editor->insert_position(), row.cursor) << row.typed;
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

using test::CompletionWordsFixture;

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

CompletionState completion_now(const Fl_Text_Editor& editor) {
    auto& shared = completion_state();
    std::lock_guard lock(shared.mutex);
    return shared.states[&editor];
}

std::vector<std::string> popup_lines(const CompletionPopup& popup) {
    std::vector<std::string> lines;
    for (int i = 1; i <= popup.size(); ++i) lines.emplace_back(popup.text(i));
    return lines;
}

TEST(Completion, PopupOffersTheWordsHoldingTheTypedCharactersInOrder) {
    EditorWindow w;
    const CompletionWordsFixture words({{"table.insert", dov::WordOwner::Inner, dov::db::VarType::Function},
                                        {"bat", dov::WordOwner::User, dov::db::VarType::String},
                                        {"tbl[\"name\"]", dov::WordOwner::User, dov::db::VarType::Table}});
    struct Row {
        std::string text;
        std::vector<std::string> lines;
        int replace_start;
    };
    const Row rows[] = {
        {"x = tb", {"tbl[\"name\"]    2   table", "table.insert    0    func"}, 4},
        {"x = tbl[\"na", {"tbl[\"name\"]    2   table"}, 4},
        // Only the last 16 bytes before the cursor count.
        {"abcdefghijklmnopqrstuvwxyzbat", {}, 13},
    };
    for (const Row& row : rows) {
        w.set(row.text, static_cast<int>(row.text.size()), {});
        update_completion_popup(*w.editor, w.popup);
        EXPECT_EQ(popup_lines(*w.popup), row.lines) << row.text;
        EXPECT_EQ(completion_now(*w.editor).replace_start, row.replace_start) << row.text;
        EXPECT_EQ(completion_now(*w.editor).cursor, static_cast<int>(row.text.size())) << row.text;
    }
    EXPECT_FALSE(popup_shown(w.popup));  // hidden when nothing matched
}

TEST(Completion, AcceptingReplacesTheTypedWord) {
    EditorWindow w;
    const CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function},
                                        {"prefix", dov::WordOwner::User, dov::db::VarType::String}});
    struct Row {
        std::string typed;
        std::vector<Stroke> keys;
        std::string text;
        int cursor;
    };
    const Row rows[] = {
        {"pri", {{XK_Tab}}, "print()", 6},
        {"pref", {{XK_Tab}}, "prefix", 6},
        // Down moves into the popup onto its second line; Enter there takes it.
        {"pri", {{XK_Down}, {XK_Return}}, "prefix", 6},
    };
    for (const Row& row : rows) {
        w.set(row.typed, static_cast<int>(row.typed.size()), {});
        update_completion_popup(*w.editor, w.popup);
        ASSERT_TRUE(testkit::pump_until([&] { return popup_shown(w.popup); })) << row.typed;
        for (const Stroke& k : row.keys) w.key(k.keysym, k.state);
        EXPECT_TRUE(testkit::pump_until([&] { return w.text() == row.text; })) << row.typed << ": " << w.text();
        EXPECT_TRUE(testkit::pump_until([&] { return w.editor->insert_position() == row.cursor; }))
            << row.typed;
        EXPECT_FALSE(popup_shown(w.popup));
    }
}

TEST(Completion, APopupLeftOpenInOneEditorTakesItsOwnOffsets) {
    EditorWindow first;
    EditorWindow second;
    const CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function}});
    first.set("x = pr", 6, {});
    update_completion_popup(*first.editor, first.popup);
    ASSERT_TRUE(testkit::pump_until([&] { return popup_shown(first.popup); }));
    // The other editor's update comes later, at other offsets, and its popup stays open too.
    second.set("p", 1, {});
    update_completion_popup(*second.editor, second.popup);
    accept_completion(*first.editor, *first.popup);
    EXPECT_TRUE(testkit::pump_until([&] { return first.text() == "x = print()"; })) << first.text();
    EXPECT_EQ(second.text(), "p");
}

TEST(Completion, CaseIsIgnoredBeyondAscii) {
    EditorWindow w;
    const CompletionWordsFixture words({{"Ärger", dov::WordOwner::User, dov::db::VarType::String},
                                        {"Σοφία", dov::WordOwner::User, dov::db::VarType::String},
                                        {"Привет", dov::WordOwner::User, dov::db::VarType::String}});
    const std::pair<const char*, const char*> rows[] = {{"är", "Ärger"}, {"σοφ", "Σοφία"}, {"ПРИВ", "Привет"}};
    for (const auto& [typed, word] : rows) {
        w.set(typed, static_cast<int>(std::string(typed).size()), {});
        update_completion_popup(*w.editor, w.popup);
        const std::vector<std::string> lines = popup_lines(*w.popup);
        ASSERT_EQ(lines.size(), 1u) << typed;
        EXPECT_TRUE(lines[0].starts_with(word)) << typed << ": " << lines[0];
    }
}

TEST(Completion, EscapeInThePopupHidesItAndGivesTheEditorTheFocus) {
    EditorWindow w;
    const CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function},
                                        {"pairs", dov::WordOwner::Inner, dov::db::VarType::Function}});
    w.set("p", 1, {});
    w.key(XK_slash, Mod1Mask);
    ASSERT_TRUE(testkit::pump_until([&] { return popup_shown(w.popup); }));
    w.key(XK_Up);
    ASSERT_TRUE(testkit::pump_until([&] { return Fl::focus() == w.popup && w.popup->value() == 2; }));
    w.key(XK_Escape);
    EXPECT_FALSE(popup_shown(w.popup));
    EXPECT_TRUE(testkit::pump_until([&] { return Fl::focus() == w.editor; }));
    EXPECT_EQ(w.text(), "p");
}

TEST(Completion, PopupNearTheEditorsBottomOpensAboveTheCursor) {
    EditorWindow w;
    const CompletionWordsFixture words({{"print", dov::WordOwner::Inner, dov::db::VarType::Function}});
    w.set("p", 1, {});
    update_completion_popup(*w.editor, w.popup);
    int x = 0, y = 0;
    w.editor->position_to_xy(1, &x, &y);
    EXPECT_EQ(w.popup->y(), y + w.editor->textsize());

    w.set("\n\n\n\n\n\n\n\n\np", 10, {});
    update_completion_popup(*w.editor, w.popup);
    w.editor->position_to_xy(10, &x, &y);
    EXPECT_EQ(w.popup->y(), y - w.popup->h());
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

TEST(EditorCallbacks, MemoryCheckBoxKeepsTheFlagAndTheLogButtonEmptiesTheLog) {
    Fl_Text_Buffer log_buffer;
    log_buffer.text("日志");
    Fl_Double_Window window(300, 200);
    Fl_Check_Button check(10, 10, 100, 20, "内存");
    fsw::LoopProgress progress(10, 40, 200, 20);
    Fl_Text_Display log(10, 70, 200, 100);
    window.end();
    log.buffer(&log_buffer);
    const auto flag = std::make_shared<std::atomic<bool>>(false);

    check.value(1);
    on_memory_check_changed(check, flag, progress);
    EXPECT_TRUE(flag->load());
    EXPECT_FALSE(on_memory_check_event(check, FL_HIDE, flag, progress));
    EXPECT_FALSE(flag->load());
    EXPECT_FALSE(on_memory_check_event(check, FL_SHOW, flag, progress));
    EXPECT_TRUE(flag->load());
    check.value(0);
    on_memory_check_changed(check, flag, progress);
    EXPECT_FALSE(flag->load());
    EXPECT_FALSE(on_memory_check_event(check, FL_SHOW, flag, progress));
    EXPECT_FALSE(flag->load());

    clear_text_buffer(log);
    EXPECT_EQ(log_buffer.length(), 0);
}

TEST(EditorCallbacks, EditorChangesReachTheHighlightDebouncerWithTheLatestText) {
    EditorWindow w;
    std::mutex mutex;
    std::vector<std::string> runs;
    Debouncer<std::string> debouncer(runtime().executor(), 30ms, DebounceMode::interval, [&](std::string text) {
        std::lock_guard lock(mutex);
        runs.push_back(std::move(text));
    });
    w.editor->callback([](Fl_Widget* editor, void* d) {
        feed_highlight_debouncer(*static_cast<Fl_Text_Editor*>(editor), *static_cast<Debouncer<std::string>*>(d));
    }, &debouncer);
    w.editor->when(FL_WHEN_CHANGED);
    w.set("", 0, {});
    for (char c : std::string("ab")) w.type(c);
    EXPECT_TRUE(testkit::pump_until([&] {
        std::lock_guard lock(mutex);
        return !runs.empty() && runs.back() == "ab";
    }));
}

TEST(SvgIcon, OnlyValidSvgGivesTheItemAnIconDrawnBeforeItsText) {
    Fl_Double_Window window(300, 60, "icons");
    Fl_Menu_Bar bar(0, 0, 300, 30);
    bar.add("有图标");
    bar.add("无图标");
    window.end();
    auto* with_icon = const_cast<Fl_Menu_Item*>(bar.find_item("有图标"));
    auto* without = const_cast<Fl_Menu_Item*>(bar.find_item("无图标"));
    ASSERT_TRUE(with_icon && without);
    set_svg_icon(*with_icon, 16,
                 R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#FF0000"/></svg>)");
    set_svg_icon(*without, 16, "not svg");
    EXPECT_NE(with_icon->labeltype(), FL_NORMAL_LABEL);
    EXPECT_EQ(without->labeltype(), FL_NORMAL_LABEL);
    EXPECT_EQ(bar.find_item("有图标"), with_icon);  // the item keeps its text

    Fl_Button button(0, 30, 100, 30, "按钮");
    window.add(button);
    set_svg_icon(button, 16, "<svg");
    EXPECT_EQ(button.image(), nullptr);
    set_svg_icon(button, 16, R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)");
    ASSERT_NE(button.image(), nullptr);
    EXPECT_EQ(button.image()->w(), 16);

    window.show();
    testkit::pump_for(200ms);
    const auto shot = testkit::screenshot(window, "menu_svg_icon");
    int red = 0;
    for (int x = 0; x < 60; ++x) red += testkit::pixel_at(shot, x, 15) == 0xFF0000u;
    EXPECT_GE(red, 10);
}

}  // namespace
}  // namespace orvane
