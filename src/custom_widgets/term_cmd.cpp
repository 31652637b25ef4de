#include "custom_widgets/term_cmd.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Menu_.H>

#include <cstring>

namespace orvane {

namespace {

constexpr Fl_Color hint_grey = 0xC0C0C000;

bool shows_hint(const Fl_Input& input) {
    return input.label() && std::strcmp(input.value(), input.label()) == 0;
}

void show_recalled(TermCmdState& cmd) { cmd.input->value(cmd.recall[cmd.recall_index].c_str()); }

// Up: the line before the one the field shows. A field that no longer shows its recalled line
// (cleared, edited) gets that line back first, so after an Enter the first Up past a BackSpace
// shows the line just sent.
void recall_older(TermCmdState& cmd) {
    const bool shows_recalled_line =
        cmd.recall_index < cmd.recall.size() && cmd.recall[cmd.recall_index] == cmd.input->value();
    if (shows_recalled_line || cmd.recall_index == cmd.recall.size()) {
        if (cmd.recall_index == 0) return;
        --cmd.recall_index;
    }
    show_recalled(cmd);
}

void reactivate(void* input) { static_cast<Fl_Widget*>(input)->activate(); }

bool keeps_line(const TermCmdState& cmd) { return !cmd.keep_line || cmd.keep_line(); }

// What the press decided: the server may stop echoing between the press and the release.
void remember(TermCmdState& cmd) {
    const bool keep = cmd.keep_entered.value_or(keeps_line(cmd));
    cmd.keep_entered.reset();
    if (!keep) {
        cmd.input->value("");
        // The field no longer shows the newest line: the first Up shows it.
        cmd.recall_index = cmd.recall.size();
        return;
    }
    if (cmd.recall.size() >= term_cmd_recall_limit) cmd.recall.erase(cmd.recall.begin());
    cmd.recall.emplace_back(cmd.input->value());
    cmd.recall_index = cmd.recall.size() - 1;
}

void enter_callback(Fl_Widget*, void* data) {
    auto& cmd = *static_cast<TermCmdState*>(data);
    cmd.keep_entered = keeps_line(cmd);
    if (!cmd.on_enter) return;
    auto action = cmd.on_enter;  // the action may replace itself
    action(cmd.input->value());
}

bool is_enter(int key) { return (key & ~0x80) == FL_Enter; }

}  // namespace

TermCmd new_term_cmd(HandledInput& input) {
    auto cmd = std::make_shared<TermCmdState>();
    cmd->input = &input;
    input.when(FL_WHEN_ENTER_KEY_ALWAYS);
    input.callback(enter_callback, cmd.get());
    input.set_event_handler([cmd](Fl_Input&, int event) { return on_term_cmd_event(*cmd, event); });
    return cmd;
}

void set_ui_sender(TermCmdState& cmd, UiSender sender) { cmd.ui_sender = sender; }

void pass_menu_shortcuts(HandledInput& input, Fl_Menu_& menu) {
    input.set_event_filter([&menu](Fl_Input&, int event) {
        if (event != FL_KEYDOWN || !menu.menu()) return false;
        const Fl_Menu_Item* item = menu.menu()->test_shortcut();
        if (!item) return false;
        menu.picked(item);
        return true;
    });
}

bool on_term_cmd_event(TermCmdState& cmd, int event) {
    Fl_Input& input = *cmd.input;
    const int key = Fl::event_key();
    switch (event) {
    case FL_FOCUS:
        if (shows_hint(input)) input.value("");
        input.textcolor(FL_BLACK);
        return false;
    case FL_UNFOCUS:
        if (input.size() == 0) {
            input.textcolor(hint_grey);
            input.value(input.label());
        }
        return false;
    case FL_KEYDOWN:
        if (key == FL_Up) {
            recall_older(cmd);
            return true;
        }
        if (key == FL_Down) {
            if (!cmd.recall.empty() && cmd.recall_index + 1 < cmd.recall.size()) {
                ++cmd.recall_index;
                show_recalled(cmd);
            }
            return true;
        }
        if ((key == FL_Page_Up || key == FL_Page_Down) && cmd.ui_sender) {
            cmd.ui_sender(dov::ui::OpenReviewer{key == FL_Page_Up});
            // The field would take the page keys itself; the reviewer gets them meanwhile.
            input.deactivate();
            Fl::add_timeout(0.01, reactivate, &input);
        }
        return false;
    case FL_KEYUP:
        if (is_enter(key)) {
            remember(cmd);
            return true;
        }
        if (key == FL_Escape) {
            input.value("");
            return true;
        }
        return false;
    default: return false;
    }
}

}  // namespace orvane
