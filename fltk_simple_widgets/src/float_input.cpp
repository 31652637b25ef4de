#include "fltk_simple_widgets/float_input.hpp"

#include "platform/ui_channel.hpp"

#include "platform/log.hpp"
#include "platform/svg_image.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>

#include <mutex>

namespace fsw {
namespace {

std::string check_icon(std::string_view fill) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 1024 1024\">"
           "<path fill=\"" + std::string(fill) + "\" d=\"M384 690 L166 472 a40 40 0 0 0 -57 57 "
           "L356 776 a40 40 0 0 0 57 0 L915 274 a40 40 0 0 0 -57 -57 Z\"/></svg>";
}

std::string cross_icon(std::string_view fill) {
    const std::string f(fill);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 1024 1024\">"
           "<rect fill=\"" + f + "\" x=\"472\" y=\"112\" width=\"80\" height=\"800\" rx=\"40\" "
           "transform=\"rotate(45 512 512)\"/>"
           "<rect fill=\"" + f + "\" x=\"472\" y=\"112\" width=\"80\" height=\"800\" rx=\"40\" "
           "transform=\"rotate(-45 512 512)\"/></svg>";
}

struct CommitData {
    std::shared_ptr<bool> committed;
    Fl_Window* window;
};

struct Shared {
    std::mutex mutex;
    std::unique_ptr<FloatInput> ui;
    std::unique_ptr<CommitData> request;  // the commit button's data for the current request
};

// The commit button's callback for the current request: marks it committed, then hides the
// window, whose hide event hands the text over.
void float_input_commit(Fl_Widget*, void* data) {
    auto* commit = static_cast<CommitData*>(data);
    *commit->committed = true;
    commit->window->hide();
}

// The discard button's callback: hides the window with the request left uncommitted.
void float_input_discard(Fl_Widget* button, void*) { button->window()->hide(); }

// The dialog's field. The toolkit drops the keyboard focus to nowhere when the X focus leaves
// its windows, as it does when a popup menu lets the keyboard go and no window manager hands it
// to the dialog just shown: while the dialog is up and modal, the field takes it back, so the
// keys the dialog gets still reach it.
class FloatField : public Fl_Input {
public:
    using Fl_Input::Fl_Input;

    int handle(int event) override {
        const int used = Fl_Input::handle(event);
        if (event == FL_UNFOCUS) take_back_dropped_focus();
        return used;
    }

private:
    void take_back_dropped_focus() {
        orvane::post_to_ui([field = std::make_shared<Fl_Widget_Tracker>(this)] {
            Fl_Widget* widget = field->widget();
            if (!widget || Fl::focus() || !widget->visible_r() || Fl::modal() != widget->window()) return;
            widget->take_focus();
        });
    }
};

// Kept for the whole run: never destroyed, so no window goes away behind the toolkit's back.
Shared& shared() {
    static Shared* instance = new Shared;
    return *instance;
}

FloatInput make_float_input() {
    Fl_Group* open = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto* window = new FloatInputWindow(0, 0, 310, 30, "输入或编辑：");
    window->set_modal();
    auto* input = new FloatField(0, 0, 250, 30);
    input->labeltype(FL_NO_LABEL);
    auto* commit = new IconButton(250, 0, 30, 30);
    commit->tooltip("提交当前改动\n        Enter");
    commit->shortcut(FL_Enter);
    auto* discard = new IconButton(280, 0, 30, 30);
    discard->tooltip("放弃当前改动\n        Esc");
    discard->callback(float_input_discard);
    window->end();
    Fl_Group::current(open);
    return {window, input, commit, discard};
}

// While a modal window is up the keys belong to it; focus moved outside would take the
// player's typing away from the window that waits for it.
bool outside_modal(const Fl_Widget& widget) {
    const Fl_Window* modal = Fl::modal();
    return modal && !modal->contains(&widget);
}

void focus_later(std::shared_ptr<Fl_Widget_Tracker> target, const char* failure) {
    orvane::post_to_ui([target = std::move(target), failure] {
        Fl_Widget* widget = target->widget();
        // A window closed meanwhile stays closed: the toolkit would show it again to focus it.
        if (widget && !widget->visible_r()) return;
        // A modal window shown since the request keeps the keys.
        if (widget && outside_modal(*widget)) return;
        if (!widget || !widget->take_focus()) {
            orvane::log::get("fltk_simple_widgets::float_input")
                ->error("{}{}", failure, widget ? "the widget does not take the focus" : "the widget is gone");
        }
    });
}

}  // namespace

int FloatInputWindow::handle(int event) {
    int handled = Fl_Overlay_Window::handle(event);
    if (handler_ && handler_(event)) handled = 1;
    return handled;
}

struct IconButton::Icons {
    std::unique_ptr<orvane::SvgImage> resting;
    std::unique_ptr<orvane::SvgImage> hovered;
};

IconButton::IconButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h), icons_(new Icons) {}

IconButton::~IconButton() { image(nullptr); }

void IconButton::set_icons(std::string_view resting, std::string_view hovered) {
    auto load = [this](std::string_view svg, std::unique_ptr<orvane::SvgImage>& slot) {
        auto loaded = orvane::SvgImage::from_text(svg);
        if (!loaded) return;
        slot = std::move(*loaded);
        slot->resize(w(), h());
    };
    load(resting, icons_->resting);
    load(hovered, icons_->hovered);
    show_icon(false);
}

void IconButton::show_icon(bool hovered) {
    orvane::SvgImage* icon = hovered ? icons_->hovered.get() : icons_->resting.get();
    if (!icon) return;
    if (icon->w() != w() || icon->h() != h()) icon->resize(w(), h());
    image(icon);
    redraw();
}

int IconButton::handle(int event) {
    const int handled = Fl_Button::handle(event);
    if (event == FL_ENTER) show_icon(true);
    if (event == FL_LEAVE) show_icon(false);
    return handled;
}

void show_float_input(std::optional<int> x_offset, std::optional<int> y_offset,
                      std::optional<int> width, std::optional<int> height, std::string_view title,
                      std::optional<std::string> initial_text,
                      std::function<void(std::string)> on_commit, Fl_Widget* return_focus) {
    const int pointer_x = Fl::event_x_root();
    const int pointer_y = Fl::event_y_root();
    Shared& state = shared();
    std::lock_guard lock(state.mutex);
    if (!state.ui) state.ui = std::make_unique<FloatInput>(make_float_input());
    FloatInput& ui = *state.ui;

    ui.window->resize(pointer_x + x_offset.value_or(0), pointer_y + y_offset.value_or(0),
                      width.value_or(ui.window->w()), height.value_or(ui.window->h()));
    ui.window->copy_label(std::string(title).c_str());
    ui.input->value(initial_text ? initial_text->c_str() : "");
    ui.commit_button->set_icons(check_icon("gray"), check_icon("green"));
    ui.discard_button->set_icons(cross_icon("gray"), cross_icon("red"));

    auto committed = std::make_shared<bool>(false);
    state.request = std::make_unique<CommitData>(CommitData{committed, ui.window});
    ui.commit_button->callback(float_input_commit, state.request.get());

    auto focus_back = return_focus ? std::make_shared<Fl_Widget_Tracker>(return_focus) : nullptr;
    ui.window->set_handler([&ui, committed, on_commit = std::move(on_commit),
                            focus_back](int event) {
        if (event == FL_HIDE) {
            if (*committed) on_commit(ui.input->value());
            if (focus_back) focus_later(focus_back, "获取焦点失败：");
            return false;
        }
        const bool enter = (event == FL_KEYDOWN || event == FL_SHORTCUT) &&
                           (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter);
        if (!enter || !ui.window->shown()) return false;
        ui.commit_button->do_callback();
        return true;
    });

    orvane::show_in_work_area(*ui.window);
    focus_later(std::make_shared<Fl_Widget_Tracker>(ui.input), "使浮动输入框获取焦点失败：");
}

const FloatInput* shared_float_input() { return shared().ui.get(); }

}  // namespace fsw
