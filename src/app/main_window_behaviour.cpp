#include "app/main_window_behaviour.hpp"

#include "dov_azu_support/config.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/date_time.hpp"
#include "platform/debouncer.hpp"
#include "platform/log.hpp"
#include "widgets/tab_walkers.hpp"
#include "platform/runtime.hpp"
#include "platform/scheme.hpp"
#include "platform/ui_channel.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Preferences.H>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kVendor = "net.orvane";
constexpr const char* kApplication = "orvane";
constexpr const char* kGroup = "Options";

struct ScreenFacts {
    double width = 0;
    double height = 0;
    float scale = 1.0f;  // the toolkit draws unscaled
    float dpi_first = 0;
    float dpi_second = 0;
};

ScreenFacts screen_facts(const Fl_Window& window) {
    ScreenFacts facts;
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h, 0);
    facts.width = w;
    facts.height = h;
    const int screen = Fl::screen_num(window.x(), window.y(), window.w(), window.h());
    Fl::screen_dpi(facts.dpi_first, facts.dpi_second, screen);
    return facts;
}

// The preferences keep six significant digits: a DPI of 95.91608 comes back as 95.9161.
template <class T>
bool same_as_stored(Fl_Preferences& group, const char* key, T current) {
    if (!group.entryExists(key)) return true;
    T stored{};
    if (!group.get(key, stored, T{})) return false;
    const double difference = std::abs(static_cast<double>(stored) - static_cast<double>(current));
    return difference <= 1e-5 * std::max(1.0, std::abs(static_cast<double>(current)));
}

std::string local_clock_text() { return local_time_text(std::time(nullptr), "%H:%M:%S"); }

}  // namespace

const char* scheme_for(const std::optional<std::string>& name) {
    if (name == "Base") return "base";
    if (name == "Plastic") return "plastic";
    if (name == "Gleam") return "gleam";
    if (name == "Oxy") return "oxy";
    return "gtk+";
}

void apply_look_from_config() {
    const dov::Config config = dov::global_config().snapshot();
    if (config.font_config) {
        const int font = dov::font_by_name_or(config.font_config->app_font_name, 0);
        if (font != 0) Fl::set_font(FL_HELVETICA, static_cast<Fl_Font>(font));
    }
    set_scheme(scheme_for(config.scheme));
}

void restore_window_geometry(Fl_Window& window) {
    Fl_Preferences store(Fl_Preferences::USER, kVendor, kApplication);
    Fl_Preferences group(store, kGroup);
    const ScreenFacts facts = screen_facts(window);
    const bool same_screen = same_as_stored(group, "screen_width", facts.width) &&
                             same_as_stored(group, "screen_height", facts.height) &&
                             same_as_stored(group, "screen_scale", facts.scale) &&
                             same_as_stored(group, "screen_dpi_v", facts.dpi_first) &&
                             same_as_stored(group, "screen_dpi_h", facts.dpi_second);
    if (!same_screen) return;
    int width = 0, height = 0;
    if (!group.entryExists("window_width") || !group.entryExists("window_height")) return;
    if (!group.get("window_width", width, 0) || !group.get("window_height", height, 0)) return;
    if (width <= 0 || height <= 0) return;
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh, 0);
    window.resize(sx + (sw - width) / 2, sy + (sh - height) / 2, width, height);
    fit_in_work_area(window);
}

void save_window_geometry(Fl_Window& window) {
    Fl_Preferences store(Fl_Preferences::USER, kVendor, kApplication);
    Fl_Preferences group(store, kGroup);
    const ScreenFacts facts = screen_facts(window);
    group.set("screen_width", facts.width);
    group.set("screen_height", facts.height);
    group.set("screen_scale", facts.scale);
    group.set("screen_dpi_v", facts.dpi_first);
    group.set("screen_dpi_h", facts.dpi_second);
    group.set("window_width", window.w());
    group.set("window_height", window.h());
    store.flush();
}

struct GeometrySaver::Impl {
    Fl_Window& window;
    int last_w;
    int last_h;
    Debouncer<> debouncer;

    explicit Impl(Fl_Window& w)
        : window(w),
          last_w(w.w()),
          last_h(w.h()),
          debouncer(runtime().executor(), std::chrono::seconds(1), DebounceMode::interval,
                    [this] { post_to_ui([this] { save_window_geometry(window); }); }) {}
};

GeometrySaver::GeometrySaver(Fl_Window& window) : impl_(std::make_unique<Impl>(window)) {}
GeometrySaver::~GeometrySaver() = default;

void GeometrySaver::observe() {
    const int w = impl_->window.w();
    const int h = impl_->window.h();
    if (w == impl_->last_w && h == impl_->last_h) return;
    impl_->last_w = w;
    impl_->last_h = h;
    if (w > 0) impl_->debouncer.call();
}

void apply_clock_font(const MainWindowUi& ui) {
    const dov::FontConfig fonts = dov::global_font_config();
    ui.clock_box->labelfont(static_cast<Fl_Font>(dov::font_by_name_or(fonts.clock_font_name, FL_TIMES_BOLD)));
    ui.clock_box->labelsize(fonts.clock_font_size.value_or(22));
    ui.clock_box->labelcolor(static_cast<Fl_Color>(dov::color_from_hex_or(fonts.clock_font_color, FL_SELECTION_COLOR)));
}

std::jthread clock_thread() { return clock_thread(local_clock_text); }

std::jthread clock_thread(std::function<std::string()> clock_text) {
    return std::jthread([clock_text = std::move(clock_text)](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any tick;
        std::optional<std::string> shown;  // none yet: the first look posts at once
        while (!stop.stop_requested()) {
            std::string now = clock_text();
            if (now != shown && dov::ui_channel_exists()) {
                dov::send_ui_message(dov::ui::UpdateClock{now});
                shown = std::move(now);
            }
            // The text changes at whole seconds: sleep until just after the next one.
            const auto now_time = std::chrono::system_clock::now();
            const auto next_second =
                std::chrono::floor<std::chrono::seconds>(now_time) + std::chrono::seconds(1) + std::chrono::milliseconds(5);
            std::unique_lock lock(mutex);
            tick.wait_until(lock, stop, next_second, [] { return false; });
        }
    });
}

bool review_active_tab(const ActiveDisplay& active_display, bool open) {
    std::optional<vistra::RichText> display = active_display ? active_display() : std::nullopt;
    if (!display) return false;
    if (!open) return display->auto_close_reviewer();
    auto opened = display->open_reviewer();
    if (!opened) {
        log::get("orvane")->error("打开当前面板的回顾区时出错：{}", opened.error().message);
        return false;
    }
    return *opened;
}

namespace {

constexpr int reviewer_closed_event = 102;

// Ctrl and Alt make a key a shortcut; Shift only picks the character (@, capitals).
bool shortcut_key() { return Fl::event_state(FL_CTRL | FL_ALT) != 0; }

std::string trimmed_event_text() {
    std::string text(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Typed text that no widget took goes to the end of the active tab's command input.
void forward_typed_text(Fl_Tabs& tab_strip) {
    const std::string text = trimmed_event_text();
    if (text.empty()) return;
    auto input = active_command_input(tab_strip);
    if (!input) return;
    auto* field = dynamic_cast<Fl_Input*>(*input);
    if (!field) return;
    if (!field->take_focus()) {
        log::get("orvane")->error("当前窗口命令行获取焦点失败！{}", "输入框不接受焦点");
        return;
    }
    const std::string value = std::string(field->value()) + text;
    field->value(value.c_str());
    field->position(static_cast<int>(value.size()));
}

void focus_active_input(void* tab_strip) {
    if (auto input = active_command_input(*static_cast<Fl_Tabs*>(tab_strip))) (*input)->take_focus();
}

}  // namespace

bool on_main_window_event(const MainWindowUi& ui, const ActiveDisplay& active_display, int event) {
    if (event == reviewer_closed_event) {
        Fl::add_timeout(0.0, focus_active_input, ui.tab_strip);
        return false;
    }
    if (event != FL_KEYDOWN) return false;
    switch (Fl::event_key()) {
        case FL_Page_Up: return review_active_tab(active_display, true);
        case FL_Page_Down: return review_active_tab(active_display, false);
        case FL_Up:
        case FL_Down: return false;
        default:
            if (!shortcut_key()) forward_typed_text(*ui.tab_strip);
            return false;
    }
}

void install_main_window_events(const MainWindowUi& ui, ActiveDisplay active_display) {
    ui.main_window->set_event_handler([ui, active_display = std::move(active_display)](Fl_Double_Window&, int event) {
        return on_main_window_event(ui, active_display, event);
    });
}

void hide_all_windows() {
    std::vector<Fl_Window*> shown;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) shown.push_back(w);
    for (Fl_Window* w : shown) w->hide();
}

namespace {

void on_main_window_close(Fl_Widget*, void* hide) {
    if (Fl::event() != FL_CLOSE) return;
    const double delay = (*static_cast<HideSecondaryWindows*>(hide))();
    Fl::add_timeout(delay, [](void*) { hide_all_windows(); });
}

}  // namespace

void install_main_window_close(Fl_Window& window, HideSecondaryWindows hide_secondary) {
    window.callback(on_main_window_close,
                    new HideSecondaryWindows(std::move(hide_secondary)));  // lives as long as the window
}

}  // namespace orvane
