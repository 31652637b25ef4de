#include "app/main_window_behaviour.hpp"

#include "dov_azu_support/config.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/debouncer.hpp"
#include "platform/runtime.hpp"
#include "platform/scheme.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Preferences.H>

#include <chrono>
#include <ctime>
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

template <class T>
bool same_as_stored(Fl_Preferences& group, const char* key, T current) {
    if (!group.entryExists(key)) return true;
    T stored{};
    if (!group.get(key, stored, T{})) return false;
    return stored == current;
}

std::string local_clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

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

void start_clock_thread() {
    std::thread([] {
        std::string last = local_clock_text();
        for (;;) {
            std::string now = local_clock_text();
            if (now != last && dov::ui_channel_exists()) dov::send_ui_message(dov::ui::UpdateClock{now});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            last = std::move(now);
        }
    }).detach();
}

void hide_all_windows() {
    std::vector<Fl_Window*> shown;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) shown.push_back(w);
    for (Fl_Window* w : shown) w->hide();
}

void install_main_window_close(Fl_Window& window) {
    window.callback([](Fl_Widget*, void*) {
        if (Fl::event() != FL_CLOSE) return;
        // No editor, chat or watch windows exist to be closed one by one yet.
        Fl::add_timeout(0.0, [](void*) { hide_all_windows(); });
    });
}

}  // namespace orvane
