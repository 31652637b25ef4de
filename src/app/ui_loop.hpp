#pragma once
// The UI thread's handling of the messages other threads post.
#include "app/main_window_behaviour.hpp"
#include "windows/main_window.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/ui_channel.hpp"

#include "terminal/chat_window.hpp"  // after the others: it brings in X11 macros

namespace orvane {

// What the handlers share for the life of the loop.
struct UiContext {
    MainWindowUi main;
    ActiveDisplay active_display;
    ChatWindowMap chat_windows;
};

// Hides the chat windows; 0.1 s of delay for each before the final quit.
double hide_chat_windows(ChatWindowMap& chat_windows);

// Carries out one message on the UI thread.
UiLoop handle_ui_message(UiContext& context, dov::UiMessage message);

// Where a tab would open: tabs are not available yet, so the user is told so.
void open_terminal_tab(const dov::db::AccountInfoEntity& account, const dov::db::VersionPackage& package,
                       Fl_Widget* anchor);

}  // namespace orvane
