#include <cstdio>
#include <system_error>
#include <thread>

#include "orvane_restore/restore.hpp"
#include "platform/fonts.hpp"
#include "platform/label_text.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

namespace orvane {
namespace {

constexpr int window_width = 600;
constexpr int window_height = 200;
constexpr Fl_Color working_colour = 247;
constexpr Fl_Color done_colour = 127;
constexpr Fl_Color failed_colour = 172;

const char* const working_text = "正在恢复数据，\n请稍候。。。";
const char* const done_text = "恢复数据已完成，\n请重启应用！";
// The cause follows on the lines below: a full disk or a locked file is no fault of the backup.
const char* const failed_text = "恢复数据失败，";
constexpr int cause_size = 22;

// Until the worker is done, closing (close button or Escape) is refused: ending the program in
// the middle of an entry would leave the data folder half restored.
void close_when_done(Fl_Widget* widget, void* data) {
    if (static_cast<RestoreWindow*>(data)->outcome_shown) widget->hide();
}

}  // namespace

void build_restore_window(RestoreWindow& ui) {
    ui.window = new Fl_Double_Window((Fl::w() - window_width) / 2, (Fl::h() - window_height) / 2, window_width,
                                     window_height, "Orvane恢复数据");
    ui.window->color(working_colour);
    ui.label = new Fl_Box(0, 0, window_width, window_height, working_text);
    ui.label->labelfont(1);
    ui.label->labelsize(48);
    ui.label->align(FL_ALIGN_CENTER);
    ui.cause = new Fl_Box(20, 95, window_width - 40, window_height - 105);
    ui.cause->labelsize(cause_size);
    ui.cause->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    ui.cause->hide();
    ui.window->end();
    ui.window->callback(close_when_done, &ui);
    ui.window->show();
}

void show_restore_outcome(RestoreWindow& ui, const RestoreOutcome& outcome) {
    if (outcome) {
        ui.label->label(done_text);
    } else {
        ui.label->label(failed_text);
        ui.label->resize(0, 20, window_width, 70);
        ui.cause->copy_label(escape_label(outcome.error().message).c_str());
        ui.cause->show();
    }
    ui.window->color(outcome ? done_colour : failed_colour);
    ui.window->redraw();
    ui.outcome_shown = true;
}

int run_restore_window(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        std::fputs("缺少备份文件参数\n", stderr);
        return 101;
    }
    if (arguments.size() < 2) {
        std::fputs("缺少缓存目录参数\n", stderr);
        return 101;
    }
    Fl::lock();
    setup_fonts();
    RestoreWindow ui;
    build_restore_window(ui);
    try {
        std::thread(restore_worker, std::filesystem::path(arguments[0]), std::filesystem::path(arguments[1])).detach();
    } catch (const std::system_error&) {
        return 1;
    }
    run_ui_loop(restore_channel(), [&](RestoreOutcome outcome) { show_restore_outcome(ui, outcome); });
    delete ui.window;
    return 0;
}

}  // namespace orvane
