#include "terminal/tab_font.hpp"

#include "dov_azu_support/db_support/table.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"

#include <chrono>
#include <mutex>

namespace orvane {

namespace {

using namespace std::chrono_literals;
using FontTable = dov::db::Table<dov::db::FontConfigEntity>;

constexpr Fl_Font default_command_font = 8;
constexpr int default_font_size = 16;

auto& tab_font_log() { return *log::get("orvane::terminal"); }

std::uint16_t low16(std::int32_t n) { return static_cast<std::uint16_t>(n < 0 ? 0 : n); }

telnet::TelnetSender current_sender(const dov::SharedCommandSender& slot) {
    std::shared_lock lock(slot->mutex);
    return slot->sender;
}

boost::asio::awaitable<void> save_tab_font_task(telnet::SharedNegotiation negotiation, telnet::TelnetSender sender,
                                                dov::FontConfig config) {
    co_await send_naws(std::move(negotiation), std::move(sender));
    auto record = font_record_of(config);
    // By reference: g++ 12 destroys the awaited call's copy of the callable twice.
    auto saved = co_await runtime().blocking([&record] { return save_account_font(record); });
    if (!saved) SPDLOG_LOGGER_ERROR(&tab_font_log(), "保存字体配置失败：{}", saved.error().message);
}

}  // namespace

dov::FontConfig font_config_of(const dov::db::FontConfigEntity& record) {
    dov::FontConfig config;
    config.id = record.id;
    config.mp_font_name = record.mp_font_name;
    config.mp_font_size = record.mp_font_size;
    config.cmd_font_name = record.cmd_font_name;
    config.cmd_font_size = record.cmd_font_size;
    config.cmd_font_color = record.cmd_font_color;
    config.cmd_bg_color = record.cmd_bg_color;
    return config;
}

dov::db::FontConfigEntity font_record_of(const dov::FontConfig& config) {
    return dov::db::FontConfigEntity{config.id,           config.mp_font_name,   config.mp_font_size,
                                     config.cmd_font_name, config.cmd_font_size, config.cmd_font_color,
                                     config.cmd_bg_color};
}

Result<std::optional<dov::db::FontConfigEntity>> select_account_font(std::int64_t account_id) {
    auto* db = dov::db::db_pool();
    if (!db) return fail("数据库连接无效！");
    auto rows = FontTable::select_by_column(*db, "id", account_id);
    if (!rows) return fail(std::move(rows).error());
    if (rows->empty()) return std::optional<dov::db::FontConfigEntity>{};
    return std::optional<dov::db::FontConfigEntity>(std::move(rows->front()));
}

Status save_account_font(const dov::db::FontConfigEntity& record) {
    auto* db = dov::db::db_pool();
    if (!db) return fail("数据库连接无效！");
    auto updated = FontTable::update_by_column(*db, record, "id");
    if (updated && updated->rows_affected > 0) return {};
    if (updated) updated = FontTable::insert_batch(*db, std::span(&record, 1), 1);
    if (!updated) return fail("保存账号字体配置失败！" + updated.error().message);
    return {};
}

boost::asio::awaitable<void> load_tab_font_task(dov::SharedCommandSender telnet_sender, std::int64_t account_id,
                                                std::uint64_t tab_id) {
    auto record = co_await runtime().blocking([account_id] { return select_account_font(account_id); });
    if (!record) {
        SPDLOG_LOGGER_ERROR(&tab_font_log(), "load account font config failed: {}", record.error().message);
        co_return;
    }
    if (!*record) co_return;
    dov::send_ui_message(dov::ui::ApplyTabFont{tab_id, font_config_of(**record), std::move(telnet_sender)});
}

void apply_tab_font(TermTab& tab, dov::FontConfig config, dov::SharedCommandSender telnet_sender) {
    const Fl_Font command_font = dov::font_by_name_or(config.cmd_font_name, default_command_font);
    const int command_size = config.cmd_font_size.value_or(default_font_size);
    for (HandledInput* input : {tab.ui.command_input, tab.ui.search_input}) {
        input->textfont(command_font);
        input->textsize(command_size);
    }
    const std::int32_t size = config.mp_font_size.value_or(default_font_size);
    tab.ui.display.set_text_font(dov::font_by_name_or(config.mp_font_name, 0));
    tab.ui.display.set_text_size(size);
    tab.text_size->store(size);
    auto [columns, rows] = tab.ui.display.grid_size();
    tab.negotiation->set_window(low16(columns), low16(rows));
    tab.font_config = config;
    runtime().spawn(save_tab_font_task(tab.negotiation, current_sender(telnet_sender), std::move(config)));
}

boost::asio::awaitable<void> send_naws(telnet::SharedNegotiation negotiation, telnet::TelnetSender sender) {
    // Before the server agreed, a window size is an offer it never asked for.
    if (!negotiation->naws_agreed.load()) co_return;
    auto sent = co_await telnet::send_bytes(sender, telnet::naws_update(negotiation->window_size()));
    if (!sent) SPDLOG_LOGGER_ERROR(&tab_font_log(), "发送naws数据失败：{}", sent.error().message);
}

std::shared_ptr<ResizeWatch> make_tab_resize_debounce(telnet::SharedNegotiation negotiation,
                                                      dov::SharedCommandSender telnet_sender) {
    return std::make_shared<ResizeWatch>(runtime().executor(), 1s, DebounceMode::interval,
                                         [negotiation, telnet_sender] {
                                             runtime().spawn(send_naws(negotiation, current_sender(telnet_sender)));
                                         });
}

void on_display_resized(const vistra::notice::Resized& resized, const telnet::SharedNegotiation& negotiation,
                        ResizeWatch& watch) {
    negotiation->set_window(low16(resized.cols), low16(resized.rows));
    watch.call();
}

}  // namespace orvane
