#include "terminal/tab_controls.hpp"

#include "terminal/instant_keys.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"

#include <FL/Fl.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>  // last: it brings in X11 macros

#include <algorithm>
#include <string>
#include <vector>

namespace orvane {

namespace {

std::shared_ptr<log::Logger> controls_logger() { return log::get("orvane::terminal"); }

bool on_tab_shown(const TabKeys& keys, Fl_Widget& tab_body) {
    if (keys.instant->load()) {
        Fl::focus(&tab_body);
    } else if (keys.command_input->take_focus() == 0) {
        SPDLOG_LOGGER_ERROR(controls_logger(), "命令行获取焦点失败: {}", "输入框不接受键盘焦点");
    }
    return false;
}

bool on_reviewer_key(const TabKeys& keys) {
    if (Fl::event_key() == FL_Page_Down) return vistra::RichText(keys.display).auto_close_reviewer();
    if (Fl::event_key() == FL_Page_Up) {
        const auto opened = vistra::RichText(keys.display).open_reviewer();
        return opened && *opened;
    }
    return false;
}

// The text of the key being released. The toolkit's event text is that of the last key
// pressed, another key's when keys overlap (Shift held, B pressed before A is released).
std::string released_key_text() {
    if (!fl_xevent || fl_xevent->type != KeyRelease) return std::string(Fl::event_text(), Fl::event_length());
    XKeyEvent release = fl_xevent->xkey;
    char latin1[16];
    const int length = XLookupString(&release, latin1, sizeof latin1, nullptr, nullptr);
    if (length <= 0) return {};
    char utf8[2 * sizeof latin1];
    return std::string(utf8, fl_utf8froma(utf8, sizeof utf8, latin1, static_cast<unsigned>(length)));
}

// A key goes out on its release; its press is for the window's shortcuts only (the menu's, the
// 停止 button's), as in line mode. The keyboard handling of the widgets around the tab must not
// act on it: the main window would hand typed text to the sleeping command input and open the
// reviewer on PageUp. Escape is the server's: as a shortcut nobody takes, it would be the
// window's close request.
bool offer_to_shortcuts(Fl_Widget& tab_body) {
    Fl_Window* window = tab_body.top_window();
    if (!window || Fl::event_key() == FL_Escape) return false;
    // The tab's own window only: the toolkit would go on to every other window shown.
    const bool taken = window->handle(FL_SHORTCUT) != 0;
    // A button whose shortcut acted takes the keyboard: the next keys are the server's still.
    if (Fl::focus() && Fl::focus() != &tab_body && tab_body.contains(Fl::focus())) Fl::focus(&tab_body);
    return taken;
}

void remember_key(std::vector<int>& keys, int key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

bool forget_key(std::vector<int>& keys, int key) {
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found == keys.end()) return false;
    keys.erase(found);
    return true;
}

}  // namespace

bool on_instant_key(const TabKeys& keys, std::vector<int>& shortcut_keys, Fl_Widget& tab_body, int event) {
    if (!keys.instant->load()) return false;
    // The keyboard handed back to the window (a notice or another window closed) stays with the
    // body instead of going on to the search input.
    if (event == FL_FOCUS) return true;
    if (event != FL_KEYDOWN && event != FL_KEYUP) return false;
    const int key = Fl::event_key();
    if (event == FL_KEYDOWN) {
        if (offer_to_shortcuts(tab_body)) remember_key(shortcut_keys, key);
        return true;
    }
    // The press was a shortcut's (Ctrl+Alt+K stops the triggers): its key is not the server's.
    if (forget_key(shortcut_keys, key)) return true;
    const bool shift_held = Fl::event_state(FL_SHIFT) != 0;
    if (shift_held && (key == FL_Page_Up || key == FL_Page_Down)) {
        controls_logger()->debug("KeyUp按下shift");
        return true;
    }
    telnet::Bytes bytes = instant_key_bytes(key, shift_held, released_key_text());
    if (!bytes.empty()) keys.send(std::move(bytes));
    return true;
}

void on_stop_toggled(Fl_Button& stop_button, std::uint64_t tab_id) {
    const bool pressed = stop_button.value() != 0;
    stop_button.label(pressed ? "恢复" : "停止");
    // Nobody listening is no failure.
    dov::send_control_message(dov::control::ToggleTriggerService{.tab_id = tab_id, .on = !pressed});
    dov::send_control_message(dov::control::ToggleTimerService{.tab_id = tab_id, .on = !pressed});
}

void on_instant_toggled(Fl_Button& instant_check, std::atomic<bool>& instant, Fl_Input& command_input,
                        Fl_Widget& tab_body) {
    const bool on = instant_check.value() != 0;
    instant.store(on);
    if (on) {
        command_input.value("");
        command_input.deactivate();
        // Straight to the body: asking it would hand the focus on to the search input.
        Fl::focus(&tab_body);
    } else {
        command_input.activate();
        command_input.take_focus();
    }
}

void on_flag_toggled(Fl_Button& check, std::atomic<bool>& flag) { flag.store(check.value() != 0); }

bool on_tab_body_event(const TabKeys& keys, Fl_Widget& tab_body, int event) {
    if (event == FL_SHOW) return on_tab_shown(keys, tab_body);
    if (event == FL_KEYDOWN && !keys.instant->load()) return on_reviewer_key(keys);
    return false;
}

void install_tab_body_keys(HandledGroup& tab_body, TabKeys keys) {
    auto shortcut_keys = std::make_shared<std::vector<int>>();
    tab_body.set_event_filter([keys, shortcut_keys](Fl_Group& body, int event) {
        return on_instant_key(keys, *shortcut_keys, body, event);
    });
    tab_body.set_event_handler(
        [keys](Fl_Group& body, int event) { return on_tab_body_event(keys, body, event); });
}

}  // namespace orvane
