// The global-variable editor with real widgets, a real database in a temporary folder and the
// program's control channel.
#include "editors/global_var_editor.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "platform/fonts.hpp"
#include "testkit/testkit.hpp"
#include "testkit/x_input.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Text_Buffer.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <shared_mutex>

#include "support/notice_on_screen.hpp"
#include "support/name_dialog.hpp"
#include "windows/small_windows.hpp"  // last: it brings in X11 macros
#include <X11/keysym.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using dov::db::GlobalVar;
using dov::db::VarType;

// One database and control channel per process, as in the program.
struct Session {
    testkit::TempDir dir;
    Session() {
        // Once per process: another suite of the same executable may have opened it already.
        if (!dov::db::db_pool()) { EXPECT_TRUE(dov::db::init_database((dir / "data").string())); }
        dov::create_control_channel();
        setup_fonts();
    }
};
Session& session() {
    static Session s;
    return s;
}

std::vector<std::string> lines_of(const Fl_Browser& list) {
    std::vector<std::string> lines;
    for (int line = 1; line <= list.size(); ++line) lines.emplace_back(list.text(line));
    return lines;
}

int line_of(const Fl_Browser& list, std::string_view text) {
    for (int line = 1; line <= list.size(); ++line) {
        if (text == list.text(line)) return line;
    }
    return 0;
}

std::optional<GlobalVar> saved(const std::string& name) {
    auto& table = dov::global_var_table();
    std::shared_lock lock(table.mutex);
    auto found = table.vars.find(name);
    if (found == table.vars.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> stored_value(const std::string& name) {
    auto rows = dov::db::db_pool()->query({"select var_value from global_var where var_name = ?", {name}});
    if (!rows || rows->empty()) return std::nullopt;
    return std::get<std::string>(rows->front().front().second);
}

bool completes(const std::string& word) {
    auto& words = dov::completion_words();
    std::shared_lock lock(words.mutex);
    return std::any_of(words.words.begin(), words.words.end(), [&](const auto& w) { return w.word == word; });
}

class GlobalVarEditorTest : public testing::Test {
protected:
    static void forget_variables() {
        ASSERT_TRUE(dov::db::db_pool()->execute({"delete from global_var", {}}));
        {
            auto& table = dov::global_var_table();
            std::unique_lock lock(table.mutex);
            table.vars.clear();
        }
        auto& words = dov::completion_words();
        std::unique_lock lock(words.mutex);
        words.words.clear();
    }

    void SetUp() override {
        session();
        set_notice_timer([](double, std::function<void()>) {});  // notices stay until closed
        forget_variables();
        seed(VarType::Integer, "hp", "100");
        seed(VarType::Boolean, "flag", "true");
        seed(VarType::Keyword, "kw", "x");
        listener.emplace(dov::control_channel()->subscribe());
        editor = GlobalVarEditorState::create();
        editor->ui().globals_window->show();
        testkit::pump_for(100ms);
    }

    void TearDown() override {
        test::close_notices();
        editor.reset();
        forget_variables();  // the later tests of the executable run scripts with the globals
        set_notice_timer({});
        testkit::pump_for(20ms);
    }

    static void seed(VarType type, const std::string& name, const std::string& value) {
        GlobalVar var = dov::db::new_global_var(type, name, value);
        ASSERT_TRUE(dov::db::save_global_vars(var));
        {
            auto& table = dov::global_var_table();
            std::unique_lock lock(table.mutex);
            table.vars.insert_or_assign(name, var);
        }
        auto& words = dov::completion_words();
        std::unique_lock lock(words.mutex);
        words.words.push_back({name, dov::WordOwner::User, type});
    }

    Fl_Browser& list() { return *editor->ui().var_list; }

    // Selects only the lines with these texts and lets the view show the last of them.
    void select(std::initializer_list<std::string_view> texts) {
        list().deselect();
        for (auto text : texts) {
            const int line = line_of(list(), text);
            ASSERT_GT(line, 0) << text;
            list().select(line, 1);
        }
        list().do_callback();
        testkit::pump_for(250ms);
    }

    std::string editor_text() {
        char* raw = editor->ui().value_editor->buffer()->text();
        std::string text(raw);
        free(raw);
        return text;
    }

    void type_value(const std::string& text) {
        editor->ui().value_editor->buffer()->text(text.c_str());
        editor->ui().value_editor->do_callback();
        testkit::pump_for(120ms);
    }

    void save() {
        editor->ui().save_var_button->do_callback();
    }

    std::vector<std::string> changed_names() {
        std::vector<std::string> names;
        for (auto message = listener->try_recv(); message; message = listener->try_recv()) {
            if (auto* changed = std::get_if<dov::control::GlobalVarChanged>(&*message)) names.push_back(changed->var_name);
        }
        return names;
    }

    std::shared_ptr<GlobalVarEditorState> editor;
    std::optional<dov::ControlListener> listener;
};

TEST_F(GlobalVarEditorTest, ListHoldsUserThenAppThenInnerLinesSorted) {
    const auto lines = lines_of(list());
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 12),
              (std::vector<std::string>{"(User_bool) flag", "(User_int) hp", "(app_func) cmd", "(app_func) debug",
                                        "(app_func) debug_async", "(app_func) echo", "(app_func) echo_async",
                                        "(app_func) get", "(app_func) set", "(app_func) sleep", "(app_func) tm",
                                        "(app_func) trg"}));
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    const auto has = [&](std::string_view line) { return line_of(list(), line) > 0; };
    for (const char* line : {"(inner_table) string", "(inner_func) string[\"format\"]", "(inner_str) _VERSION",
                             "(inner_num) math[\"pi\"]", "(inner_table) package[\"loaded\"][\"string\"]"}) {
        EXPECT_TRUE(has(line)) << line;
    }
    // No keyword variable, no global table, nothing below the third level.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("kw"), std::string::npos) << line;
        EXPECT_NE(line, "(inner_table) _G");
        EXPECT_EQ(line.find("package[\"loaded\"][\"string\"]["), std::string::npos) << line;
    }
}

TEST_F(GlobalVarEditorTest, OpeningAgainShowsWhatTheTableHoldsUnlessNewVariablesAreUnsaved) {
    GlobalVarEditorRegistry registry;
    open_global_var_editor(registry);
    const auto first = registry;
    Fl_Browser& lines = *registry->ui().var_list;
    const auto reopen_after = [&](const std::function<void()>& meanwhile) {
        registry->ui().globals_window->hide();
        meanwhile();
        open_global_var_editor(registry);
        EXPECT_EQ(registry, first);
        EXPECT_TRUE(registry->ui().globals_window->shown());
    };

    // Nothing unsaved: a variable set meanwhile is listed, and the line shown stays shown.
    lines.value(line_of(lines, "(User_int) hp"));
    registry->show_selected_var();
    reopen_after([] { seed(VarType::Integer, "gold", "9"); });
    EXPECT_GT(line_of(lines, "(User_int) gold"), 0);
    ASSERT_GT(lines.value(), 0);
    EXPECT_STREQ(lines.text(lines.value()), "(User_int) hp");
    EXPECT_EQ(registry->selected_var_name(), "hp");

    // An unsaved new variable keeps the list as the user left it.
    registry->on_new_global_var_name("foo");
    reopen_after([] { seed(VarType::Integer, "mana", "5"); });
    EXPECT_STREQ(lines.text(1), "(new) foo");
    EXPECT_TRUE(registry->new_global_vars().contains("foo"));
    EXPECT_EQ(line_of(lines, "(User_int) mana"), 0);
    registry->ui().globals_window->hide();
}

TEST_F(GlobalVarEditorTest, UserLineShowsItsValueAndEditsReachTheVariableOnly) {
    select({"(User_int) hp"});
    const GlobalVarsUi& ui = editor->ui();
    EXPECT_STREQ(ui.var_title_box->label(), "(User_int) hp");
    EXPECT_TRUE(ui.type_row->active());
    EXPECT_TRUE(ui.type_radio_integer->value());
    EXPECT_FALSE(ui.type_radio_string->value());
    EXPECT_EQ(editor_text(), "100");
    type_value("42");
    EXPECT_EQ(saved("hp")->var_value, "42");
    EXPECT_EQ(stored_value("hp"), "100");  // nothing saved

    select({"(inner_num) math[\"pi\"]"});
    EXPECT_FALSE(ui.type_row->active());
    EXPECT_TRUE(ui.type_radio_number->value());
    EXPECT_EQ(editor_text(), "3.141592653589793");
    EXPECT_EQ(editor->selected_var_name(), std::nullopt);
    type_value("7");
    EXPECT_EQ(saved("hp")->var_value, "42");
}

TEST_F(GlobalVarEditorTest, ValueIsStyledOneLetterPerByte) {
    select({"(User_int) hp"});
    const std::string text = "local s = \"中\" -- note\nreturn s";
    type_value(text);
    Fl_Text_Buffer* style = editor->ui().value_editor->style_buffer();
    ASSERT_NE(style, nullptr);
    char* raw = style->text();
    const std::string letters(raw);
    free(raw);
    ASSERT_EQ(letters.size(), text.size());
    EXPECT_NE(letters.substr(0, 5), "AAAAA");                      // local
    EXPECT_NE(letters[text.find("--")], letters[text.find("s")]);  // comment and variable differ
    EXPECT_EQ(saved("hp")->var_value, text);
}

TEST_F(GlobalVarEditorTest, EditorKeysPairBracketsAndCtrlWSelectsTheWord) {
    select({"(User_int) hp"});
    ValueEditor& value = *editor->ui().value_editor;
    type_value("foo bar");
    value.take_focus();
    ASSERT_TRUE(testkit::pump_until([&] { return Fl::focus() == &value; }));
    value.insert_position(5);
    testkit::press_key(*editor->ui().globals_window, 'w', ControlMask);
    int start = 0, end = 0;
    ASSERT_TRUE(testkit::pump_until([&] { return value.buffer()->selection_position(&start, &end) != 0; }));
    EXPECT_EQ(std::pair(start, end), std::pair(4, 7));

    value.buffer()->unselect();
    value.insert_position(7);
    testkit::press_key(*editor->ui().globals_window, XK_parenleft, ShiftMask);
    ASSERT_TRUE(testkit::pump_until([&] { return editor_text() == "foo bar()"; }));
    EXPECT_EQ(saved("hp")->var_value, "foo bar()");
}

TEST_F(GlobalVarEditorTest, StandardValuesShowByTheirType) {
    const struct {
        const char* line;
        std::string starts;
    } cases[] = {
        {"(inner_str) _VERSION", "Lua 5.4"},
        {"(app_func) echo", ""},
        {"(inner_func) print", ""},
        {"(inner_table) string", "{\n  [\"byte\"] = function: "},
        {"(inner_int) math[\"maxinteger\"]", "9223372036854775807"},
    };
    for (const auto& c : cases) {
        type_value("old");
        select({c.line});
        EXPECT_TRUE(editor_text().starts_with(c.starts)) << c.line << ": " << editor_text();
        if (c.starts.empty()) {
            EXPECT_EQ(editor_text(), "") << c.line;
        }
    }
}

TEST(GlobalVarValueText, ValuesOfAPlainStateReadAsTheViewShowsThem) {
    OwnedLuaState state = new_lua_state();
    ASSERT_TRUE(state);
    lua_State* L = state.get();
    ASSERT_EQ(luaL_dostring(L, "big = 1e20 whole = 1.0 s = 'a\\t\\'\"\\\\中\\1' n = 5 t = {}"), LUA_OK);
    const struct {
        const char* name;
        VarType type;
        std::optional<std::string> text;
    } cases[] = {
        {"big", VarType::Number, "100000000000000000000"},
        {"whole", VarType::Number, "1"},
        {"s", VarType::String, "a\\t\\'\\\"\\\\\\u{4e2d}\\u{1}"},
        {"n", VarType::Integer, "5"},
        {"n", VarType::String, "5"},  // shown plainly when its type is another
        {"t", VarType::Table, "{}"},
        {"missing", VarType::Nil, "nil"},
        {"math[\"pi\"]", VarType::Number, "3.141592653589793"},
        {"math[", VarType::Number, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(inner_value_text(L, c.name, c.type), c.text) << c.name;
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(GlobalVarEditorTest, NewNamesFollowTheRuleAndNeverRepeatAListedName) {
    const std::string rule = "变量命名规则：^[a-zA-Z][a-zA-Z0-9_]*\n例如：foo ，foo_bar ，room1";
    const struct {
        const char* name;
        std::optional<std::string> notice;  // none: added
    } cases[] = {
        {"foo", std::nullopt},     {"room1", std::nullopt},        {"a-b", std::nullopt},
        {"end", std::nullopt},     {"1room", rule},                {"_x", rule},
        {"", rule},                {"foo", "变量名重复: foo"},     {"echo", "变量名重复: echo"},
        {"print", "变量名重复: print"}, {"hp", "变量名重复: hp"},
    };
    for (const auto& c : cases) {
        editor->on_new_global_var_name(c.name);
        const auto notices = test::notice_texts();
        if (c.notice) {
            EXPECT_EQ(notices, std::vector<std::string>{*c.notice}) << c.name;
        } else {
            EXPECT_TRUE(notices.empty()) << c.name;
            EXPECT_EQ(list().text(1), "(new) " + std::string(c.name));
            EXPECT_TRUE(list().selected(1));
        }
        test::close_notices();
    }
    testkit::pump_for(250ms);
    EXPECT_EQ(editor->selected_var_name(), "end");
    EXPECT_TRUE(editor->ui().type_radio_string->value());
    EXPECT_EQ(editor_text(), "");

    editor->ui().refresh_button->do_callback();
    EXPECT_EQ(line_of(list(), "(new) foo"), 0);
    EXPECT_TRUE(editor->new_global_vars().contains("foo"));
    editor->on_new_global_var_name("foo");
    EXPECT_TRUE(test::notice_texts().empty());
    EXPECT_STREQ(list().text(1), "(new) foo");
}

TEST_F(GlobalVarEditorTest, WithoutUserVariablesTheFirstIsNamedTypedAndSavedByHand) {
    editor.reset();
    forget_variables();
    editor = GlobalVarEditorState::create();
    const GlobalVarsUi& ui = editor->ui();
    ui.globals_window->show();
    ASSERT_TRUE(testkit::pump_until([&] { return ui.globals_window->shown(); }));
    for (const auto& line : lines_of(list())) ASSERT_FALSE(line.starts_with("(User_")) << line;

    testkit::click(*ui.add_var_button);
    ASSERT_TRUE(testkit::pump_until(test::name_dialog_open));
    test::type_into_name_dialog("hp");
    ASSERT_TRUE(testkit::pump_until([&] { return editor->selected_var_name() == "hp"; }));
    EXPECT_STREQ(list().text(1), "(new) hp");
    ASSERT_TRUE(testkit::pump_until([&] {
        const char* title = ui.var_title_box->label();
        return title && std::string(title) == "(new) hp";
    }));
    testkit::click(*ui.value_editor);
    for (char c : std::string("100")) testkit::press_key(*ui.globals_window, static_cast<unsigned char>(c));
    testkit::click(*ui.type_radio_integer);
    testkit::click(*ui.save_var_button);
    // The line is relabelled once the whole save is done: the row is stored before memory takes it.
    ASSERT_TRUE(testkit::pump_until([&] { return line_of(list(), "(User_int) hp") > 0; }, 3s));
    EXPECT_EQ(stored_value("hp"), "100");
    const auto var = saved("hp");
    ASSERT_TRUE(var);
    EXPECT_EQ(var->var_type, VarType::Integer);
    EXPECT_STREQ(ui.var_title_box->label(), "(User_int) hp");  // the title above the value too
}

TEST_F(GlobalVarEditorTest, TypeButtonsRetypeTheShownVariableInMemory) {
    select({"(User_bool) flag"});
    editor->ui().type_radio_integer->do_callback();
    EXPECT_EQ(saved("flag")->var_type, VarType::Integer);
    editor->ui().refresh_button->do_callback();
    EXPECT_GT(line_of(list(), "(User_int) flag"), 0);

    select({"(inner_num) math[\"pi\"]"});
    editor->ui().type_radio_string->do_callback();  // nothing shown that could take it
    EXPECT_EQ(saved("flag")->var_type, VarType::Integer);
}

TEST_F(GlobalVarEditorTest, SavingStoresTheShownVariableOnlyAndTheOtherSelectedKeepTheirValues) {
    editor->on_new_global_var_name("foo");
    select({"(User_int) hp", "(User_bool) flag", "(new) foo"});
    ASSERT_EQ(editor->selected_var_name(), "foo");
    type_value("  hello\n");
    save();
    save();  // within one period: one run
    ASSERT_TRUE(testkit::pump_until([] { return !test::notice_texts().empty(); }));
    ASSERT_TRUE(testkit::pump_until([&] { return line_of(list(), "(User_str) foo") > 0; }));
    testkit::pump_for(300ms);
    EXPECT_EQ(test::notice_texts(), std::vector<std::string>{"保存变量成功：foo"});
    EXPECT_EQ(stored_value("foo"), "  hello\n");
    EXPECT_EQ(saved("foo")->var_value, "  hello\n");
    for (const auto& [name, value] : {std::pair{"hp", "100"}, {"flag", "true"}}) {
        EXPECT_EQ(stored_value(name), value) << name;
        EXPECT_EQ(saved(name)->var_value, value) << name;
    }
    EXPECT_FALSE(editor->new_global_vars().contains("foo"));
    EXPECT_TRUE(completes("foo"));
    EXPECT_EQ(changed_names(), std::vector<std::string>{"foo"});
}

TEST_F(GlobalVarEditorTest, FunctionValuesEndInTheirCallOrAreRefused) {
    const struct {
        const char* name;
        const char* text;
        std::optional<std::string> stored;  // none: refused
    } cases[] = {
        {"f1", "function f1() return 1 end", "function f1() return 1 end\nf1(...)"},
        {"f2", "\n function f2() end\nf2(...)  \n\n", "function f2() end\nf2(...)"},
        {"f3", "functional = 1", "functional = 1\nf3(...)"},
        {"f4", "return 1", std::nullopt},
    };
    for (const auto& c : cases) {
        editor->on_new_global_var_name(c.name);
        select({"(new) " + std::string(c.name)});
        editor->ui().type_radio_function->do_callback();
        type_value(c.text);
        save();
        if (c.stored) {
            ASSERT_TRUE(testkit::pump_until([&] { return stored_value(c.name).has_value(); })) << c.name;
            EXPECT_EQ(stored_value(c.name), c.stored);
            // Its notice follows the stored value: left open, it would be taken for the next case's.
            const std::vector<std::string> saved_notice{"保存变量成功：" + std::string(c.name)};
            ASSERT_TRUE(testkit::pump_until([&] { return test::notice_texts() == saved_notice; })) << c.name;
        } else {
            ASSERT_TRUE(testkit::pump_until([] { return !test::notice_texts().empty(); }));
            EXPECT_EQ(test::notice_texts(), std::vector<std::string>{"自定义函数 f4 必须含有 function 关键字，且以f4(...)结尾"});
            EXPECT_FALSE(editor->new_global_vars().contains("f4"));
            EXPECT_FALSE(saved("f4"));
            EXPECT_GT(line_of(list(), "(new) f4"), 0);
        }
        test::close_notices();
    }
}

TEST_F(GlobalVarEditorTest, AStorageErrorKeepsTheNewValueInMemoryAndSaysWhy) {
    // Stored under another id: inserting hits the unique name, updating finds no row.
    {
        auto& table = dov::global_var_table();
        std::unique_lock lock(table.mutex);
        table.vars.at("hp").id = 1;
    }
    select({"(User_int) hp"});
    type_value("7");
    save();
    ASSERT_TRUE(testkit::pump_until([] { return !test::notice_texts().empty(); }));
    const auto notices = test::notice_texts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with("保存变量失败：hp \"保存全局变量时出错！")) << notices[0];
    EXPECT_EQ(saved("hp")->var_value, "7");
    EXPECT_EQ(stored_value("hp"), "100");
    EXPECT_TRUE(changed_names().empty());
}

TEST_F(GlobalVarEditorTest, ANewVariableWhoseInsertFailsStaysNewAndSavesLater) {
    // A row of that name under another id: the insert hits the unique name, the update no row.
    GlobalVar clash = dov::db::new_global_var(VarType::String, "foo", "old");
    ASSERT_TRUE(dov::db::save_global_vars(clash));
    editor->on_new_global_var_name("foo");
    select({"(new) foo"});
    type_value("v");
    save();
    ASSERT_TRUE(testkit::pump_until([] { return !test::notice_texts().empty(); }));
    ASSERT_EQ(test::notice_texts().size(), 1u);
    EXPECT_TRUE(test::notice_texts()[0].starts_with("保存变量失败：foo ")) << test::notice_texts()[0];
    EXPECT_TRUE(editor->new_global_vars().contains("foo"));
    EXPECT_GT(line_of(list(), "(new) foo"), 0);
    EXPECT_FALSE(saved("foo"));
    EXPECT_FALSE(completes("foo"));
    EXPECT_TRUE(changed_names().empty());
    test::close_notices();

    ASSERT_TRUE(dov::db::remove_global_var(clash));
    save();
    ASSERT_TRUE(testkit::pump_until([&] { return line_of(list(), "(User_str) foo") > 0; }));
    EXPECT_EQ(stored_value("foo"), "v");
    EXPECT_EQ(saved("foo")->var_value, "v");
}

TEST_F(GlobalVarEditorTest, AFailedDeleteKeepsTheVariableForTheScriptsAndSaysSo) {
    ASSERT_TRUE(dov::db::db_pool()->execute_script(
        "create trigger keep_hp before delete on global_var when old.var_name = 'hp' begin select raise(abort, 'kept'); end"));
    struct Dropped {
        ~Dropped() { (void)dov::db::db_pool()->execute_script("drop trigger if exists keep_hp"); }
    } dropped;
    select({"(User_int) hp", "(User_bool) flag"});
    editor->confirm_delete_global_vars();
    auto* dialog = dynamic_cast<NoticeWindowWidget*>(Fl::modal());
    ASSERT_NE(dialog, nullptr);
    dialog->answer(true);
    ASSERT_TRUE(testkit::pump_until([] { return test::notice_texts() == std::vector<std::string>{"删除全局变量时出错！"}; }));
    EXPECT_EQ(saved("hp")->var_value, "100");
    EXPECT_EQ(stored_value("hp"), "100");
    EXPECT_TRUE(completes("hp"));
    EXPECT_GT(line_of(list(), "(User_int) hp"), 0);
    EXPECT_FALSE(saved("flag"));  // its delete went through
    EXPECT_EQ(line_of(list(), "(User_bool) flag"), 0);
    EXPECT_EQ(changed_names(), std::vector<std::string>{"flag"});
}

TEST_F(GlobalVarEditorTest, DeleteRemovesOnlyTheSelectedUserVariablesAfterAsking) {
    editor->on_new_global_var_name("foo");
    select({"(new) foo", "(app_func) echo", "(User_bool) flag", "(User_int) hp"});
    const auto before = lines_of(list());
    list().take_focus();
    testkit::press_key(*editor->ui().globals_window, FL_Delete);
    ASSERT_TRUE(testkit::pump_until([] { return !test::notice_texts().empty(); }));
    EXPECT_EQ(test::notice_texts(), std::vector<std::string>{"确定要删除变量[\"flag\", \"hp\"]吗？"});
    auto* dialog = dynamic_cast<NoticeWindowWidget*>(Fl::modal());
    ASSERT_NE(dialog, nullptr);
    testkit::press_key(*dialog, FL_Enter);  // Enter confirms
    ASSERT_TRUE(testkit::pump_until([] { return test::notice_texts() == std::vector<std::string>{"删除全局变量完成！"}; }));

    std::vector<std::string> expected = before;
    std::erase(expected, "(User_bool) flag");
    std::erase(expected, "(User_int) hp");
    EXPECT_EQ(lines_of(list()), expected);
    EXPECT_TRUE(editor->new_global_vars().contains("foo"));
    for (const char* name : {"hp", "flag"}) {
        EXPECT_FALSE(saved(name)) << name;
        EXPECT_FALSE(stored_value(name)) << name;
        EXPECT_FALSE(completes(name)) << name;
    }
    EXPECT_TRUE(completes("kw"));
    auto changed = changed_names();
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"flag", "hp"}));
}

TEST_F(GlobalVarEditorTest, CancellingTheDeleteChangesNothing) {
    select({"(User_int) hp"});
    editor->confirm_delete_global_vars();
    auto* dialog = dynamic_cast<NoticeWindowWidget*>(Fl::modal());
    ASSERT_NE(dialog, nullptr);
    dialog->answer(false);
    testkit::pump_for(100ms);
    EXPECT_GT(line_of(list(), "(User_int) hp"), 0);
    EXPECT_TRUE(saved("hp"));
    EXPECT_EQ(stored_value("hp"), "100");

    select({"(app_func) echo"});  // no user line: no question
    editor->confirm_delete_global_vars();
    EXPECT_EQ(Fl::modal(), nullptr);
}

TEST_F(GlobalVarEditorTest, Screenshot) {
    select({"(inner_table) string"});
    testkit::pump_for(100ms);
    Fl_Window& window = *editor->ui().globals_window;
    const auto shot = testkit::screenshot(window, "global_var_editor");
    EXPECT_EQ(testkit::png_size(shot), std::pair(window.w(), window.h()));
    // The value's editor below its last line: the editor's own background.
    const ValueEditor& value = *editor->ui().value_editor;
    EXPECT_EQ(testkit::pixel_at(shot, value.x() + value.w() - 30, value.y() + value.h() - 30),
              testkit::rgb_of(value.color()));
    // The variables' list and the type buttons' labels are drawn where they stand.
    EXPECT_GT(testkit::ink_on(shot, *editor->ui().var_list), 200);
    EXPECT_GT(testkit::ink_on(shot, *editor->ui().type_radio_string), 20);
}

}  // namespace
}  // namespace orvane
