#pragma once
// The account window: the table of saved accounts with its buttons, the form of one account, the
// connect and save buttons, and the list of server templates.
#include "platform/flex.hpp"
#include "windows/hint_input.hpp"

#include "dov_azu_support/db_support/account.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Table.H>
#include <FL/Fl_Value_Input.H>

#include <functional>
#include <memory>
#include <vector>

namespace orvane {

using AccountList = std::vector<dov::db::AccountInfoEntity>;

// A table whose cells are drawn by an installed drawer; Tab moves from cell to cell.
class AccountTableWidget : public Fl_Table {
public:
    using CellDrawer =
        std::function<void(Fl_Table& table, TableContext context, int row, int col, int x, int y, int w, int h)>;

    AccountTableWidget(int x, int y, int w, int h, const char* label = nullptr);
    void set_cell_drawer(CellDrawer drawer) { drawer_ = std::move(drawer); }

    // Width of this table's scrollbars; 0 follows the toolkit's. FLTK 1.3 builds without a
    // per-table size, so the table lays itself out with it whenever it draws or resizes.
    void scrollbar_size(int pixels);
    int scrollbar_size() const { return scrollbar_size_; }

    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

protected:
    void draw() override;
    void draw_cell(TableContext context, int row, int col, int x, int y, int w, int h) override;

private:
    CellDrawer drawer_;
    int scrollbar_size_ = 0;
};

struct AccountTable {
    // The table's rows in table order; empty until the stored accounts are read.
    std::shared_ptr<AccountList> account_list_store;
    AccountTableWidget* table = nullptr;
};

AccountTable account_table_new(int x, int y, int w, int h, const char* label = nullptr);

struct AccountListUi {
    Fl_Double_Window* account_window = nullptr;
    Flex* list_row = nullptr;
    Flex* table_column = nullptr;
    AccountTable account_table;
    Fl_Pack* list_buttons = nullptr;
    Fl_Button* add_button = nullptr;
    Fl_Button* copy_button = nullptr;
    Fl_Button* delete_button = nullptr;
    Fl_Box* icon_box = nullptr;
    Fl_Group* form_group = nullptr;
    Fl_Input* address_input = nullptr;
    Fl_Value_Input* port_input = nullptr;
    Fl_Box* copied_mark = nullptr;
    Fl_Input* username_input = nullptr;
    Fl_Input* password_input = nullptr;
    Fl_Input* uname_prompt_input = nullptr;
    Fl_Input* pass_prompt_input = nullptr;
    Fl_Input* login_suc_prompt_input = nullptr;
    Fl_Value_Input* cache_size_input = nullptr;
    Fl_Input* description_input = nullptr;
    Fl_Choice* config_version_choice = nullptr;
    HintInput profile_input;
    Fl_Value_Input* max_versions_input = nullptr;
    Fl_Round_Button* timers_on_login_radio = nullptr;
    Fl_Round_Button* timers_off_radio = nullptr;
    Fl_Check_Button* triggers_check = nullptr;
    Fl_Pack* action_pack = nullptr;
    Fl_Check_Button* close_on_login_check = nullptr;
    Fl_Button* connect_button = nullptr;
    Fl_Button* save_button = nullptr;
    Fl_Browser* template_browser = nullptr;
};

// Builds and shows the modal window. The caller owns the window.
AccountListUi build_account_list_window();

}  // namespace orvane
