// The watch service's settings file: defaults, partial files, faults, and what reaches remote watch.
#include "remote_watch/watch_code.hpp"
#include "remote_watch/watch_settings.hpp"

#include "remote_watch/watch_session.hpp"
#include "dov_azu_support/settings_file.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane {
namespace {

// The SM2 curve's base point, compressed: a valid key.
constexpr const char* valid_key = "0232C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7";

TEST(WatchSettings, ParsedKeysReplaceOnlyTheirDefaults) {
    const WatchSettings defaults = default_watch_settings();
    EXPECT_EQ(defaults.watcher_page_base_url, "https://watch.orvane.example/open_we_app/watcher/");
    EXPECT_EQ(defaults.server, "watch.orvane.example");
    EXPECT_TRUE(defaults.server_key.empty());

    struct Case {
        const char* text;
        WatchSettings expected;
    };
    const Case cases[] = {
        {"", defaults},
        {"server: 127.0.0.1:8443\n", {"127.0.0.1:8443", "", defaults.watcher_page_base_url}},
        {"server_key: ~\nwatcher_page_base_url: https://w.example/open_we_app/watcher/\nother: [1, 2]\n",
         {defaults.server, "", "https://w.example/open_we_app/watcher/"}},
        {"{server: a.example, server_key: '02AB'}", {"a.example", "02AB", defaults.watcher_page_base_url}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_watch_settings(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(parsed->server, c.expected.server) << c.text;
        EXPECT_EQ(parsed->server_key, c.expected.server_key) << c.text;
        EXPECT_EQ(parsed->watcher_page_base_url, c.expected.watcher_page_base_url) << c.text;
    }
    for (const char* faulty : {"- server\n", "server: [a, b]\n", "server: {host: a}\n", "server: [open\n",
                               "server: a.example\nother: [[[[[[[[1]]]]]]]]\n"}) {
        EXPECT_FALSE(parse_watch_settings(faulty)) << faulty;
    }
}

TEST(WatchSettings, FileThatIsMissingOrFaultyGivesTheDefaults) {
    testkit::TempDir dir;
    EXPECT_EQ(load_watch_settings(dir.path()).server, default_watch_settings().server);
    std::ofstream(dir / "remote_watch.yml") << "server: [broken\n";
    EXPECT_EQ(load_watch_settings(dir.path()).server, default_watch_settings().server);
    std::ofstream(dir / "remote_watch.yml") << "server: 127.0.0.1:9\nserver_key: " << valid_key << "\n";
    EXPECT_EQ(load_watch_settings(dir.path()).server, "127.0.0.1:9");
    EXPECT_EQ(load_watch_settings(dir.path()).server_key, valid_key);

    // A file past the settings files' bound is not read at all.
    const std::string settings = "server: 127.0.0.1:9\n#";
    for (const auto& [size, server] : {std::pair{dov::kYamlSettingsMaxBytes, "127.0.0.1:9"},
                                       std::pair{dov::kYamlSettingsMaxBytes + 1, "watch.orvane.example"}}) {
        std::ofstream(dir / "remote_watch.yml") << settings << std::string(size - settings.size(), 'x');
        EXPECT_EQ(load_watch_settings(dir.path()).server, server) << size;
    }
}

// The key is what lets a registration carry its greeting: a faulty or missing one refuses it.
TEST(WatchSettings, AppliedServerKeyAndPageReachRemoteWatch) {
    struct Case {
        std::string key;
        bool registers;
    };
    const Case cases[] = {
        {valid_key, true},
        {"", false},
        {std::string(valid_key).replace(0, 2, "05"), false},  // not a compressed point
        {std::string(valid_key).replace(4, 2, "XY"), false},   // not hexadecimal
        {std::string(valid_key).substr(1), false},             // odd length
    };
    set_connection_token(*make_connection_code());  // only a fresh code is ever registered
    for (const auto& c : cases) {
        apply_watch_settings({"127.0.0.1:4443", c.key, "https://w.example/open_we_app/watcher/"});
        EXPECT_EQ(watch_server().host, "127.0.0.1:4443");
        EXPECT_EQ(watcher_page_base_url(), "https://w.example/open_we_app/watcher/");
        auto [sender, receiver] = make_watch_queue();
        EXPECT_EQ(register_watch_session(sender).ok(), c.registers) << c.key;
    }
    apply_watch_settings(default_watch_settings());
}

}  // namespace
}  // namespace orvane
