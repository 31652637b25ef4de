#include "dov_azu_support/lua_functions/lua_api.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/runtime.hpp"

#include <gtest/gtest.h>

#include <regex>

// Last: the toolkit's X11 headers define names such as None.
#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

namespace dov {
namespace {

TEST(LuaTestConsole, DebugWritesToTheEditorsLogAndClearConsoleEmptiesIt) {
    orvane::Runtime runtime{1};
    orvane::install_runtime(runtime);
    UiChannel ui;
    install_ui_channel(&ui);
    Fl_Window window(200, 200);
    Fl_Text_Buffer buffer;
    buffer.text("old output");
    auto* log = new Fl_Text_Display(0, 0, 200, 200);
    log->buffer(&buffer);
    window.end();
    window.show();
    Fl::lock();  // as the program's start-up does; clear_console takes it again from the script

    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, open_machine_libraries);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_OK);
    register_lua_api(L, LuaApiContext{1, 99, nullptr, nullptr, make_flag(false)});
    register_test_console_api(L, log);
    ASSERT_EQ(luaL_dostring(L, "debug('x') echo('x') clear_console()"), LUA_OK) << lua_tostring(L, -1);
    lua_close(L);

    auto first = ui.try_take();
    ASSERT_TRUE(first);
    const auto& line = std::get<ui::EditorTestLog>(*first);
    EXPECT_EQ(line.log, log);
    EXPECT_TRUE(std::regex_match(line.text, std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d{6} - \"x\"\n")));
    auto second = ui.try_take();
    ASSERT_TRUE(second);
    const auto& shown = std::get<ui::DisplayItems>(*second);  // echo still goes to the tab
    EXPECT_EQ(shown.tab_id, 99u);
    EXPECT_EQ(std::get<vistra::packet::Data>(shown.packets.at(0)).item->text, "x");
    EXPECT_EQ(buffer.length(), 0);

    Fl::unlock();
    log->buffer(nullptr);
    install_ui_channel(nullptr);
}

}  // namespace
}  // namespace dov
