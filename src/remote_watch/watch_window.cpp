#include "remote_watch/watch_window.hpp"

#include "remote_watch/watch_code.hpp"
#include "remote_watch/watch_settings.hpp"
#include "remote_watch/watch_window_qr.hpp"

#include "dov_azu_support/remote_types.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/flex.hpp"
#include "platform/label_text.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/svg_image.hpp"
#include "platform/ui_channel.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace orvane {
namespace {

auto& window_log() { return *log::get("orvane::remote"); }

constexpr int qr_min_side = 390;
constexpr unsigned automatic_retries = 3;

constexpr std::string_view disconnected_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 1024 1024">)"
    R"(<circle cx="512" cy="512" r="448" fill="none" stroke="#F56C6C" stroke-width="64"/>)"
    R"(<path d="M352 672 L672 352 M352 352 L672 672" stroke="#F56C6C" stroke-width="72" stroke-linecap="round"/>)"
    R"(</svg>)";

constexpr std::string_view expired_icon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 1024 1024">)"
    R"(<circle cx="512" cy="512" r="448" fill="none" stroke="#999999" stroke-width="64"/>)"
    R"(<path d="M512 256 V512 L672 640" fill="none" stroke="#999999" stroke-width="72" stroke-linecap="round"/>)"
    R"(</svg>)";

// The pictures the image box shows; the window lives as long as the program. UI thread only.
struct ShownPicture {
    std::unique_ptr<Fl_Image> source;  // at its own size
    std::unique_ptr<Fl_Image> fitted;  // what the box draws
};
ShownPicture& shown_picture() {
    static ShownPicture picture;
    return picture;
}

std::optional<ConnectionCodeState>& connection_code_slot() {
    static std::optional<ConnectionCodeState> slot;
    return slot;
}

void set_status(const ConnectionCodeUi& ui, const std::string& text) { ui.status_box->copy_label(escape_label(text).c_str()); }

void fit_picture(const ConnectionCodeUi& ui, int w, int h) {
    auto& picture = shown_picture();
    if (!picture.source) return;
    picture.fitted.reset(picture.source->copy(w, h));
    ui.image_box->image(picture.fitted.get());
    ui.window->redraw();
}

void show_picture(const ConnectionCodeUi& ui, std::unique_ptr<Fl_Image> source) {
    ui.image_box->label(nullptr);
    shown_picture().source = std::move(source);
    fit_picture(ui, ui.image_box->w(), ui.image_box->h());
}

// A picture that does not parse changes nothing.
bool show_icon(const ConnectionCodeUi& ui, std::string_view svg) {
    auto icon = SvgImage::from_text(svg);
    if (!icon) return false;
    show_picture(ui, std::move(*icon));
    return true;
}

void show_watch_disconnected(const ConnectionCodeUi& ui) {
    if (show_icon(ui, disconnected_icon)) set_status(ui, "连接已断开");
}

void show_code_expired(const ConnectionCodeUi& ui) {
    if (show_icon(ui, expired_icon)) set_status(ui, "连接码已失效");
}

constexpr const char* unconfigured_status = "未配置观察服务器，见 remote_watch.yml";
constexpr const char* unconfigured_help =
    "没有配置观察服务器，无法注册连接码。\n\n"
    "请在配置文件夹的 remote_watch.yml 中\n"
    "填写 server 和 server_key（66 位十六进制数字），\n"
    "然后重新启动程序。";

// No attempt can succeed without the server's key: the window says what is missing in place of
// the picture.
void show_watch_unconfigured(const ConnectionCodeUi& ui) {
    shown_picture() = {};
    ui.image_box->image(nullptr);
    ui.image_box->copy_label(escape_label(unconfigured_help).c_str());
    set_status(ui, unconfigured_status);
    ui.refresh_button->activate();
    ui.window->redraw();
}

void show_reconnect_status(const ConnectionCodeUi& ui, unsigned attempt_index) {
    set_status(ui, attempt_index == 0 ? std::string("正在注册连接码，请稍候...")
                                      : "连接失败，尝试第 " + std::to_string(attempt_index) + " 次重连");
    ui.refresh_button->deactivate();
}

// `action` runs once, `seconds` after the last call.
void restart_timeout(Fl_Timeout_Handler action, double seconds) {
    Fl::remove_timeout(action);
    Fl::add_timeout(seconds, action);
}

// Shows the code as expired once its lifetime is over; the session refuses it from then on.
void check_code_expiry(void*) {
    if (auto& state = connection_code_slot(); state && connection_token_expired()) show_code_expired(state->ui);
}

// A new code starts its lifetime: the expiry check comes once that is over.
void expiry_trigger() { restart_timeout(check_code_expiry, static_cast<double>(connection_code_lifetime.count())); }

// Without a random source there is no code: an empty one counts as expired.
void renew_connection_token() {
    auto code = make_connection_code();
    if (!code) window_log().error("无法生成连接码：{}", code.error().message);
    set_connection_token(code ? std::move(*code) : std::string());
    window_log().debug("连接码已更新");
    expiry_trigger();
}

// The picture follows the box's size a moment after the last resize.
void rescale_qr_debounced(void*) {
    if (auto& state = connection_code_slot()) {
        const ConnectionCodeUi& ui = state->ui;
        const int side = std::min(ui.image_box->w(), ui.image_box->h());
        fit_picture(ui, side, side);
    }
}

// The image box's resize (FLTK 1.3 sends widgets no resize event).
void on_connection_code_frame_event() { restart_timeout(rescale_qr_debounced, 0.1); }

class ImageBox : public Fl_Box {
public:
    using Fl_Box::Fl_Box;
    void resize(int x, int y, int w, int h) override {
        Fl_Box::resize(x, y, w, h);
        on_connection_code_frame_event();
    }
};

// Widget changes of the runtime's tasks go through the UI thread.
void on_ui(const ConnectionCodeUi& ui, std::function<void(const ConnectionCodeUi&)> change) {
    post_to_ui([ui, change = std::move(change)] { change(ui); });
}

// Whether the attempts can start; if not the window shows why, from the UI thread.
bool watch_server_configured(const ConnectionCodeUi& ui) {
    const auto ready = watch_server_key_ready();
    if (ready) return true;
    window_log().warn("没有可用的观察服务器设置：{}", ready.error().message);
    on_ui(ui, show_watch_unconfigured);
    return false;
}

ShowAttempt attempt_display(const ConnectionCodeUi& ui) {
    return [ui](unsigned retry) { show_reconnect_status(ui, retry); };
}

void report_outcome(const ConnectionCodeUi& ui, const char* success_text) {
    if (dov::watch_connected()) {
        on_ui(ui, [text = std::string(success_text)](const ConnectionCodeUi& u) { set_status(u, text); });
        window_log().debug("{}", success_text);
        dov::send_ui_message(dov::ui::ShowConnectionQrCode{});
    } else if (connection_token_expired()) {
        on_ui(ui, [](const ConnectionCodeUi& u) { show_code_expired(u); });
    } else {
        on_ui(ui, [](const ConnectionCodeUi& u) {
            set_status(u, "连接失败");
            u.window->redraw();
        });
    }
    on_ui(ui, [](const ConnectionCodeUi& u) { u.refresh_button->activate(); });
}

boost::asio::awaitable<void> connect_on_window_open(ConnectionCodeUi ui, WatchSession session) {
    if (!watch_server_configured(ui)) co_return;
    auto show = attempt_display(ui);
    co_await watch_connect_attempt(session, show);
    report_outcome(ui, "连接成功2");
}

std::chrono::milliseconds reconnect_pause() {
    static std::mutex mutex;
    static std::mt19937 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(2000, 4999)(random));
}

// A 断开 at any point before the attempts start ends it, and nothing reconnects.
boost::asio::awaitable<void> reconnect_watch(ConnectionCodeUi ui, WatchSession session,
                                             Broadcast<std::monostate> stop_reconnecting) {
    using namespace boost::asio::experimental::awaitable_operators;
    if (!watch_server_configured(ui)) co_return;
    auto stop = stop_reconnecting.subscribe();
    on_ui(ui, [](const ConnectionCodeUi& u) { u.refresh_button->deactivate(); });
    end_watch_connection(session);
    on_ui(ui, [](const ConnectionCodeUi& u) {
        set_status(u, "连接已断开");
        show_watch_disconnected(u);
    });
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, reconnect_pause());
    const auto waited =
        co_await (pause.async_wait(boost::asio::use_awaitable) || stop.async_recv() || until_watch_quit());
    if (waited.index() == 2) co_return;
    if (!watch_auto_reconnect().load()) {
        on_ui(ui, [](const ConnectionCodeUi& u) { u.refresh_button->activate(); });
        co_return;
    }
    if (!watch_server_configured(ui)) co_return;  // the settings as they are after the pause
    auto show = attempt_display(ui);
    co_await watch_connect_attempt(session, show);
    if (dov::watch_connected()) watch_retry_count().store(0);
    report_outcome(ui, "连接成功1");
}

// A new code and a new registration with it; an attempt under way is left to finish.
void refresh_code(const ConnectionCodeState& state) {
    watch_auto_reconnect().store(true);
    if (watch_registering().load()) {
        set_status(state.ui, "正在注册连接码，请稍候...");
        return;
    }
    renew_connection_token();
    watch_retry_count().store(0);
    dov::send_ui_message(dov::ui::ReconnectWatch{});
}

void on_refresh_code_clicked(Fl_Widget*, void*) {
    if (auto& state = connection_code_slot()) refresh_code(*state);
}

void on_disconnect_clicked(Fl_Widget*, void*) {
    auto& state = connection_code_slot();
    if (!state) return;
    disconnect_watch(state->session, false);
    (void)state->stop_reconnecting.send(std::monostate{});
    show_watch_disconnected(state->ui);
}

Fl_Button* make_button(const char* label, int x, int w) {
    auto* button = new Fl_Button(x, 400, w, 40, label);
    button->color(53);
    button->box(FL_THIN_UP_BOX);
    button->clear_visible_focus();
    return button;
}

ConnectionCodeUi build_connection_code_window() {
    ConnectionCodeUi ui;
    ui.window = new Fl_Double_Window(665, 344, 400, 470, "微信连接码");
    ui.window->color(54);
    auto* column = new Flex(0, 0, 400, 470);
    column->gap(5);
    column->margin(5, 5, 5, 5);
    auto* qr_row = new Flex(5, 5, 390, 390);
    qr_row->type(Flex::ROW);
    ui.image_box = new ImageBox(5, 5, 390, 390);
    ui.image_box->box(FL_FLAT_BOX);
    ui.image_box->color(54);
    ui.image_box->align(FL_ALIGN_INSIDE);
    qr_row->resizable(ui.image_box);
    qr_row->end();
    auto* button_row = new Flex(5, 400, 390, 40);
    button_row->type(Flex::ROW);
    button_row->gap(10);
    button_row->margin(0, 0, 20, 0);
    new Fl_Box(5, 400, 210, 40);
    ui.refresh_button = make_button("刷新/重连", 225, 80);
    ui.disconnect_button = make_button("断开", 315, 60);
    button_row->fixed(ui.refresh_button, 80);
    button_row->fixed(ui.disconnect_button, 60);
    button_row->end();
    auto* status_row = new Flex(5, 445, 390, 20);
    status_row->type(Flex::ROW);
    status_row->box(FL_FLAT_BOX);
    status_row->color(53);
    status_row->margin(0, 2, 0, 0);
    ui.status_box = new Fl_Box(5, 447, 390, 18);
    ui.status_box->color(53);
    ui.status_box->align(FL_ALIGN_INSIDE);
    status_row->end();
    column->fixed(button_row, 40);
    column->fixed(status_row, 20);
    column->end();
    ui.window->resizable(column);
    ui.window->end();
    ui.window->set_modal();
    return ui;
}

// The QR code of the watcher link with the current code; a code that cannot be encoded leaves
// the box as it was.
void make_connection_qr_image(const ConnectionCodeUi& ui) {
    // The link carries the code: it never goes to the log.
    auto picture = make_qr_picture(watcher_page_base_url() + "test/" + connection_token(), qr_min_side);
    if (!picture) return;
    Fl_RGB_Image view(picture->rgb.data(), picture->side, picture->side, 3);
    // A copy at the same size owns its pixels.
    std::unique_ptr<Fl_Image> owned(view.copy(picture->side, picture->side));
    show_picture(ui, std::move(owned));
}

}  // namespace

ConnectionCodeState* connection_code_state() {
    auto& slot = connection_code_slot();
    return slot ? &*slot : nullptr;
}

void init_connection_code_window() {
    auto& slot = connection_code_slot();
    if (slot) {
        show_in_work_area(*slot->ui.window);
        refresh_code(*slot);
        return;
    }
    const ConnectionCodeState& state = slot.emplace(ConnectionCodeState{.ui = build_connection_code_window(), .session = {}});
    const ConnectionCodeUi& ui = state.ui;
    show_in_work_area(*ui.window);
    renew_connection_token();
    show_watch_disconnected(ui);
    window_log().debug("初始化连接码窗口已完成");
    if (!dov::watch_connected()) runtime().spawn(connect_on_window_open(ui, state.session));
    ui.refresh_button->callback(on_refresh_code_clicked);
    ui.disconnect_button->callback(on_disconnect_clicked);
}

void handle_watch_connection_lost(const ConnectionCodeState& state) {
    if (!watch_auto_reconnect().load()) return;
    if (watch_retry_count().fetch_add(1) < automatic_retries) {
        runtime().spawn(reconnect_watch(state.ui, state.session, state.stop_reconnecting));
    }
}

void show_connection_qr_code(const ConnectionCodeState& state) {
    const ConnectionCodeUi& ui = state.ui;
    ui.refresh_button->deactivate();
    make_connection_qr_image(ui);
    ui.refresh_button->activate();
}

void disconnect_watch_for_quit() {
    end_remote_watch_for_quit();
    auto& slot = connection_code_slot();
    if (slot && dov::watch_connected()) disconnect_watch(slot->session, false);
}

}  // namespace orvane
