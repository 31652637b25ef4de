#pragma once
// The account window: the stored accounts in a table, the form of the one being edited, the
// server templates, and the actions that save, copy, delete and connect accounts.
#include "windows/account_list.hpp"

#include "dov_azu_support/db_support/config_version.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

using dov::db::AccountInfoEntity;
// The record the form edits, and how many records the form was given so far: a save that
// ends after the form moved on to another record knows its record is no longer there.
struct FormAccount : Guarded<std::optional<AccountInfoEntity>> {
    std::uint64_t given = 0;  // under the mutex
};
using CurrentAccount = std::shared_ptr<FormAccount>;

// Copies share the flag, the current record and the widgets.
struct AccountWindowState {
    std::shared_ptr<std::atomic<bool>> callbacks_installed;
    CurrentAccount current_account;
    AccountListUi ui;
};

// The one window, built on first use. UI thread for all of these.
AccountWindowState& account_window_instance();
// Wires the window on its first call; does not show it.
AccountWindowState show_account_window();
// Shows the window and reloads the account list and the server templates.
void open_account_window();

void show_account_in_form(const AccountWindowState& state, const std::optional<AccountList>& list);
void set_accounts(AccountTable& table, AccountList list);
std::optional<AccountInfoEntity> account_at(const AccountTable& table, int row);
void fill_version_choice(const AccountWindowState& state,
                         const std::vector<dov::db::ConfigVersionEntity>& versions);
// The loop's handling of a list reload without a list: empty form record, reload.
void reset_account_list(const AccountWindowState& state);

// Starts the list load on the runtime; a failure shows its text over `anchor`.
void spawn_load_account_list(Fl_Widget* anchor);

// The actions, callable from the widgets' callbacks and from tests.
void save_account_from_form(const AccountWindowState& state);
void confirm_delete_account(const AccountWindowState& state);
void new_account(const AccountWindowState& state);
void copy_account(const AccountWindowState& state);
void connect_account(const AccountWindowState& state);
void on_template_selected(const AccountWindowState& state);
void on_version_choice_released(const AccountWindowState& state);

// The clock of the actions' once-a-second throttle (the steady clock unless set): a test moves it
// on instead of waiting. UI thread, like the actions.
using ThrottleClock = std::function<std::chrono::steady_clock::time_point()>;
void set_throttle_clock(ThrottleClock now);

// Fills the template browser from "servers.json" of the resources folder: the file is read and
// the icons decoded on the runtime, the names shown first, each line's icon once decoded.
void load_server_templates(Fl_Browser* template_browser, Fl_Box* template_icon);
// The icon of a template, or none: an "svg", "png", "jpg" or "jpeg" file named by its absolute
// path or inside the resources folder (".." is refused). Only a regular file of at most
// kTemplateIconMaxBytes is read, so a FIFO or a device named as an icon holds up nothing. Any
// thread.
inline constexpr std::uintmax_t kTemplateIconMaxBytes = 8u << 20;
std::unique_ptr<Fl_Image> load_template_icon(const std::string& icon, int size);

}  // namespace orvane
