#pragma once
// Records everything the server sends into the tab's history text file. The file is written by
// a thread of its own, fed in order through a bounded queue, so the receive chain never waits
// for the disk unless the writer falls far behind.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dov_azu_support/data_parsers/content_processor.hpp"
#include "dov_azu_support/history_file.hpp"

namespace dov {

enum class LoggerMode : std::uint8_t {
    TimedRaw = 0,  // a time prefix, then the chunk's bytes with control bytes escaped
    Text = 1,      // the texts of the packets the earlier processors made
    ByteDump = 2,  // the bytes as numbers, then the packet texts, between markers
    Off = 3,       // nothing; no file is opened
};

// The label a tab's history files go under: the profile name, with "_<ordinal>" when the tab
// has an ordinal. Its pictures are saved under the same label.
std::string history_label(std::string_view profile_name, std::optional<std::uint64_t> tab_ordinal);

class IncomingDataLogger : public ContentProcessor {
public:
    static constexpr std::chrono::seconds kFlushPeriod{3};

    // The file's label is history_label's. `history_dir` absent: "history" in the working
    // folder. What is written reaches the file at most `flush_period` later.
    IncomingDataLogger(std::string_view profile_name, std::optional<std::uint64_t> tab_ordinal,
                       LoggerMode mode, std::optional<std::filesystem::path> history_dir,
                       std::chrono::steady_clock::duration flush_period = kFlushPeriod);
    // Waits until everything handed to the writer is in the file.
    ~IncomingDataLogger() override;
    IncomingDataLogger(const IncomingDataLogger&) = delete;
    IncomingDataLogger& operator=(const IncomingDataLogger&) = delete;

    // Writes the chunk as the mode asks; never changes the packets.
    void process(std::string_view chunk, std::vector<MarkedPacket>& packets) override;
    std::string_view name() const override { return "Incoming Data Logger"; }

    // The open file's full path; absent when none is open or the path is not valid UTF-8.
    const std::optional<std::string>& file_path() const { return file_path_; }

    // Pieces of the file waiting for the writer at most; the chain waits beyond them.
    static constexpr std::size_t kQueuedPieces = 256;

private:
    struct Writer;

    std::optional<std::string> file_path_;
    std::unique_ptr<Writer> writer_;
    LoggerMode mode_;
};

}  // namespace dov
