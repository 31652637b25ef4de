#include "dov_azu_support/data_parsers/incoming_data_logger.hpp"

#include "platform/date_time.hpp"

#include <cstdio>
#include <ctime>
#include <sstream>
#include <thread>

#include "platform/channels.hpp"
#include "platform/log.hpp"

namespace dov {
namespace {

constexpr const char* kIncomingLogTarget = "dov_azu_support::data_parsers::content_processors";

constexpr std::string_view kDumpStart = "\r\n\u21a7\u21a7\u21a7\u21a7\u21a7\u21a7\r\n";
constexpr std::string_view kDumpMiddle = "\r\n\u21c5\u21c5\u21c5\u21c5\u21c5\u21c5\r\n";
constexpr std::string_view kDumpEnd = "\r\n\u21a5\u21a5\u21a5\u21a5\u21a5\u21a5\r\n";
constexpr std::size_t kDumpBytesPerLine = 30;

// "^MM:SS.ffffff^" in local time: the marker that starts each chunk of the history file.
std::string history_chunk_marker(std::chrono::system_clock::time_point now) {
    const std::tm local = orvane::local_tm(std::chrono::system_clock::to_time_t(now));
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        now - std::chrono::floor<std::chrono::seconds>(now));
    char text[32];
    std::snprintf(text, sizeof text, "^%02d:%02d.%06lld^", local.tm_min, local.tm_sec,
                  static_cast<long long>(micros.count()));
    return text;
}

// Control bytes as "\xNN"; a line feed also ends a line of the file.
std::string escape_controls(std::string_view chunk) {
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(chunk.size() + chunk.size() / 4);
    for (const char c : chunk) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xf]};
            out.append(escaped, sizeof escaped);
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

// One piece of the file, in the order the chain made them. A timed piece holds the chunk as it
// came, which the writer escapes after the time prefix; any other is written as it stands.
struct Piece {
    std::optional<std::chrono::system_clock::time_point> received;
    std::string bytes;
};
using PieceQueue = orvane::BoundedQueue<Piece>;

void report(const orvane::Status& status, const char* failure) {
    if (!status) orvane::log::get(kIncomingLogTarget)->error(fmt::runtime(failure), status.error().message);
}

void write_piece(BufferedFile& file, const Piece& piece) {
    if (piece.received) {
        report(file.write(history_chunk_marker(*piece.received) + " "), "写入时间前缀时出错: {}");
        report(file.write(escape_controls(piece.bytes)), "记录历史数据时出错: {}");
    } else {
        report(file.write(piece.bytes), "记录历史数据时出错: {}");
    }
}

// The periodic flush. What cannot be written now stays buffered for the next write or flush,
// so a failure here is not reported.
void flush_history_file(BufferedFile& file) { (void)file.flush(); }

// Flushes the file at most one period after the first piece written since the last flush.
class FlushDebouncer {
public:
    using Clock = std::chrono::steady_clock;

    explicit FlushDebouncer(Clock::duration period) : period_(period) {}

    void written() {
        if (due_ == nothing_unflushed) due_ = Clock::now() + period_;
    }
    // How long the writer may wait for the next piece; none: until one comes.
    std::optional<Clock::duration> wait_limit() const {
        if (due_ == nothing_unflushed) return std::nullopt;
        return std::max(due_ - Clock::now(), Clock::duration::zero());
    }
    void flush_when_due(BufferedFile& file) {
        if (due_ == nothing_unflushed || Clock::now() < due_) return;
        flush_history_file(file);
        due_ = nothing_unflushed;
    }

private:
    static constexpr Clock::time_point nothing_unflushed = Clock::time_point::max();
    const Clock::duration period_;
    Clock::time_point due_ = nothing_unflushed;
};

// The writer thread: the pieces go to the file in order, flushed as the debouncer says, and
// once more when the queue is closed and drained.
void write_pieces(PieceQueue::Receiver pieces, std::unique_ptr<BufferedFile> file,
                  std::chrono::steady_clock::duration flush_period) {
    FlushDebouncer flush_debouncer(flush_period);
    for (;;) {
        const auto limit = flush_debouncer.wait_limit();
        auto piece = limit ? pieces.recv_for(*limit) : pieces.recv();
        if (piece) {
            write_piece(*file, *piece);
            flush_debouncer.written();
        } else if (!piece.error().is(orvane::ChannelErrc::timed_out)) {
            break;
        }
        flush_debouncer.flush_when_due(*file);
    }
    report(file->flush(), "关闭异步历史数据文件时出错: {}");
}

}  // namespace

std::string history_label(std::string_view profile_name, std::optional<std::uint64_t> tab_ordinal) {
    std::string label(profile_name);
    if (tab_ordinal) label += "_" + std::to_string(*tab_ordinal);
    return label;
}

struct IncomingDataLogger::Writer {
    Writer(std::unique_ptr<BufferedFile> file, std::chrono::steady_clock::duration flush_period) {
        auto ends = PieceQueue::make(kQueuedPieces);
        pieces.emplace(std::move(ends.sender));
        thread = std::thread(write_pieces, std::move(ends.receiver), std::move(file), flush_period);
    }
    // The last sender gone closes the queue: the thread drains it, flushes and ends.
    ~Writer() {
        pieces.reset();
        thread.join();
    }

    std::optional<PieceQueue::Sender> pieces;
    std::thread thread;
};

IncomingDataLogger::IncomingDataLogger(std::string_view profile_name,
                                       std::optional<std::uint64_t> tab_ordinal, LoggerMode mode,
                                       std::optional<std::filesystem::path> history_dir,
                                       std::chrono::steady_clock::duration flush_period)
    : mode_(mode) {
    if (mode_ == LoggerMode::Off) return;
    HistoryFile opened = open_history_file(history_dir, history_label(profile_name, tab_ordinal), ".txt");
    if (!opened.writer) return;
    file_path_ = std::move(opened.path);
    writer_ = std::make_unique<Writer>(std::move(opened.writer), flush_period);
}

IncomingDataLogger::~IncomingDataLogger() = default;

void IncomingDataLogger::process(std::string_view chunk, std::vector<MarkedPacket>& packets) {
    if (!writer_) return;
    Piece piece;
    switch (mode_) {
    case LoggerMode::TimedRaw:
        piece.received = std::chrono::system_clock::now();
        piece.bytes = chunk;
        break;
    case LoggerMode::Text:
        piece.bytes = packet_texts(packets);
        break;
    case LoggerMode::ByteDump:
        piece.bytes = byte_dump(chunk, packet_texts(packets));
        break;
    case LoggerMode::Off:
        return;
    }
    if (auto sent = writer_->pieces->send(std::move(piece)); !sent) {
        orvane::log::get(kIncomingLogTarget)->error("记录历史数据时出错: {}", sent.error().message);
    }
}

}  // namespace dov
