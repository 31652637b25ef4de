#pragma once
// The one sink behind every logger: filters records, queues them, and a writer thread formats
// and writes them to the standard output and, once opened, to "orvane.log".
#include "platform/log.hpp"
#include "platform/result.hpp"

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace orvane::log {

bool is_dropped(std::string_view target);

// One line of the log file, line break included; control characters of the message but TAB are
// written as "\x1b" (C1 ones as "\u009b").
std::string format_record(const spdlog::details::log_msg& record);

class LogSink final : public spdlog::sinks::sink {
public:
    static constexpr std::size_t queue_limit = 500;
    static constexpr std::uintmax_t split_size = std::uintmax_t{5} << 20;

    // `echo` receives every record too (the standard output); nullptr for none.
    explicit LogSink(std::FILE* echo);
    ~LogSink() override;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    // Starts the file "orvane.log" in `folder`; once.
    Status open_file(const std::string& folder);

    // Blocks while the queue is full.
    void log(const spdlog::details::log_msg& record) override;
    // Waits until every record queued so far is written and flushed.
    void flush() override;
    // The layout is fixed.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    struct LogFile;

    void run();
    void write_out(const spdlog::details::log_msg& record, LogFile* file);
    void flush_outputs(LogFile* file);

    std::FILE* echo_;
    std::unique_ptr<LogFile> file_;  // set once; then used by the writer thread only
    std::mutex mutex_;
    std::condition_variable queued_, space_, flushed_cv_;
    std::deque<spdlog::details::log_msg_buffer> queue_;
    std::uint64_t pushed_ = 0, written_ = 0, flushed_ = 0, flush_asked_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace orvane::log
