#include "dov_azu_support/data_parsers/incoming_data_logger.hpp"

#include "platform/date_time.hpp"

#include <cstdio>
#include <ctime>
#include <sstream>

#include "platform/debouncer.hpp"
#include "platform/log.hpp"

namespace dov {
namespace {

constexpr const char* kIncomingLogTarget = "dov_azu_support::data_parsers::content_processors";

constexpr std::string_view kDumpStart = "\r\n\u21a7\u21a7\u21a7\u21a7\u21a7\u21a7\r\n";
constexpr std::string_view kDumpMiddle = "\r\n\u21c5\u21c5\u21c5\u21c5\u21c5\u21c5\r\n";
constexpr std::string_view kDumpEnd = "\r\n\u21a5\u21a5\u21a5\u21a5\u21a5\u21a5\r\n";
constexpr std::size_t kDumpBytesPerLine = 30;

std::string label_of(std::string_view profile_name, std::optional<std::uint64_t> tab_ordinal) {
    std::string label(profile_name);
    if (tab_ordinal) label += "_" + std::to_string(*tab_ordinal);
    return label;
}

// "^MM:SS.ffffff^ " in local time.
std::string time_prefix(std::chrono::system_clock::time_point now) {
    const std::tm local = orvane::local_tm(std::chrono::system_clock::to_time_t(now));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        now - std::chrono::floor<std::chrono::seconds>(now));
    char text[32];
    std::snprintf(text, sizeof text, "^%02d:%02d.%06lld^ ", local.tm_min, local.tm_sec,
                  static_cast<long long>(micros.count()));
    return text;
}

// Control bytes as "\xNN"; a line feed also ends a line of the file.
std::string escape_controls(std::string_view chunk) {
    std::string out;
    out.reserve(chunk.size() + chunk.size() / 4);
    for (const char c : chunk) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
            if (byte == '\n') out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string packet_texts(const std::vector<MarkedPacket>& packets) {
    std::ostringstream out;
    for (const MarkedPacket& marked : packets) vistra::fmt_display_packet(out, marked.packet);
    return std::move(out).str();
}

std::string byte_dump(std::string_view chunk, std::string_view texts) {
    std::string out(kDumpStart);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (i > 0 && i % kDumpBytesPerLine == 0) out += "\r\n";
        char number[8];
        std::snprintf(number, sizeof number, "%3u, ", static_cast<unsigned char>(chunk[i]));
        out += number;
    }
    out += kDumpMiddle;
    out += texts;
    out += kDumpEnd;
    return out;
}

}  // namespace

IncomingDataLogger::IncomingDataLogger(std::string_view profile_name,
                                       std::optional<std::uint64_t> tab_ordinal, LoggerMode mode,
                                       std::optional<std::filesystem::path> history_dir,
                                       boost::asio::any_io_executor executor,
                                       std::chrono::steady_clock::duration flush_period)
    : writer_(std::make_shared<Writer>()), mode_(mode) {
    if (mode_ == LoggerMode::Off) return;
    HistoryFile opened = open_history_file(history_dir, label_of(profile_name, tab_ordinal), ".txt");
    if (!opened.writer) return;
    file_path_ = std::move(opened.path);
    writer_->file = std::move(opened.writer);
    flush_debouncer_ = std::make_unique<orvane::Debouncer<std::monostate>>(
        std::move(executor), flush_period, orvane::DebounceMode::interval,
        [writer = writer_] {
            std::lock_guard lock(writer->mutex);
            // What cannot be written now stays buffered for the next write or flush.
            if (writer->file) (void)writer->file->flush();
        });
}

IncomingDataLogger::~IncomingDataLogger() {
    // A flush in progress finishes first; one not started never starts.
    flush_debouncer_.reset();
    std::lock_guard lock(writer_->mutex);
    if (!writer_->file) return;
    if (orvane::Status status = writer_->file->flush(); !status) {
        orvane::log::get(kIncomingLogTarget)->error("关闭异步历史数据文件时出错: {}", status.error().message);
    }
}

void IncomingDataLogger::write_piece(std::string_view bytes, const char* failure) {
    if (orvane::Status status = writer_->file->write(bytes); !status) {
        orvane::log::get(kIncomingLogTarget)->error(fmt::runtime(failure), status.error().message);
    }
}

void IncomingDataLogger::process(std::string_view chunk, std::vector<MarkedPacket>& packets) {
    // The file is set at construction only, so it can be looked at without the lock.
    if (!writer_->file) return;
    std::string prefix;
    std::string body;
    switch (mode_) {
    case LoggerMode::TimedRaw:
        prefix = time_prefix(std::chrono::system_clock::now());
        body = escape_controls(chunk);
        break;
    case LoggerMode::Text:
        body = packet_texts(packets);
        break;
    case LoggerMode::ByteDump:
        body = byte_dump(chunk, packet_texts(packets));
        break;
    case LoggerMode::Off:
        return;
    }
    {
        std::lock_guard lock(writer_->mutex);
        if (!prefix.empty()) write_piece(prefix, "写入时间前缀时出错: {}");
        write_piece(body, "记录历史数据时出错: {}");
    }
    flush_debouncer_->call();
}

}  // namespace dov
