#include "app/account_window.hpp"

#include "app/folders.hpp"
#include "app/window_icon.hpp"
#include "widgets/confirm.hpp"
#include "widgets/notice.hpp"

#include "dov_azu_support/db_support/config_ver.hpp"
#include "dov_azu_support/server_template.hpp"
#include "dov_azu_support/settings_file.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/date_time.hpp"
#include "platform/label_text.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/svg_image.hpp"
#include "platform/ui_channel.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <fcntl.h>
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

namespace orvane {

namespace {

using dov::db::ConfigVersionEntity;
namespace fs = std::filesystem;

constexpr const char* kAccountWindowLog = "orvane::account";
// X11's headers define Success as a macro.
constexpr auto kSuccess = fsw::NoticeKind{0};

// ---- small helpers -------------------------------------------------------------------------

std::string trimmed(std::string_view text) {
    const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> unless_blank(const std::string& text, bool trim) {
    std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    return trim ? t : text;
}

template <class T>
T clamped(double value) {
    const double low = 0, high = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(value, low, high));
}

ThrottleClock& throttle_clock() {
    static ThrottleClock now = [] { return std::chrono::steady_clock::now(); };
    return now;
}

// Each throttled action runs at most once a second.
bool throttle_pass(const char* action) {
    static std::mutex mutex;
    static std::map<std::string, std::chrono::steady_clock::time_point> last_runs;
    std::lock_guard lock(mutex);
    const auto now = throttle_clock()();
    auto [entry, first] = last_runs.try_emplace(action, now);
    if (first) return true;
    if (now - entry->second < std::chrono::seconds(1)) return false;
    entry->second = now;
    return true;
}

void notice_later(std::string text, fsw::NoticeKind kind, Fl_Widget* anchor) {
    dov::send_ui_message(dov::ui::ShowNotice{std::move(text), anchor, kind});
}

// "YYYY-MM-DD hh:mm:ss", with a six-digit fraction when asked.
std::string wall_clock_text(const DateTime& value, bool fraction) {
    const std::chrono::year_month_day date(value.date);
    const auto tod = std::chrono::hh_mm_ss<std::chrono::nanoseconds>(value.time_of_day);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), (long long)tod.hours().count(),
                  (long long)tod.minutes().count(), (long long)tod.seconds().count());
    std::string out = text;
    if (fraction) {
        std::snprintf(text, sizeof text, ".%06lld",
                      (long long)std::chrono::duration_cast<std::chrono::microseconds>(tod.subseconds()).count());
        out += text;
    }
    return out;
}

AccountInfoEntity empty_record() {
    AccountInfoEntity record;
    record.login_count = 0;
    return record;
}

void replace_current(const AccountWindowState& state, AccountInfoEntity record) {
    std::lock_guard lock(state.current_account->mutex);
    state.current_account->value = std::move(record);
    ++state.current_account->given;
}

void clear_selection(AccountTableWidget& table) { table.set_selection(-1, -1, -1, -1); }
void select_row(AccountTableWidget& table, int row) { table.set_selection(row, 0, row, table.cols() - 1); }

// ---- form ----------------------------------------------------------------------------------

int form_port(const AccountListUi& ui) { return clamped<std::uint16_t>(ui.port_input->value()); }

// Writes the form's values into `record`. Connect keeps a blank user name as an empty text.
void read_form_into(const AccountListUi& ui, AccountInfoEntity& record, bool for_connect) {
    record.profile = locked_text_trimmed(ui.profile_input);
    const std::string user = trimmed(ui.username_input->value());
    record.username = (user.empty() && !for_connect) ? std::nullopt : std::optional(user);
    record.uname_prompt = unless_blank(ui.uname_prompt_input->value(), false);
    record.pass_prompt = unless_blank(ui.pass_prompt_input->value(), false);
    record.login_suc_prompt = unless_blank(ui.login_suc_prompt_input->value(), false);
    const auto cache = clamped<std::uint16_t>(ui.cache_size_input->value());
    record.cache_size = cache == 0 ? std::uint16_t{1000} : cache;
    record.server_address = trimmed(ui.address_input->value());
    record.server_port = static_cast<std::uint16_t>(form_port(ui));
    const std::string description = ui.description_input->value();
    record.description = description.empty() ? std::nullopt : std::optional(description);
    record.max_config_versions = std::max<std::uint32_t>(1, clamped<std::uint32_t>(ui.max_versions_input->value()));
    record.toggle_timers = ui.timers_on_login_radio->value() ? 2 : 0;
    record.toggle_triggers = ui.triggers_check->value() ? 1 : 0;
}

void set_timer_radios(const AccountListUi& ui, bool on_login) {
    ui.timers_on_login_radio->value(on_login ? 1 : 0);
    ui.timers_off_radio->value(on_login ? 0 : 1);
}

void clear_template_icon(const AccountListUi& ui) {
    ui.icon_box->label(nullptr);
    ui.icon_box->image(nullptr);
    ui.icon_box->redraw();
}

// The template icons decoded for the browser's lines, by their name in "servers.json" (none where
// the icon could not be loaded); the icon box shows them too. UI thread only.
using TemplateIcons = std::map<std::string, std::shared_ptr<Fl_Image>>;
TemplateIcons& template_icons() {
    static TemplateIcons icons;
    return icons;
}

void set_template_icon(const AccountListUi& ui, const dov::ServerTemplate& t) {
    static std::shared_ptr<Fl_Image> shown;  // outlives a reload of the icons while it shows
    clear_template_icon(ui);
    if (!t.icon) return;
    auto found = template_icons().find(*t.icon);
    if (found == template_icons().end() || !found->second) return;
    shown = found->second;
    ui.icon_box->image(shown.get());
    ui.icon_box->redraw();
}

void show_icon_of_matching_template(const AccountListUi& ui) {
    const std::string address = ui.address_input->value();
    const int port = form_port(ui);
    std::optional<dov::ServerTemplate> match;
    {
        auto table = dov::server_template_table();
        std::shared_lock lock(table->lock);
        for (const auto& [name, t] : table->templates) {
            if (t.address == address && t.port && *t.port == port) {
                match = t;
                break;
            }
        }
    }
    if (match) set_template_icon(ui, *match);
}

// The password is read off the UI thread; it lands only while the form still shows that user.
void load_password_into_form(const AccountListUi& ui, AccountInfoEntity key) {
    ui.password_input->value("");
    Fl_Input* user_input = ui.username_input;
    Fl_Input* password_input = ui.password_input;
    runtime().spawn_blocking([key = std::move(key), user_input, password_input] {
        auto loaded = dov::db::load_account_password(key);
        if (!loaded) {
            log::get("orvane::ui_utils")->warn("加载密码失败 {}:{} {}：{}", *key.server_address,
                                               *key.server_port, *key.username, loaded.error().message);
            return;
        }
        if (!*loaded) return;
        post_to_ui([password = std::move(**loaded), user = *key.username, user_input, password_input] {
            if (trimmed(user_input->value()) == user) password_input->value(password.c_str());
        });
    });
}

void fill_form(const AccountListUi& ui, const AccountInfoEntity& r) {
    ui.address_input->value(r.server_address.value_or("").c_str());
    ui.port_input->value(r.server_port.value_or(23));
    if (r.username) {
        ui.username_input->value(r.username->c_str());
        AccountInfoEntity key;
        key.username = *r.username;
        key.server_address = ui.address_input->value();
        key.server_port = static_cast<std::uint16_t>(form_port(ui));
        load_password_into_form(ui, std::move(key));
    } else {
        ui.username_input->value("");
        ui.password_input->value("");
    }
    ui.uname_prompt_input->value(r.uname_prompt.value_or("").c_str());
    ui.pass_prompt_input->value(r.pass_prompt.value_or("").c_str());
    ui.login_suc_prompt_input->value(r.login_suc_prompt.value_or("").c_str());
    ui.cache_size_input->value(r.cache_size.value_or(1000));
    ui.description_input->value(r.description.value_or("").c_str());
    ui.max_versions_input->value(r.max_config_versions.value_or(100));
    ui.config_version_choice->clear();
    set_timer_radios(ui, r.toggle_timers == std::uint8_t{2});
    ui.triggers_check->value(r.toggle_triggers == std::uint8_t{1} ? 1 : 0);
    HintInput profile = ui.profile_input;
    if (r.profile && !r.profile->empty()) {
        profile.input->textcolor(FL_FOREGROUND_COLOR);
        set_hint_input_value(profile, *r.profile);
    } else {
        reset_hint_input(profile);
    }
}

void focus_or_warn(Fl_Widget* widget, Fl_Widget* anchor) {
    if (widget->take_focus()) return;
    const std::string text = "获取焦点失败: 控件不接受键盘焦点";
    SPDLOG_LOGGER_ERROR(log::get(kAccountWindowLog), "{}", text);
    show_notice(text, fsw::NoticeKind::Warning, anchor);
}

// ---- table ---------------------------------------------------------------------------------

constexpr const char* kHeaders[] = {"服务器地址", "端口", "账号名", "描述", "创建时间", "修改时间"};

std::string cell_text(const AccountInfoEntity& a, int col) {
    switch (col) {
        case 0: return a.server_address.value_or("");
        case 1: return a.server_port ? std::to_string(*a.server_port) : "";
        case 2: return a.username.value_or("");
        case 3: return a.description.value_or("");
        case 4: return a.ctime ? wall_clock_text(*a.ctime, false) : "";
        case 5: return a.utime ? wall_clock_text(*a.utime, false) : "";
        default: return "";
    }
}

void draw_account_cell(const AccountList& list, Fl_Table& table, Fl_Table::TableContext context,
                             int row, int col, int x, int y, int w, int h) {
    switch (context) {
        case Fl_Table::CONTEXT_STARTPAGE: fl_font(FL_HELVETICA, 14); return;
        case Fl_Table::CONTEXT_ROW_HEADER: {
            fl_push_clip(x, y, w, h);
            fl_draw_box(FL_THIN_UP_FRAME, x, y, w, h, 49);
            fl_color(8);
            fl_font(FL_HELVETICA, 14);
            fl_draw(std::to_string(row + 1).c_str(), x, y, w, h, FL_ALIGN_CENTER);
            fl_pop_clip();
            return;
        }
        case Fl_Table::CONTEXT_COL_HEADER: {
            fl_push_clip(x, y, w, h);
            fl_draw_box(FL_THIN_UP_BOX, x, y, w, h, 49);
            fl_color(56);
            fl_font(FL_HELVETICA, 14);
            fl_draw(col >= 0 && col < 6 ? kHeaders[col] : "未定义", x, y, w, h, FL_ALIGN_CENTER);
            fl_pop_clip();
            return;
        }
        case Fl_Table::CONTEXT_CELL: {
            if (row < 0 || static_cast<std::size_t>(row) >= list.size()) return;
            const std::string text = cell_text(list[row], col);
            fl_push_clip(x, y, w, h);
            fl_color(table.is_selected(row, col) ? 219 : (row % 2 ? 247 : 255));
            fl_rectf(x, y, w, h);
            fl_color(32);
            fl_font(FL_HELVETICA, 14);
            fl_draw(escape_label(text).c_str(), x, y, w, h, FL_ALIGN_CENTER);
            fl_rect(x, y, w, h);
            fl_pop_clip();
            return;
        }
        default: return;
    }
}

// ---- tasks ---------------------------------------------------------------------------------

// Storage generates a profile only for an empty one and needs a login count.
orvane::Result<std::int64_t> store_account(AccountInfoEntity& record) {
    if (!record.profile) record.profile = "";
    if (!record.login_count) record.login_count = 0;
    return dov::db::save_account(record);
}

// `given`: the form's count when the save (or the connect, which saves first) began. The stored
// id and profile go to the form only while it still edits that record: a record the form moved
// on to would take them, and its next save would go over the stored one.
void note_stored_record(const CurrentAccount& current, std::uint64_t given, const AccountInfoEntity& stored) {
    std::lock_guard lock(current->mutex);
    if (!current->value || current->given != given) return;
    current->value->id = stored.id;
    current->value->profile = stored.profile;
}

void save_account_task(AccountInfoEntity record, std::optional<std::string> password,
                       Fl_Widget* window, CurrentAccount current, std::uint64_t given) {
    runtime().spawn_blocking([record = std::move(record), password = std::move(password), window, current,
                              given]() mutable {
        if (password) {
            if (auto stored = dov::db::save_account_password(record, *password); !stored) {
                SPDLOG_LOGGER_ERROR(log::get("orvane::ui_utils"), "保存密码失败 {}:{} {}：{}",
                                    record.server_address.value_or(""), record.server_port.value_or(0),
                                    record.username.value_or(""), stored.error().message);
            }
        }
        auto saved = store_account(record);
        if (!saved) {
            SPDLOG_LOGGER_ERROR(log::get(kAccountWindowLog), "保存账号信息失败: {}", saved.error().message);
            notice_later("保存账号信息失败 " + saved.error().message, fsw::NoticeKind::Error, window);
            return;
        }
        note_stored_record(current, given, record);
        post_to_ui([window] {
            spawn_load_account_list(window);
            show_notice("保存成功！^_^", kSuccess, window);
        });
    });
}

void delete_accounts_task(std::vector<std::int64_t> ids, Fl_Widget* window) {
    runtime().spawn_blocking([ids = std::move(ids), window] {
        bool all_deleted = true;
        for (const std::int64_t id : ids) {
            auto done = dov::db::delete_account(id);
            if (!done) {
                all_deleted = false;
                SPDLOG_LOGGER_ERROR(log::get(kAccountWindowLog), "delete_account_entity failed: {}", done.error().message);
                notice_later("删除时出错！" + done.error().message, fsw::NoticeKind::Warning, window);
            } else if (done->warning) {
                SPDLOG_LOGGER_WARN(log::get(kAccountWindowLog), "{}", *done->warning);
                notice_later(*done->warning, fsw::NoticeKind::Warning, window);
            }
        }
        // Success is claimed only for a stored account that was really deleted.
        if (all_deleted && !ids.empty()) notice_later("删除成功！", kSuccess, window);
        dov::send_ui_message(dov::ui::ShowAccountList{});
    });
}

// Blocking thread: the version goes unopened to the UI loop, which opens the account's tab with it.
void load_account_package(AccountInfoEntity record, bool saved_first, Fl_Widget* window) {
    auto package = dov::db::load_default_version(record.id.value_or(0), record.config_version.value_or(0));
    if (!package) {
        const char* prefix = saved_first ? "加载版本包失败: " : "加载默认版本失败！";
        SPDLOG_LOGGER_ERROR(log::get(kAccountWindowLog), "{}{}", prefix, package.error().message);
        notice_later(prefix + package.error().message, fsw::NoticeKind::Error, window);
        return;
    }
    dov::send_ui_message(dov::ui::OpenTerminalTab{std::move(record), std::move(*package)});
}

// Saves the form's record (a new one gets its id) and opens it with the version it names (0:
// none), reporting failures over `window`.
void connect_account_task(AccountInfoEntity record, Fl_Widget* window, CurrentAccount current, std::uint64_t given) {
    runtime().spawn_blocking([record = std::move(record), window, current, given]() mutable {
        if (auto saved = store_account(record); !saved) {
            SPDLOG_LOGGER_ERROR(log::get(kAccountWindowLog), "保存账号信息失败: {}", saved.error().message);
            notice_later("保存账号信息失败 " + saved.error().message, fsw::NoticeKind::Error, window);
            return;
        }
        note_stored_record(current, given, record);
        load_account_package(std::move(record), true, window);
    });
}

// Opens a stored account as it is, with the version it names: nothing is saved on this path.
void open_default_version_task(AccountInfoEntity record, Fl_Widget* window) {
    runtime().spawn_blocking(
        [record = std::move(record), window]() mutable { load_account_package(std::move(record), false, window); });
}

void load_version_choices(std::int64_t id) {
    runtime().spawn_blocking([id] {
        auto versions = dov::db::list_versions(id);
        if (!versions) {
            SPDLOG_LOGGER_ERROR(log::get(kAccountWindowLog), "加载版本列表失败！{}", versions.error().message);
            return;
        }
        dov::send_ui_message(dov::ui::ShowVersionList{std::move(*versions)});
    });
}

// ---- callbacks -----------------------------------------------------------------------------

void on_account_table_clicked(const AccountWindowState& state) {
    if (Fl::event() != FL_RELEASE) return;
    AccountTableWidget& table = *state.ui.account_table.table;
    const int row = table.callback_row();
    if (table.callback_context() != Fl_Table::CONTEXT_CELL || row < 0) return;
    select_row(table, row);
    auto account = account_at(state.ui.account_table, row);
    if (!account) return;
    replace_current(state, *account);
    if (Fl::event_clicks() > 0) open_default_version_task(*account, state.ui.account_window);
    show_account_in_form(state, std::nullopt);
}

void select_config_version(const AccountWindowState& state, std::int64_t id) {
    std::lock_guard lock(state.current_account->mutex);
    if (!state.current_account->value) return;
    state.current_account->value->config_version = id;
    log::get(kAccountWindowLog)->debug("更新配置版本为：{}", id);
}

template <class F>
void wire(Fl_Widget* widget, F action) {
    widget->callback(
        [](Fl_Widget*, void* data) { (*static_cast<F*>(data))(); },
        new F(std::move(action)));  // lives as long as the window
}

// The version list loads when the choice is pressed, before its menu opens.
int version_choice_dispatch(int event, Fl_Window* window) {
    AccountWindowState& state = account_window_instance();
    if (event == FL_PUSH && window == state.ui.account_window &&
        Fl::event_inside(state.ui.config_version_choice)) {
        on_version_choice_released(state);
    }
    return Fl::handle_(event, window);
}

constexpr std::string_view kCopyIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
    R"(<rect x="4" y="4" width="16" height="18" rx="2" fill="none" stroke="#409EFF" stroke-width="2.5"/>)"
    R"(<rect x="12" y="10" width="16" height="18" rx="2" fill="#ECF5FF" stroke="#409EFF" stroke-width="2.5"/></svg>)";
constexpr std::string_view kCopiedMark =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30" viewBox="0 0 30 30">)"
    R"(<circle cx="15" cy="15" r="13" fill="#E6A23C"/><path d="M8 15 l5 5 l9 -10" fill="none" stroke="#FFFFFF" stroke-width="3"/></svg>)";

// A widget's picture drawn from an SVG text at the widget's size; the widget keeps showing it.
void give_svg_image(Fl_Widget& widget, std::string_view svg, int w, int h) {
    auto image = SvgImage::from_text(svg);
    if (!image) return;
    (*image)->resize(w, h);
    widget.image(image->release());
}

std::string icon_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Raster icons wider or taller than this are refused before they are decoded, as SVG ones are:
// a small file can hold a huge picture.
constexpr int kMaxIconSide = 4096;

// Why an icon file gave no bytes: a file that is not there or cannot be read, or one that is
// no icon file at all (a FIFO, a device, one past the bound).
enum class IconFileError { unreadable, refused };

Result<std::string, IconFileError> read_open_icon_file(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return fail(IconFileError::unreadable);
    if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > kTemplateIconMaxBytes) {
        return fail(IconFileError::refused);
    }
    // One byte more than the file holds tells a file that grows while it is read.
    std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(IconFileError::unreadable);
        got += static_cast<std::size_t>(n);
    }
    if (got == bytes.size()) return fail(IconFileError::unreadable);
    bytes.resize(got);
    return bytes;
}

// Opened without waiting: a FIFO's open would wait for a writer that may never come.
Result<std::string, IconFileError> read_icon_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(IconFileError::unreadable);
    auto bytes = read_open_icon_file(fd);
    ::close(fd);
    return bytes;
}

// A PNG or JPEG, told apart by its content, at size x size.
std::unique_ptr<Fl_Image> decode_raster_icon(const std::string& bytes, int size) {
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, depth = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &depth)) return nullptr;
    if (w <= 0 || h <= 0 || w > kMaxIconSide || h > kMaxIconSide) return nullptr;
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &depth, 0),
                                                           stbi_image_free);
    if (!pixels) return nullptr;
    Fl_RGB_Image decoded(pixels.get(), w, h, depth);
    return std::unique_ptr<Fl_Image>(decoded.copy(size, size));
}

// A relative icon stays inside the resources folder; an absolute one names its file.
std::optional<fs::path> template_icon_path(const std::string& icon) {
    const fs::path given(icon);
    if (given.is_absolute()) return given;
    if (given.empty() || std::any_of(given.begin(), given.end(), [](const fs::path& part) { return part == ".."; })) {
        return std::nullopt;
    }
    return fs::path(resources_dir()) / given;
}

void warn_icon_not_loaded(const std::string& path) {
    log::get(kAccountWindowLog)->warn("加载服务器模板图标失败: {}", path);
}

// Each icon once, at the size the browser and the icon box show it.
TemplateIcons decode_template_icons(const dov::ServerTemplateMap& templates, int size) {
    TemplateIcons icons;
    for (const auto& [name, t] : templates) {
        if (t.icon && !icons.contains(*t.icon)) icons.emplace(*t.icon, load_template_icon(*t.icon, size));
    }
    return icons;
}

void fill_template_names(Fl_Browser* browser, const dov::ServerTemplateMap& templates) {
    browser->clear();
    template_icons().clear();  // no line shows them any more
    for (const auto& [name, t] : templates) browser->add(name.c_str());
    browser->redraw();
}

// The browser's lines are those of `templates`, in the same order.
void show_template_icons(Fl_Browser* browser, const dov::ServerTemplateMap& templates, TemplateIcons icons) {
    template_icons() = std::move(icons);
    int line = 0;
    for (const auto& [name, t] : templates) {
        ++line;
        if (!t.icon) continue;
        if (const auto& image = template_icons()[*t.icon]) browser->icon(line, image.get());
    }
    browser->redraw();
}

// Loads of "servers.json" so far: what a load finds lands only while it is the latest. UI thread.
int template_loads = 0;

}  // namespace

// ---- public --------------------------------------------------------------------------------

std::unique_ptr<Fl_Image> load_template_icon(const std::string& icon, int size) {
    const std::optional<fs::path> path = template_icon_path(icon);
    if (!path) {
        warn_icon_not_loaded(icon);
        return nullptr;
    }
    const std::string ext = icon_extension(*path);
    const bool svg = ext == "svg";
    if (!svg && ext != "png" && ext != "jpg" && ext != "jpeg") return nullptr;
    auto bytes = read_icon_file(*path);
    // A PNG or JPEG that does not load is silent; an SVG that does not, and a file no icon can
    // be, are logged.
    if (!bytes && (svg || bytes.error() == IconFileError::refused)) warn_icon_not_loaded(path->string());
    if (!bytes) return nullptr;
    if (!svg) return decode_raster_icon(*bytes, size);
    auto image = SvgImage::from_text(*bytes);
    if (!image) {
        warn_icon_not_loaded(path->string());
        return nullptr;
    }
    (*image)->resize(size, size);
    return std::move(*image);
}

void load_server_templates(Fl_Browser* browser, Fl_Box* icon_box) {
    const int load = ++template_loads;
    const int icon_size = icon_box->w();
    runtime().spawn_blocking([browser, load, icon_size] {
        auto text = dov::read_settings_file(fs::path(resources_dir()) / "servers.json", dov::kServerTemplatesMaxBytes);
        if (!text) return;
        auto parsed = dov::parse_server_templates(*text);
        if (!parsed) return;
        auto templates = std::make_shared<const dov::ServerTemplateMap>(std::move(*parsed));
        // The names show at once and the icons once decoded here: pictures of every size and
        // number hold up no one. The table is merged after the widgets are filled.
        post_to_ui([browser, load, templates] {
            if (load != template_loads) return;
            fill_template_names(browser, *templates);
            dov::merge_server_templates(*templates);
        });
        auto icons = std::make_shared<TemplateIcons>(decode_template_icons(*templates, icon_size));
        post_to_ui([browser, load, templates, icons] {
            if (load == template_loads) show_template_icons(browser, *templates, std::move(*icons));
        });
    });
}

AccountWindowState& account_window_instance() {
    static AccountWindowState state = [] {
        AccountWindowState made{std::make_shared<std::atomic<bool>>(false),
                                std::make_shared<FormAccount>(),
                                build_account_list_window()};
        made.ui.account_window->hide();  // shown by open_account_window
        set_window_icon(*made.ui.account_window);
        auto store = made.ui.account_table.account_list_store;
        made.ui.account_table.table->set_cell_drawer(
            [store](Fl_Table& table, Fl_Table::TableContext context, int row, int col, int x, int y, int w, int h) {
                draw_account_cell(*store, table, context, row, col, x, y, w, h);
            });
        return made;
    }();
    return state;
}

AccountWindowState show_account_window() {
    AccountWindowState& state = account_window_instance();
    if (!state.callbacks_installed->load()) {
        const AccountListUi& ui = state.ui;
        for (Fl_Widget* w : {static_cast<Fl_Widget*>(ui.add_button), static_cast<Fl_Widget*>(ui.delete_button),
                             static_cast<Fl_Widget*>(ui.copy_button), static_cast<Fl_Widget*>(ui.close_on_login_check)}) {
            w->clear_visible_focus();
        }
        give_svg_image(*ui.copy_button, kCopyIcon, ui.copy_button->h() - 8, ui.copy_button->h() - 8);
        give_svg_image(*ui.copied_mark, kCopiedMark, ui.copied_mark->w(), ui.copied_mark->h());
        const AccountWindowState copy = state;
        wire(ui.account_table.table, [copy] { on_account_table_clicked(copy); });
        wire(ui.save_button, [copy] { save_account_from_form(copy); });
        wire(ui.add_button, [copy] { new_account(copy); });
        wire(ui.copy_button, [copy] { copy_account(copy); });
        wire(ui.delete_button, [copy] { confirm_delete_account(copy); });
        wire(ui.connect_button, [copy] { connect_account(copy); });
        wire(ui.template_browser, [copy] { on_template_selected(copy); });
        Fl::event_dispatch(version_choice_dispatch);
        Fl_Window* window = ui.account_window;
        place_in_work_area(*window, (Fl::w() - window->w()) / 2, (Fl::h() - window->h()) / 2);
        state.callbacks_installed->store(true);
        replace_current(state, empty_record());
    }
    return state;
}

void open_account_window() {
    AccountWindowState state = show_account_window();
    spawn_load_account_list(state.ui.account_window);
    load_server_templates(state.ui.template_browser, state.ui.icon_box);
    show_in_work_area(*state.ui.account_window);
}

namespace {

// Blocking thread: the stored accounts go to the UI loop, which fills the table.
void load_account_list(Fl_Widget* anchor) {
    auto accounts = dov::db::list_accounts();
    if (!accounts) {
        SPDLOG_LOGGER_ERROR(log::get(kAccountWindowLog), "加载账号信息失败: {}", accounts.error().message);
        notice_later(accounts.error().message, fsw::NoticeKind::Error, anchor);
        return;
    }
    dov::send_ui_message(dov::ui::ShowAccountList{std::move(*accounts)});
}

}  // namespace

void spawn_load_account_list(Fl_Widget* anchor) {
    runtime().spawn_blocking([anchor] { load_account_list(anchor); });
}

void show_account_in_form(const AccountWindowState& state, const std::optional<AccountList>& list) {
    const AccountListUi& ui = state.ui;
    std::optional<AccountInfoEntity> shown;
    {
        std::lock_guard lock(state.current_account->mutex);
        auto& current = state.current_account->value;
        if (current && current->id) {
            shown = *current;
            for (std::size_t i = 0; list && i < list->size(); ++i) {
                if ((*list)[i].id != current->id) continue;
                current->profile = (*list)[i].profile;
                current->login_count = (*list)[i].login_count;
                select_row(*ui.account_table.table, static_cast<int>(i));
                shown = (*list)[i];
            }
        } else if (current) {
            shown = *current;
        } else if (list) {
            if (!list->empty()) {
                current = list->front();
                ++state.current_account->given;
            }
            shown = list->empty() ? empty_record() : list->front();
        }
    }
    ui.copied_mark->hide();
    if (!shown) return;
    fill_form(ui, *shown);
    show_icon_of_matching_template(ui);
    ui.form_group->redraw();
}

void set_accounts(AccountTable& table, AccountList list) {
    table.table->rows(static_cast<int>(list.size()));
    *table.account_list_store = std::move(list);
    table.table->redraw();
}

std::optional<AccountInfoEntity> account_at(const AccountTable& table, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= table.account_list_store->size()) return std::nullopt;
    return (*table.account_list_store)[row];
}

void fill_version_choice(const AccountWindowState& state, const std::vector<ConfigVersionEntity>& versions) {
    Fl_Choice* choice = state.ui.config_version_choice;
    choice->clear();
    choice->redraw();
    choice->textfont(0);
    choice->textcolor(56);
    for (const ConfigVersionEntity& version : versions) {
        std::string label;
        if (version.ver_name) {
            label = *version.ver_name;
        } else if (version.ctime) {
            label = wall_clock_text(*version.ctime, true);
        } else {
            continue;
        }
        const AccountWindowState copy = state;
        const std::int64_t id = version.id.value_or(0);
        // Taken as text: no submenus or shortcuts from a user's label.
        const int index = choice->add("x", 0, nullptr, nullptr, 0);
        choice->replace(index, label.c_str());
        using Select = std::function<void()>;
        auto* select = new Select([copy, id] { select_config_version(copy, id); });  // owned by the item
        const_cast<Fl_Menu_Item*>(choice->menu())[index].callback([](Fl_Widget*, void* data) { (*static_cast<Select*>(data))(); }, select);
    }
    choice->value(-1);
}

void reset_account_list(const AccountWindowState& state) {
    clear_selection(*state.ui.account_table.table);
    replace_current(state, empty_record());
    spawn_load_account_list(state.ui.account_window);
}

void save_account_from_form(const AccountWindowState& state) {
    if (!throttle_pass("save")) return;
    const AccountListUi& ui = state.ui;
    const std::string password = ui.password_input->value();
    std::lock_guard lock(state.current_account->mutex);
    auto& current = state.current_account->value;
    if (!current) return;
    read_form_into(ui, *current, false);
    // Stored as typed; a field of blanks stores nothing and removes nothing.
    std::optional<std::string> to_store;
    if (current->username && !trimmed(password).empty()) to_store = password;
    save_account_task(*current, std::move(to_store), ui.account_window, state.current_account,
                      state.current_account->given);
}

void confirm_delete_account(const AccountWindowState& state) {
    if (!throttle_pass("delete")) return;
    AccountTableWidget& table = *state.ui.account_table.table;
    int top, left, bottom, right;
    table.get_selection(top, left, bottom, right);
    if (top < 0 || bottom < top) return;
    std::vector<std::int64_t> ids;
    std::string labels;
    for (int row = top; row <= bottom; ++row) {
        auto account = account_at(state.ui.account_table, row);
        if (!account) continue;
        if (account->id) ids.push_back(*account->id);
        std::string label = "[";
        if (account->username) label += *account->username + "@";  // the dialog escapes it
        if (account->server_address) label += *account->server_address;
        if (account->server_port) label += ":" + std::to_string(*account->server_port);
        label += "]";
        labels += (labels.empty() ? "" : ", \n") + label;
    }
    Fl_Window* window = state.ui.account_window;
    confirm("确定要删除 " + labels + " 吗？", window, [ids, window](bool confirmed) {
        if (confirmed) delete_accounts_task(ids, window);
    });
}

void new_account(const AccountWindowState& state) {
    if (!throttle_pass("new")) return;
    const AccountListUi& ui = state.ui;
    HintInput profile = ui.profile_input;
    reset_hint_input(profile);
    for (Fl_Input* input : {ui.username_input, ui.password_input, ui.uname_prompt_input, ui.pass_prompt_input,
                            ui.login_suc_prompt_input, ui.address_input, ui.description_input}) {
        input->value("");
    }
    ui.config_version_choice->clear();
    clear_selection(*ui.account_table.table);
    ui.max_versions_input->value(100);
    set_timer_radios(ui, false);
    ui.triggers_check->value(0);
    replace_current(state, empty_record());
    focus_or_warn(ui.address_input, ui.account_window);
    clear_template_icon(ui);
}

void copy_account(const AccountWindowState& state) {
    if (!throttle_pass("copy")) return;
    const AccountListUi& ui = state.ui;
    int top, left, bottom, right;
    ui.account_table.table->get_selection(top, left, bottom, right);
    auto source = account_at(ui.account_table, top);
    if (top < 0 || !source) return;
    AccountInfoEntity copy = *source;
    copy.id.reset();
    copy.config_version.reset();
    copy.profile.reset();
    copy.login_count = 0;
    ui.address_input->value(copy.server_address.value_or("").c_str());
    ui.port_input->value(copy.server_port.value_or(23));
    ui.username_input->value(copy.username.value_or("").c_str());
    ui.uname_prompt_input->value(copy.uname_prompt.value_or("").c_str());
    ui.pass_prompt_input->value(copy.pass_prompt.value_or("").c_str());
    ui.login_suc_prompt_input->value(copy.login_suc_prompt.value_or("").c_str());
    ui.cache_size_input->value(copy.cache_size.value_or(1000));
    ui.description_input->value(copy.description.value_or("").c_str());
    ui.max_versions_input->value(copy.max_config_versions.value_or(100));
    ui.copied_mark->show();
    HintInput profile = ui.profile_input;
    reset_hint_input(profile);
    ui.config_version_choice->clear();
    ui.form_group->redraw();
    replace_current(state, std::move(copy));
}

void connect_account(const AccountWindowState& state) {
    if (!throttle_pass("connect")) return;
    std::lock_guard lock(state.current_account->mutex);
    auto& current = state.current_account->value;
    if (!current) return;
    read_form_into(state.ui, *current, true);
    current->login_count = current->login_count.value_or(0) + 1;
    if (trimmed(current->server_address.value_or("")).empty()) return;
    connect_account_task(*current, state.ui.account_window, state.current_account, state.current_account->given);
}

void on_template_selected(const AccountWindowState& state) {
    const AccountListUi& ui = state.ui;
    const int line = ui.template_browser->value();
    const char* text = line > 0 ? ui.template_browser->text(line) : nullptr;
    if (!text) return;
    auto t = dov::find_server_template(text);
    if (!t) return;
    HintInput profile = ui.profile_input;
    reset_hint_input(profile);
    ui.username_input->value("");
    ui.password_input->value("");
    ui.uname_prompt_input->value(t->name_prompt.value_or("").c_str());
    ui.pass_prompt_input->value(t->passwd_prompt.value_or("").c_str());
    ui.login_suc_prompt_input->value(t->login_suc_prompt.value_or("").c_str());
    ui.address_input->value(t->address.value_or("").c_str());
    ui.description_input->value(t->desc.value_or("").c_str());
    ui.port_input->value(t->port.value_or(23));
    ui.config_version_choice->clear();
    clear_selection(*ui.account_table.table);
    ui.max_versions_input->value(100);
    set_timer_radios(ui, true);
    ui.triggers_check->value(1);
    AccountInfoEntity record = empty_record();
    record.default_font = t->font;
    replace_current(state, std::move(record));
    focus_or_warn(ui.username_input, ui.account_window);
    set_template_icon(ui, *t);
}

void on_version_choice_released(const AccountWindowState& state) {
    std::optional<std::int64_t> id;
    {
        std::lock_guard lock(state.current_account->mutex);
        const auto& current = state.current_account->value;
        if (current && current->id && *current->id != 0) id = current->id;
    }
    Fl_Choice* choice = state.ui.config_version_choice;
    if (!id || choice->size() > 0) return;
    choice->add(" loading...");
    choice->textcolor(54);
    choice->textfont(2);
    choice->value(0);
    load_version_choices(*id);
}

void set_throttle_clock(ThrottleClock now) { throttle_clock() = std::move(now); }

}  // namespace orvane
