#include "log_sink.hpp"

#include "date_time_text.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvane::log {

namespace {

constexpr std::size_t time_width = 27;

std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARN";
        default: return "ERROR";
    }
}

// Paths relative to the source tree read better than the build's absolute ones.
std::string_view source_file(const char* path) {
    std::string_view file(path);
#ifdef ORVANE_SOURCE_ROOT
    constexpr std::string_view root = ORVANE_SOURCE_ROOT;
    if (file.starts_with(root)) file.remove_prefix(root.size());
#endif
    // Compilers run with paths relative to the build folder (as ccache has them) name the
    // sources from there.
    while (file.starts_with("../")) file.remove_prefix(3);
    return file;
}

void append_hex(std::string& line, const char* prefix, unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    line += prefix;
    line += digits[byte >> 4];
    line += digits[byte & 0xF];
}

// Text from outside (profile names, server lines) may hold control characters: written as they
// are they would act on the terminal that shows the log, or break the record's one line.
void append_escaped(std::string& line, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            append_hex(line, "\\x", c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
            append_hex(line, "\\u00", next);
            ++i;
        } else {
            line += static_cast<char>(c);
        }
    }
}

}  // namespace

// Only the listed targets themselves: their sub-targets (the version clean-up's
// "dov_azu_support::db_support::config_ver") still reach the file.
bool is_dropped(std::string_view target) {
    return std::find(dropped_targets.begin(), dropped_targets.end(), target) != dropped_targets.end();
}

std::string format_record(const spdlog::details::log_msg& record) {
    std::string line = format_wall_clock(to_local(record.time), ' ', ':');
    if (line.size() < time_width) line.resize(time_width, ' ');
    line += " [";
    line += level_name(record.level);
    line += "] ";
    const bool with_source = record.level >= spdlog::level::warn && !record.source.empty();
    if (with_source) {
        line += '[';
        line += source_file(record.source.filename);
        line += ':';
        line += std::to_string(record.source.line);
        line += "] ";
    }
    append_escaped(line, std::string_view(record.payload.data(), record.payload.size()));
    line += '\n';
    return line;
}

struct LogSink::LogFile {
    std::string folder;
    std::string path;
    std::FILE* out = nullptr;
    std::uintmax_t size = 0;  // bytes in the file, buffered ones included

    ~LogFile() {
        if (out) std::fclose(out);
    }

    // Keeps the full log under a time-stamped name and starts over; on a failed copy it keeps
    // writing to the one file rather than lose what it holds.
    void split() {
        std::fflush(out);
        const std::string name =
            folder + "/orvane" + format_wall_clock(to_local(std::chrono::system_clock::now()), 'T', '-') + ".log";
        std::error_code error;
        if (!std::filesystem::copy_file(path, name, error)) return;
        if (::ftruncate(::fileno(out), 0) == 0) size = 0;
    }

    void write(const std::string& line) {
        if (size > 0 && size + line.size() >= split_size) split();
        size += std::fwrite(line.data(), 1, line.size(), out);
    }
};

LogSink::LogSink(std::FILE* echo) : echo_(echo) {
    set_level(spdlog::level::debug);
    writer_ = std::thread([this] { run(); });
}

LogSink::~LogSink() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_one();
    writer_.join();
}

Status LogSink::open_file(const std::string& folder) {
    std::error_code ignored;  // opening the file decides
    std::filesystem::create_directories(folder, ignored);
    auto file = std::make_unique<LogFile>();
    file->folder = folder;
    file->path = folder + "/orvane.log";
    file->out = std::fopen(file->path.c_str(), "ae");
    if (!file->out) return fail("打开日志文件失败: " + file->path + ": " + std::strerror(errno));
    file->size = std::filesystem::file_size(file->path, ignored);
    if (ignored) file->size = 0;
    flush();  // what was logged before goes to the standard output only
    std::lock_guard lock(mutex_);
    if (file_) return fail("日志文件已经打开: " + file_->path);
    file_ = std::move(file);
    return {};
}

void LogSink::log(const spdlog::details::log_msg& record) {
    if (record.level < spdlog::level::debug || record.level == spdlog::level::off) return;
    if (is_dropped(std::string_view(record.logger_name.data(), record.logger_name.size()))) return;
    spdlog::details::log_msg_buffer copy(record);
    {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return queue_.size() < queue_limit; });
        queue_.push_back(std::move(copy));
        ++pushed_;
    }
    queued_.notify_one();
}

void LogSink::flush() {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = pushed_;
    if (flushed_ >= target) return;
    flush_asked_ = std::max(flush_asked_, target);
    flushed_cv_.wait(lock, [&] { return flushed_ >= target; });
}

void LogSink::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        spdlog::details::log_msg_buffer record = std::move(queue_.front());
        queue_.pop_front();
        LogFile* file = file_.get();
        lock.unlock();
        space_.notify_one();
        write_out(record, file);
        lock.lock();
        ++written_;
        if (queue_.empty() || (flush_asked_ > flushed_ && written_ >= flush_asked_)) {
            lock.unlock();
            flush_outputs(file);
            lock.lock();
            flushed_ = written_;
            flushed_cv_.notify_all();
        }
    }
}

void LogSink::write_out(const spdlog::details::log_msg& record, LogFile* file) {
    const std::string line = format_record(record);
    if (echo_) std::fwrite(line.data(), 1, line.size(), echo_);
    if (file) file->write(line);
}

void LogSink::flush_outputs(LogFile* file) {
    if (echo_) std::fflush(echo_);
    if (file) std::fflush(file->out);
}

}  // namespace orvane::log
