#pragma once
// The connection-code window: the watcher link as a QR code, and the controls of the remote-watch
// session (connect on opening, 刷新/重连, 断开, reconnecting by itself a few times).
#include "remote_watch/watch_session.hpp"

#include <variant>

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;

namespace orvane {

struct ConnectionCodeUi {
    Fl_Double_Window* window = nullptr;
    Fl_Box* image_box = nullptr;
    Fl_Button* refresh_button = nullptr;
    Fl_Button* disconnect_button = nullptr;
    Fl_Box* status_box = nullptr;
};

// What the window shares with its callbacks and tasks. Widgets are touched on the UI thread only.
struct ConnectionCodeState {
    ConnectionCodeUi ui;
    WatchSession session;
    // 断开 wakes a reconnection that waits out its pause, so it ends at once.
    Broadcast<std::monostate> stop_reconnecting{1};
};

// UI thread. The first call builds and shows the window, makes a new code and connects; a later
// call shows it again and does what 刷新/重连 does: a new code, and a new registration.
void init_connection_code_window();
// The window's state once it was opened; UI thread.
ConnectionCodeState* connection_code_state();

// The UI loop's cases: a session ended; a session is up and its code is to be shown.
void handle_watch_connection_lost(const ConnectionCodeState& state);
void show_connection_qr_code(const ConnectionCodeState& state);

// At quit: ends the live session without reconnecting, and lets every remote-watch task end.
void disconnect_watch_for_quit();

}  // namespace orvane
