// An account's own fonts on its terminal tab: applied to the tab's widgets, told to the server as
// the new window size, stored, and applied again when the account's tab is opened next.
#include "support/stored_account.hpp"
#include "support/telnet_peer.hpp"

#include "terminal/tab_font.hpp"

#include "dov_azu_support/db_support/database.hpp"
#include "telnet_client/iac_handler.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros
#include "support/tab_session.hpp"

namespace orvane {
namespace {

constexpr std::int64_t account_id = 5410111;

std::string shown_text(const TermTab& tab) {
    std::string text;
    for (const auto& entry : tab.ui.display.entries()) text += entry.text;
    return text;
}

// The window-size bytes of the display's grid (below 255 here, so nothing is escaped).
std::string naws_of(const TermTab& tab) {
    auto [columns, rows] = tab.ui.display.grid_size();
    const auto size = telnet::naws_size_bytes(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
    return std::string(size.begin(), size.end());
}

const std::string peer_asks_window_size = "\xff\xfd\x1f";
const std::string window_size_announced = "\xff\xfb\x1f\xff\xfa\x1f";

class TabFontTest : public testing::Test {
protected:
    TabFontTest() { test::store_account_row(account_id); }
    ~TabFontTest() override {
        for (const char* table : {"account_font_config", "account_info"}) {
            auto done = dov::db::db_pool()->execute({std::string("delete from ") + table + " where id = ?", {account_id}});
            EXPECT_TRUE(done) << done.error().message;
        }
    }

    // The account's tab on a new connection to the peer, once the server asked for the window
    // size and was told it.
    TermTab& open_tab() {
        dov::db::AccountInfoEntity account;
        account.id = account_id;
        account.profile = "字体";
        account.server_address = "127.0.0.1";
        account.server_port = peer.port();
        const int before = peer.connections();
        TermTab& tab = s.open(account);
        EXPECT_TRUE(s.pump_until([&] { return peer.connections() == before + 1; }));
        EXPECT_TRUE(s.pump_until([&] { return shown_text(tab).find("成功！") != std::string::npos; }));
        peer.send(peer_asks_window_size);
        EXPECT_TRUE(s.pump_until([&] { return peer.received().find(window_size_announced) != std::string::npos; }));
        return tab;
    }

    test::TabSession& s = test::tab_session();
    test::TelnetPeer peer;
};

TEST_F(TabFontTest, AFontChangeReachesTheServerIsStoredAndComesBackWithTheTab) {
    TermTab& first = open_tab();
    ASSERT_FALSE(select_account_font(account_id).value()) << "a fresh account has no font record";
    EXPECT_FALSE(first.font_config);
    const std::string opening_size = naws_of(first);

    // As the font settings send it: an empty command font name and no display font name.
    dov::FontConfig fonts;
    fonts.id = account_id;
    fonts.cmd_font_name = "";
    fonts.cmd_font_size = 20;
    fonts.mp_font_size = 30;
    fonts.cmd_font_color = "#00FF00";
    dov::send_ui_message(dov::ui::ApplyTabFont{first.tab_id, fonts, first.telnet_sender});
    ASSERT_TRUE(s.pump_until([&] { return first.ui.display.text_size() == 30; }));
    EXPECT_EQ(first.ui.display.text_font(), 0);
    EXPECT_EQ(first.text_size->load(), 30);
    for (Fl_Input* input : {static_cast<Fl_Input*>(first.ui.command_input), static_cast<Fl_Input*>(first.ui.search_input)}) {
        EXPECT_EQ(input->textfont(), 8);
        EXPECT_EQ(input->textsize(), 20);
    }
    EXPECT_EQ(first.font_config, fonts);

    const std::string smaller_window = "\xff\xfa\x1f" + naws_of(first) + "\xff\xf0";
    EXPECT_NE(naws_of(first), opening_size) << "a larger font leaves fewer columns and rows";
    EXPECT_TRUE(s.pump_until([&] { return peer.received().find(smaller_window) != std::string::npos; }))
        << testing::PrintToString(peer.received());

    ASSERT_TRUE(s.pump_until([] { return select_account_font(account_id).value().has_value(); }));
    EXPECT_EQ(select_account_font(account_id).value(), font_record_of(fonts));

    (*first.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return s.context.open_tabs.empty(); }));
    TermTab& again = open_tab();
    EXPECT_TRUE(s.pump_until([&] { return again.ui.display.text_size() == 30; }));
    EXPECT_EQ(again.ui.command_input->textsize(), 20);
    EXPECT_EQ(again.font_config, font_config_of(font_record_of(fonts)));
    // The reopened tab told the server the window of the stored font.
    EXPECT_NE(peer.received().find(window_size_announced + naws_of(again) + "\xff\xf0"), std::string::npos)
        << testing::PrintToString(peer.received());
}

}  // namespace
}  // namespace orvane
