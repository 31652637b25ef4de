#pragma once
// The menu's way into the history viewer: a history text file, as a tab's incoming-data logger
// writes it, replayed with the colours, tab stops and links of the live display.
#include "vistra_richdisplay/rich_text.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the active tab lends the viewer.
struct HistoryTabSource {
    std::shared_ptr<std::atomic<std::int32_t>> size_cell;  // the tab's text size
    std::shared_ptr<std::atomic<vistra::Font>> font_cell;  // its display's font
    std::optional<std::filesystem::path> current_file;     // the file it writes now
    std::optional<std::string> profile;                    // its account's profile name
};

// Hands each received chunk of a history file to `show`, in order, markers removed (the blank
// after a marker starts its chunk). A file without markers is one chunk.
void read_history_chunks(std::istream& in, const std::function<void(std::string)>& show);

// A chunk's bytes as text for the processors: UTF-8 (invalid bytes as U+FFFD), the file's own
// line breaks dropped, the escaped line breaks and ESC restored, the first page prompt removed.
std::string history_chunk_text(std::string_view bytes);

// Appends the file to the display through a chain of its own; false when it cannot be opened.
bool replay_history_file(const std::filesystem::path& file, vistra::RichText& display,
                         std::shared_ptr<std::atomic<std::int32_t>> size_cell,
                         std::shared_ptr<std::atomic<vistra::Font>> font_cell);

// The chooser's filter: the profile's files first when a profile is known.
std::string history_file_filter(const std::optional<std::string>& profile);

// "查看当前记录" (`current`) shows the file the active tab writes; "查看历史记录" lets the user pick
// one in the history folder. Failures end the call silently. UI thread.
void open_history_viewer(const std::optional<HistoryTabSource>& tab, bool current);

}  // namespace orvane
