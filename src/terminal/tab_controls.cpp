#include "terminal/tab_controls.hpp"

#include "terminal/instant_keys.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/log.hpp"

#include <FL/Fl.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>  // last: it brings in X11 macros

#include <string>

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

}  // namespace

bool on_instant_key(const TabKeys& keys, int event) {
    if (!keys.instant->load() || (event != FL_KEYDOWN && event != FL_KEYUP)) return false;
    // The key goes out on its release. Its press is kept from the toolkit, whose shortcuts
    // would act on it: an Escape nobody took closes the window.
    if (event == FL_KEYDOWN) return true;
    const int key = Fl::event_key();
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
    tab_body.set_event_filter([keys](Fl_Group&, int event) { return on_instant_key(keys, event); });
    tab_body.set_event_handler(
        [keys](Fl_Group& body, int event) { return on_tab_body_event(keys, body, event); });
}

}  // namespace orvane
