// What the tabs and the UI loop tell remote watch: the tab list, a closed tab and the output of
// built-in commands.
#include "support/tab_session.hpp"

#include "dov_azu_support/remote_types.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

#include "app/ui_loop.hpp"  // last: it brings in X11 macros

namespace orvane {
namespace {

using test::tab_session;

TermTab& open_offline_feed_tab(const std::optional<std::string>& profile) {
    dov::db::AccountInfoEntity account;
    account.profile = profile;
    return tab_session().open(account);
}

// The remote-watch payloads sent since the listener subscribed.
std::vector<dov::RemoteData> remote_payloads(dov::ControlListener& listener) {
    std::vector<dov::RemoteData> found;
    while (auto message = listener.try_recv()) {
        if (auto* remote = std::get_if<dov::control::RemoteData>(&*message)) found.push_back(remote->data);
    }
    return found;
}

TEST(RemoteFeed, TabListNamesEachTabByItsProfileOrElseItsServerKey) {
    auto& s = tab_session();
    TermTab& named = open_offline_feed_tab("named@x");
    TermTab& blank = open_offline_feed_tab("  ");
    blank.server_key = "本地";
    TermTab& none = open_offline_feed_tab(std::nullopt);
    none.server_key = "其他";
    auto listener = dov::control_channel()->subscribe();
    handle_ui_message(s.context, dov::ui::SendTabListToWatcher{});
    const std::vector<dov::RemoteTabData> expected = {{std::to_string(named.tab_id), "named@x"},
                                                      {std::to_string(blank.tab_id), "本地"},
                                                      {std::to_string(none.tab_id), "其他"}};
    // Tabs of earlier tests of the session may still be open: only these three are looked at.
    const auto payloads = remote_payloads(listener);
    ASSERT_EQ(payloads.size(), 1u);
    const auto* tabs = std::get_if<dov::remote::Tabs>(&payloads[0]);
    ASSERT_NE(tabs, nullptr);
    std::vector<dov::RemoteTabData> ours;
    for (const auto& entry : tabs->tabs) {
        if (std::any_of(expected.begin(), expected.end(), [&](const auto& e) { return e.tid == entry.tid; }))
            ours.push_back(entry);
    }
    EXPECT_EQ(ours, expected);
}

TEST(RemoteFeed, ClosingATabThatNeverConnectedTellsTheWatcher) {
    auto& s = tab_session();
    TermTab& tab = open_offline_feed_tab("closing");
    const std::uint64_t id = tab.tab_id;
    auto listener = dov::control_channel()->subscribe();
    (*tab.close_action)();
    ASSERT_TRUE(s.pump_until([&] { return !s.context.open_tabs.contains(id); }));
    const std::vector<dov::RemoteData> expected = {dov::remote::DelTab{dov::RemoteTabData{std::to_string(id), ""}}};
    EXPECT_EQ(remote_payloads(listener), expected);
}

TEST(RemoteFeed, CommandOutputReachesTheWatcherOnlyWhileItIsConnected) {
    auto& s = tab_session();
    TermTab& tab = open_offline_feed_tab("output");
    s.pump_until([] { return true; });
    for (const bool connected : {false, true}) {
        dov::set_watch_connected(connected);
        auto listener = dov::control_channel()->subscribe();
        const std::string text = connected ? "shown remotely" : "kept local";
        handle_ui_message(s.context,
                          dov::ui::DisplayCommandOutput{{vistra::data_packet(vistra::new_text_item(text))}, tab.tab_id});
        const auto payloads = remote_payloads(listener);
        bool local = false;
        // The second output goes on with the first one's unfinished line, in its entry.
        for (const auto& entry : tab.ui.display.entries()) local = local || entry.text.ends_with(text);
        EXPECT_TRUE(local) << text;
        if (!connected) {
            EXPECT_TRUE(payloads.empty());
            continue;
        }
        ASSERT_EQ(payloads.size(), 1u);
        const auto* visible = std::get_if<dov::remote::Visible>(&payloads[0]);
        ASSERT_TRUE(visible);
        EXPECT_EQ(visible->data.tid, std::to_string(tab.tab_id));
        ASSERT_FALSE(visible->data.d.empty());
        EXPECT_EQ(visible->data.d[0].t, std::optional<std::string>(text));
    }
    dov::set_watch_connected(false);
}

}  // namespace
}  // namespace orvane
