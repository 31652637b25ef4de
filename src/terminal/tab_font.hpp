#pragma once
// The account's own fonts for its tab, and the window size the server is told (NAWS).
#include <utility>

#include "terminal/term_tab.hpp"

#include "platform/debouncer.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace orvane {

// Reads the account's font record and, when there is one, posts ApplyTabFont for the tab.
boost::asio::awaitable<void> load_tab_font_task(dov::SharedCommandSender telnet_sender, std::int64_t account_id,
                                                std::uint64_t tab_id);

// UI thread: the fonts of the tab's inputs and display, the new window size to the server, and
// the configuration stored as the account's font record.
void apply_tab_font(TermTab& tab, dov::FontConfig config, dov::SharedCommandSender telnet_sender);

// Tells the server the tab's current window, when it agreed to NAWS. Any thread.
boost::asio::awaitable<void> send_naws(telnet::SharedNegotiation negotiation, telnet::TelnetSender sender);

// One NAWS update per second at most while the display keeps changing size.
using ResizeWatch = Debouncer<std::monostate>;
std::shared_ptr<ResizeWatch> make_tab_resize_debounce(telnet::SharedNegotiation negotiation,
                                                      dov::SharedCommandSender telnet_sender);

// The display's notifier: a size change updates the window NAWS reports and feeds the watch.
void on_display_resized(const vistra::notice::Resized& resized, const telnet::SharedNegotiation& negotiation,
                        ResizeWatch& watch);

// The record's fields; the font record has no application or clock fonts.
dov::FontConfig font_config_of(const dov::db::FontConfigEntity& record);
dov::db::FontConfigEntity font_record_of(const dov::FontConfig& config);

// The account's font record, or none; storage errors come back as errors.
Result<std::optional<dov::db::FontConfigEntity>> select_account_font(std::int64_t account_id);
// Updates the account's row, leaving absent fields as they are, or inserts it.
Status save_account_font(const dov::db::FontConfigEntity& record);

}  // namespace orvane
