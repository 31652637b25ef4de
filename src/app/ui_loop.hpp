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
    TabMap open_tabs{};
    TriggerEditorRegistry trigger_editor_registry{};
    // The timer editors opened from the menu, by account id.
    std::shared_ptr<TimerEditorRegistry> timer_editor_registry = std::make_shared<TimerEditorRegistry>();
};

// At the main window's close: hides the timer editors, the trigger editors, the connection-code
// window, the chat windows and the global-variable editor, one after another; 0.1 s of delay
// before the final quit for each (also for an editor whose window was never built).
double for_each_editor_window(UiContext& context);

// The display of the tab the strip shows, looked up in the context's tabs.
ActiveDisplay active_display_of(UiContext& context);

// Carries out one message on the UI thread.
UiLoop handle_ui_message(UiContext& context, dov::UiMessage message);

}  // namespace orvane
