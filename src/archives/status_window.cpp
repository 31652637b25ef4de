#include "archives/status_window.hpp"

#include "app/main_window_slot.hpp"
#include "platform/rounded.hpp"
#include "platform/label_text.hpp"
#include "platform/work_area.hpp"
#include "widgets/notice.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <mutex>

namespace orvane {

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 200;
constexpr Fl_Color kStartColour = 247;

std::mutex status_mutex;
std::optional<MigrateStatusWindow> status_record;

// Rounded by drawing: a window shape does not cut a window inside another one.
class RoundedPanel : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;

    void draw() override {
        fl_color(parent() ? parent()->color() : FL_BACKGROUND_COLOR);
        fl_rectf(0, 0, w(), h());
        fl_color(color());
        draw_rounded_rectf(0, 0, w(), h(), 20);
        draw_children();
    }
};

MigrateStatusWindow build_panel(Fl_Window& parent) {
    auto* window = new RoundedPanel((parent.w() - kWidth) / 2, (parent.h() - kHeight) / 2, kWidth, kHeight);
    window->color(kStartColour);
    auto* label = new Fl_Box(0, 0, kWidth, kHeight);
    label->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
    label->labelfont(FL_BOLD);
    label->labelsize(48);
    window->end();
    return {window, label};
}

MigrateStatusWindow& status_window_locked() {
    if (!status_record) status_record = build_migrate_status_window();
    return *status_record;
}

}  // namespace

MigrateStatusWindow build_migrate_status_window() {
    auto main = main_window_slot();
    if (!main || !main->main_window) return {};
    MigrateStatusWindow status;
    {
        BuildInto into(*main->main_window);
        status = build_panel(*main->main_window);
    }
    show_in_work_area(*status.window);
    return status;
}

const MigrateStatusWindow& migrate_status_window() {
    std::lock_guard lock(status_mutex);
    return status_window_locked();
}

void show_migrate_status(const std::string& text, std::optional<Fl_Color> colour) {
    std::lock_guard lock(status_mutex);
    const MigrateStatusWindow& status = status_window_locked();
    if (!status.window) return;
    if (colour) status.window->color(*colour);
    status.label->copy_label(escape_label(text).c_str());
    show_in_work_area(*status.window);
    status.window->redraw();
}

void hide_migrate_status() {
    std::lock_guard lock(status_mutex);
    const MigrateStatusWindow& status = status_window_locked();
    if (status.window) status.window->hide();
}

}  // namespace orvane
