#pragma once
// The UI thread's handling of the messages other threads post.
#include "app/main_window_behaviour.hpp"
#include "editors/timer_editor.hpp"
#include "terminal/term_tab.hpp"
#include "windows/main_window.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/ui_channel.hpp"

#include "terminal/chat_window.hpp"  // after the others: these bring in X11 macros
#include "editors/trigger_editor.hpp"

namespace orvane {

// What the handlers share for the life of the loop.
struct UiContext {
    MainWindowUi main;
    ActiveDisplay active_display{};
    ChatWindowMap chat_windows{};
    TabMap tabs{};
    TriggerEditorRegistry trigger_editors{};
    // The timer editors opened from the menu, by account id.
    std::shared_ptr<TimerEditorRegistry> timer_editors = std::make_shared<TimerEditorRegistry>();
};

// Hides the chat windows; 0.1 s of delay for each before the final quit.
double hide_chat_windows(ChatWindowMap& chat_windows);

// The display of the tab the strip shows, looked up in the context's tabs.
ActiveDisplay active_display_of(UiContext& context);

// Carries out one message on the UI thread.
UiLoop handle_ui_message(UiContext& context, dov::UiMessage message);

}  // namespace orvane
