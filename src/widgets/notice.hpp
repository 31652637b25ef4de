#pragma once
// Notices: small borderless modal windows shown over another widget for a moment, and the
// window they are made of, which the confirmation dialogs reuse.
#include "fltk_simple_widgets/notice_kind.hpp"

#include <FL/Fl_Button.H>
#include <FL/Fl_Overlay_Window.H>

#include <functional>
#include <string>
#include <utility>

namespace orvane {

using fsw::NoticeKind;

// A borderless modal window that follows the pointer when dragged by any point of it.
class NoticeWindowWidget : public Fl_Overlay_Window {
public:
    NoticeWindowWidget(int x, int y, int w, int h);

    // Runs after the window's own handling; true when it took the event.
    void set_extra_handler(std::function<bool(int event)> handler) { extra_ = std::move(handler); }
    int handle(int event) override;

    // A dialog's answer: the first call hands `choice` to the action and destroys the window;
    // later calls, also those made while the action runs, do nothing.
    void set_answer_action(std::function<void(bool choice)> action) { answer_ = std::move(action); }
    void answer(bool choice);

protected:
    void draw_overlay() override {}

private:
    friend class DragThroughButton;
    bool drag(int event);

    friend void destroy_notice_window(NoticeWindowWidget* window);

    int grab_x_ = 0;
    int grab_y_ = 0;
    bool destroyed_ = false;
    bool answered_ = false;
    std::function<bool(int)> extra_;
    std::function<void(bool)> answer_;
};

// A button of a notice window that still lets the window be dragged by it. A press that ended
// in a drag does not count as a click.
class DragThroughButton : public Fl_Button {
public:
    using Fl_Button::Fl_Button;
    int handle(int event) override;

private:
    int press_x_ = 0;
    int press_y_ = 0;
};

struct NoticeWindow {
    NoticeWindowWidget* window;
    bool auto_close;
    bool large;
    double seconds;
};

// While it lives, new widgets go into `group`; then the group that was open before is open
// again (a window's end() or show() would leave none open).
class BuildInto {
public:
    explicit BuildInto(Fl_Group& group) : saved_(Fl_Group::current()) { Fl_Group::current(&group); }
    ~BuildInto() { Fl_Group::current(saved_); }
    BuildInto(const BuildInto&) = delete;
    BuildInto& operator=(const BuildInto&) = delete;

private:
    Fl_Group* saved_;
};

// Builds, shapes and shows an empty notice window with its top-left corner at x, y. The window
// is always top-level, whatever group is open for building.
NoticeWindow new_notice_window(int x, int y, NoticeKind kind);

// Shows a copy of `text` over `anchor` in a new notice window; "@" in the text shows as itself.
// UI thread only.
void show_notice(std::string text, NoticeKind kind, Fl_Widget* anchor);

// The top-left corner, on the screen, of a notice or dialog shown over `anchor`.
std::pair<int, int> notice_position(Fl_Widget& anchor);

// Destroys a notice or dialog window once, however often asked (deferred: no event reaches it
// afterwards).
void destroy_notice_window(NoticeWindowWidget* window);

// Schedules the close timers of notices: `action` runs once on the UI thread after `seconds`.
// Empty restores the toolkit's timeouts; tests put a fake clock here.
using NoticeTimer = std::function<void(double seconds, std::function<void()> action)>;
void set_notice_timer(NoticeTimer timer);

}  // namespace orvane
