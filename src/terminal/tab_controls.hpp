#pragma once
// A terminal tab's switches and its tab-wide key handling: 停止 stops and resumes the tab's
// triggers and timers, 即时 sends every key at once, 回显 and 聊天 set the flags read elsewhere.
// UI thread.
#include "telnet_client/telnet_sender.hpp"
#include "vistra_richdisplay/rich_text.hpp"
#include "windows/term_tab_widgets.hpp"

#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvane {

// Label "恢复" while pressed; tells the tab's trigger and timer services to stop (pressed) or
// run again.
void on_stop_toggled(Fl_Button& stop_button, std::uint64_t tab_id);

// In instant mode the command input is emptied and put to sleep, and the tab body takes the
// keyboard; back in line mode the command input has it again.
void on_instant_toggled(Fl_Button& instant_check, std::atomic<bool>& instant, Fl_Input& command_input,
                        Fl_Widget& tab_body);

void on_flag_toggled(Fl_Button& check, std::atomic<bool>& flag);

// What the tab body's handler works with.
struct TabKeys {
    std::shared_ptr<std::atomic<bool>> instant;
    Fl_Input* command_input = nullptr;
    vistra::RichText display;
    // The tab's sender of instant keys; keeps the order of the keys.
    std::function<void(telnet::Bytes)> send;
};

// Before anything inside the tab sees it: in instant mode every key goes to the server when it
// is released, and its press goes to the window's shortcuts alone. The release of a key whose
// press a shortcut took sends nothing; `shortcut_keys` holds those keys meanwhile.
bool on_instant_key(const TabKeys& keys, std::vector<int>& shortcut_keys, Fl_Widget& tab_body, int event);

// After the tab body's own handling: the keyboard goes to the command input (instant mode: the
// body) when the tab is shown; PageUp opens the scroll-back reviewer and PageDown at its end
// closes it.
bool on_tab_body_event(const TabKeys& keys, Fl_Widget& tab_body, int event);

// Installs both on the tab body.
void install_tab_body_keys(HandledGroup& tab_body, TabKeys keys);

}  // namespace orvane
