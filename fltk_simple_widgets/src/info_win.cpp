#include "fltk_simple_widgets/info_win.hpp"

#include "platform/label_text.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>

#include <mutex>
#include <string>

namespace fsw {
namespace {

constexpr int kMaxWidth = 800;
constexpr int kMaxHeight = 600;

struct InfoShared {
    std::mutex mutex;
    std::unique_ptr<InfoWin> ui;
    std::shared_ptr<Fl_Image> image;  // what the text box shows, kept alive with it
};

// Kept for the whole run: never destroyed, so no window goes away behind the toolkit's back.
InfoShared& info_shared() {
    static InfoShared* instance = new InfoShared;
    return *instance;
}

InfoWin make_info_win() {
    Fl_Group* open = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* window = new InfoWindow(0, 0, 500, 100);
    window->set_modal();
    auto* scroll = new Fl_Scroll(0, 0, 500, 100);
    auto* box = new Fl_Box(0, 0, 500, 100);
    box->box(FL_FLAT_BOX);
    box->color(215);
    box->labeltype(FL_NORMAL_LABEL);
    scroll->end();
    window->resizable(scroll);
    window->end();
    Fl_Group::current(open);
    return {window, scroll, box};
}

}  // namespace

void show_info(std::optional<int> x_offset, std::optional<int> y_offset, std::optional<int> width,
               std::optional<int> height, std::string_view title, std::string_view text,
               std::shared_ptr<Fl_Image> image, std::optional<Fl_Font> label_font,
               std::optional<Fl_Align> align) {
    const int pointer_x = Fl::event_x_root();
    const int pointer_y = Fl::event_y_root();
    InfoShared& state = info_shared();
    std::lock_guard lock(state.mutex);
    if (!state.ui) state.ui = std::make_unique<InfoWin>(make_info_win());
    InfoWin& ui = *state.ui;

    const int w = width.value_or(ui.window->w());
    const int h = height.value_or(ui.window->h());
    ui.scroll->scroll_to(0, 0);
    ui.text_box->resize(0, 0, w, h);
    const int x = pointer_x + x_offset.value_or(0);
    const int y = pointer_y + y_offset.value_or(0);
    if (w > kMaxWidth || h > kMaxHeight) ui.window->resize(x, y, kMaxWidth, kMaxHeight);
    else ui.window->resize(x, y, w, h);

    ui.window->copy_label(std::string(title).c_str());
    ui.text_box->align(align.value_or(0) | FL_ALIGN_INSIDE | FL_ALIGN_CLIP | FL_ALIGN_WRAP |
                       FL_ALIGN_IMAGE_NEXT_TO_TEXT);
    if (label_font) ui.text_box->labelfont(*label_font);
    ui.text_box->copy_label(orvane::escape_label(text).c_str());
    ui.text_box->image(image.get());
    state.image = std::move(image);
    ui.window->redraw();
    orvane::show_in_work_area(*ui.window);
}

const InfoWin* shared_info_win() { return info_shared().ui.get(); }

}  // namespace fsw
