#pragma once
// Records everything the server sends into the tab's history text file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "dov_azu_support/data_parsers/content_processor.hpp"
#include "dov_azu_support/history_file.hpp"

namespace orvane {
template <class Arg>
class Debouncer;
}

namespace dov {

enum class LoggerMode : std::uint8_t {
    TimedRaw = 0,  // a time prefix, then the chunk's bytes with control bytes escaped
    Text = 1,      // the texts of the packets the earlier processors made
    ByteDump = 2,  // the bytes as numbers, then the packet texts, between markers
    Off = 3,       // nothing; no file is opened
};

class IncomingDataLogger : public ContentProcessor {
public:
    static constexpr std::chrono::seconds kFlushPeriod{3};

    // The file's label is the profile name, with "_<ordinal>" when the tab has an ordinal.
    // `history_dir` absent: "history" in the working folder.
    IncomingDataLogger(std::string_view profile_name, std::optional<std::uint64_t> tab_ordinal,
                       LoggerMode mode, std::optional<std::filesystem::path> history_dir,
                       boost::asio::any_io_executor executor,
                       std::chrono::steady_clock::duration flush_period = kFlushPeriod);
    // Writes out what is still buffered.
    ~IncomingDataLogger() override;
    IncomingDataLogger(const IncomingDataLogger&) = delete;
    IncomingDataLogger& operator=(const IncomingDataLogger&) = delete;

    // Writes the chunk as the mode asks; never changes the packets.
    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "Incoming Data Logger"; }

    // The open file's full path; absent when none is open or the path is not valid UTF-8.
    const std::optional<std::string>& file_path() const { return file_path_; }

private:
    struct Writer {
        std::mutex mutex;
        std::unique_ptr<BufferedFile> file;
    };

    void write_piece(std::string_view bytes, const char* failure);

    std::optional<std::string> file_path_;
    std::shared_ptr<Writer> writer_;
    LoggerMode mode_;
    std::unique_ptr<orvane::Debouncer<std::monostate>> flush_debouncer_;
};

}  // namespace dov
