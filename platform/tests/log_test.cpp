#include "platform/date_time.hpp"
#include "platform/log.hpp"

#include "log_sink.hpp"

#include <gtest/gtest.h>
#include <testkit/testkit.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono;
using orvane::log::LogSink;
using spdlog::details::log_msg;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// 2025-03-01 09:05:07.5 on the local wall clock, whatever the zone.
system_clock::time_point local_morning() {
    const auto wall = sys_days{year{2025} / 3 / 1} + hours{9} + minutes{5} + seconds{7} + milliseconds{500};
    return time_point_cast<system_clock::duration>(wall - orvane::local_utc_offset());
}

log_msg record(std::string_view target, spdlog::level::level_enum level, std::string_view text,
               spdlog::source_loc source = {}) {
    return log_msg(local_morning(), source, target, level, text);
}

TEST(LogFile, WritesOneLinePerRecordInTheFixedLayout) {
    testkit::TempDir dir;
    const std::string folder = (dir / "missing/parent/logs").string();
    {
        LogSink sink(nullptr);
        ASSERT_TRUE(sink.open_file(folder));
        const spdlog::source_loc here{__FILE__, 42, "f"};  // the build gives absolute paths
        sink.log(record("orvane", spdlog::level::trace, "trace is dropped"));
        sink.log(record("orvane", spdlog::level::debug, "调试 text", here));
        sink.log(record("orvane::account", spdlog::level::info, "info"));
        sink.log(record("orvane", spdlog::level::warn, "警告", here));
        sink.log(record("orvane", spdlog::level::err, "error without source"));
        sink.log(record("orvane", spdlog::level::critical, "critical", {"/elsewhere/x.cpp", 7, "g"}));
        sink.flush();
    }
    const std::string time = "2025-03-01 09:05:07.5      ";
    ASSERT_EQ(time.size(), 27u);
    const std::vector<std::string> expected = {
        time + " [DEBUG] 调试 text",
        time + " [INFO] info",
        time + " [WARN] [platform/tests/log_test.cpp:42] 警告",
        time + " [ERROR] error without source",
        time + " [ERROR] [/elsewhere/x.cpp:7] critical",
    };
    EXPECT_EQ(lines_of(read_file(fs::path(folder) / "orvane.log")), expected);
}

TEST(LogFile, DropsExactlyTheFilteredTargets) {
    const struct {
        const char* target;
        bool kept;
    } cases[] = {
        {"dov_azu_support::db_support", false},
        {"dov_azu_support::db_support::config_ver", true},
        {"dov_azu_support::db_support::account", true},
        {"sqlite::sql", false},
        {"curl::connect", false},
        {"curl::resolve", false},
        {"curl::pool::idle", true},
        {"dov_azu_support::db_supported", true},
        {"dov_azu_support", true},
        {"dov_azu_support::script_runner", true},
        {"curl", true},
        {"orvane::terminal", true},
        {"", true},
    };
    testkit::TempDir dir;
    {
        LogSink sink(nullptr);
        ASSERT_TRUE(sink.open_file(dir.path().string()));
        for (const auto& c : cases) sink.log(record(c.target, spdlog::level::info, std::string("from ") + c.target));
        sink.flush();
    }
    const std::string text = read_file(dir / "orvane.log");
    for (const auto& c : cases) {
        const bool found = text.find(std::string("from ") + c.target + "\n") != std::string::npos;
        EXPECT_EQ(found, c.kept) << "target '" << c.target << "'";
    }
}

// Outside text (a profile name, a server line) reaches the log with its control characters
// escaped: none acts on the terminal that shows the log, and every record stays one line.
TEST(LogFile, ControlCharactersOfMessagesAreEscaped) {
    const struct {
        const char* message;
        const char* written;
    } cases[] = {
        {"账号 \x1b[31mred\x07", "账号 \\x1b[31mred\\x07"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {"del\x7f nul", "del\\x7f nul"},
        {"c1 \xc2\x9b" "2J \xc2\xa0kept", "c1 \\u009b2J \xc2\xa0kept"},
        {"tab\tkept", "tab\tkept"},
    };
    testkit::TempDir dir;
    {
        LogSink sink(nullptr);
        ASSERT_TRUE(sink.open_file(dir.path().string()));
        for (const auto& c : cases) sink.log(record("orvane::account", spdlog::level::info, c.message));
        sink.log(record("orvane", spdlog::level::info, std::string_view("nul\0byte", 8)));
        sink.flush();
    }
    const std::vector<std::string> lines = lines_of(read_file(dir / "orvane.log"));
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[i].substr(35), cases[i].written) << cases[i].written;
    }
    EXPECT_EQ(lines.back().substr(35), "nul\\x00byte");
}

TEST(LogFile, SplitsAtFiveMebibytesContinuingAnEarlierLog) {
    testkit::TempDir dir;
    const fs::path log = dir / "orvane.log";
    const fs::path older_split = dir / "orvane2020-01-01T00-00-00.log";
    std::ofstream(older_split) << "older\n";
    const std::string earlier(LogSink::split_size - 60, 'x');
    std::ofstream(log, std::ios::binary) << earlier;

    const std::string first = orvane::log::format_record(record("orvane", spdlog::level::info, "first"));
    const std::string second = orvane::log::format_record(record("orvane", spdlog::level::info, "second"));
    ASSERT_LT(earlier.size() + first.size(), LogSink::split_size);
    ASSERT_GE(earlier.size() + first.size() + second.size(), LogSink::split_size);
    {
        LogSink sink(nullptr);
        ASSERT_TRUE(sink.open_file(dir.path().string()));
        sink.log(record("orvane", spdlog::level::info, "first"));
        sink.log(record("orvane", spdlog::level::info, "second"));
        sink.flush();
    }
    EXPECT_EQ(read_file(log), second);
    EXPECT_EQ(read_file(older_split), "older\n");

    const std::regex split_name(R"(orvane\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d(\.\d{1,9})?\.log)");
    std::vector<fs::path> splits;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (entry.path() != older_split && entry.path() != log) {
            EXPECT_TRUE(std::regex_match(name, split_name)) << name;
            splits.push_back(entry.path());
        }
    }
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(read_file(splits[0]), earlier + first);
}

TEST(LogFile, KeepsEveryRecordOfConcurrentWriters) {
    constexpr int threads = 4, per_thread = 2000;  // far more than the queue holds
    testkit::TempDir dir;
    {
        auto sink = std::make_shared<LogSink>(nullptr);
        ASSERT_TRUE(sink->open_file(dir.path().string()));
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([sink, t] {
                spdlog::logger logger("orvane::worker" + std::to_string(t), sink);
                logger.set_level(spdlog::level::debug);
                for (int i = 0; i < per_thread; ++i) logger.debug("record {} {}", t, i);
            });
        for (auto& writer : writers) writer.join();
    }  // the sink's end writes what is still queued
    const auto lines = lines_of(read_file(dir / "orvane.log"));
    ASSERT_EQ(lines.size(), std::size_t{threads * per_thread});
    EXPECT_NE(lines.back().find("[DEBUG] record"), std::string::npos);
}

// The process-wide log: the only test that starts it.
TEST(Log, FileLogReachesEveryLoggerAndPlacesWarningsAndErrors) {
    testkit::TempDir dir;
    const fs::path folder = dir / "logs";
    fs::create_directories(folder);
    std::ofstream(folder / "orvane.log") << "from the last run\n";

    auto early = orvane::log::get("orvane::early");
    early->info("before the file log");
    ASSERT_TRUE(orvane::log::init_logger(folder.string()));
    EXPECT_FALSE(orvane::log::init_logger((dir / "other").string()));

    early->info("早 after start");
    orvane::log::get("orvane::late")->debug("late debug");
    orvane::log::get("dov_azu_support::db_support")->info("storage chatter");
    spdlog::warn("through the default logger");
    EXPECT_EQ(orvane::log::get("orvane::early"), early);

    // Each way the code logs a warning or an error names the line that logged it.
    struct Placed {
        int line;
        std::string written;
    };
    std::vector<Placed> placed;
    const auto at = [&](int line, std::string written) { placed.push_back({line, std::move(written)}); };
    const std::string runtime_text = "原样 {} 保留";
    at(__LINE__, "[ERROR] 格式 7"); orvane::log::get("orvane::placed")->error("格式 {}", 7);
    at(__LINE__, "[WARN] 警告 a b"); orvane::log::get("orvane::placed")->warn("警告 {} {}", "a", std::string("b"));
    at(__LINE__, "[ERROR] 原样 {} 保留"); orvane::log::get("orvane::placed")->error(runtime_text);
    at(__LINE__, "[WARN] 运行时 3"); orvane::log::get("orvane::placed")->warn(fmt::runtime("运行时 {}"), 3);
    at(__LINE__, "[ERROR] 严重"); orvane::log::get("orvane::placed")->critical("严重");
    auto& held = *orvane::log::get("orvane::placed");
    at(__LINE__, "[ERROR] 引用 1"); held.error("引用 {}", 1);
    at(__LINE__, "[WARN] 宏 2"); SPDLOG_LOGGER_WARN(early, "宏 {}", 2);
    orvane::log::get("orvane::placed")->info("信息没有位置");
    orvane::log::flush();

    const std::string text = read_file(folder / "orvane.log");
    EXPECT_TRUE(text.starts_with("from the last run\n"));
    EXPECT_NE(text.find(" [INFO] 早 after start\n"), std::string::npos);
    EXPECT_NE(text.find(" [DEBUG] late debug\n"), std::string::npos);
    EXPECT_NE(text.find(" [WARN] through the default logger\n"), std::string::npos);
    EXPECT_EQ(text.find("before the file log"), std::string::npos);
    EXPECT_EQ(text.find("storage chatter"), std::string::npos);
    for (const Placed& p : placed) {
        const std::string level = p.written.substr(0, p.written.find(']') + 1);
        const std::string line =
            level + " [platform/tests/log_test.cpp:" + std::to_string(p.line) + "]" + p.written.substr(level.size()) + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_NE(text.find(" [INFO] 信息没有位置\n"), std::string::npos);
}

}  // namespace
