#pragma once
// The restore tool: unpacks a backup archive into the client's data folder on a worker thread
// and shows the outcome in one window.
#include "platform/result.hpp"
#include "platform/ui_channel.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class Fl_Box;
class Fl_Double_Window;

namespace orvane {

// What the worker tells the window, once: done, or failed with its cause.
using RestoreOutcome = Result<void>;

// The process-wide channel from the worker to the UI thread.
UiChannel<RestoreOutcome>& restore_channel();

// How long the extraction waits for other programs (the client that just quit) to close the
// files it would replace.
inline constexpr std::chrono::milliseconds release_wait_limit{15000};

// The bytes free to an unprivileged writer on the file system of an existing folder.
Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder);

// What an archive may unpack to. The sizes are those the archive declares; an entry that
// inflates past its declared size fails while it is read.
struct RestoreLimits {
    // Asked about the data folder, or its nearest existing parent before it is made.
    std::function<Result<std::uint64_t>(const std::filesystem::path&)> free_space = free_disk_space;
    std::uint64_t total_bytes = std::uint64_t{4} << 30;
    std::uint64_t entries = 10'000;
    // An entry up to this size may be compressed any amount, a larger one at most `ratio` to 1.
    std::uint64_t any_ratio_bytes = std::uint64_t{64} << 20;
    std::uint64_t ratio = 200;
};

// Extracts every entry of the ZIP archive into `data_folder`. Entries never reach outside the
// folder: absolute names, drive prefixes, "..", backslashes, links, devices and encrypted
// entries fail, and so does an archive past `limits` or larger than the free space. Every file
// is first written beside its target; only when all of them were written are they renamed over
// their targets, so a refused or broken archive replaces nothing. A database ("*.db") must read
// whole and be the client's, or nothing is replaced; once restored it loses the "-wal" and "-shm"
// files beside it that the archive does not hold. Nothing is written before no other process
// holds one of the files to be replaced, or after `release_wait` has passed with one still held;
// `while_held` is called each time they are found still held.
Result<void> restore_archive(const std::filesystem::path& archive_path,
                             const std::filesystem::path& data_folder,
                             std::chrono::milliseconds release_wait = release_wait_limit,
                             const RestoreLimits& limits = {}, const std::function<void()>& while_held = {});

// What the tool writes to standard error, once, when it starts waiting for other programs.
inline constexpr const char* waiting_for_release_text = "正在等待其他程序关闭要替换的文件";

// Body of the worker thread: restores and sends the outcome on restore_channel(). Says on
// standard error when it has to wait for other programs, so a stuck restore shows why.
void restore_worker(std::filesystem::path archive_path, std::filesystem::path data_folder);

// The tool's window: the state's text, and below it the cause of a failure. UI thread.
struct RestoreWindow {
    Fl_Double_Window* window = nullptr;  // drawn whole, so a new state never shows half drawn
    Fl_Box* label = nullptr;
    Fl_Box* cause = nullptr;
    bool outcome_shown = false;
};
// Shows the window, centred, in the working state; it refuses to close until an outcome shows.
void build_restore_window(RestoreWindow& ui);
void show_restore_outcome(RestoreWindow& ui, const RestoreOutcome& outcome);

// The program: `arguments` are the command-line arguments after the program's name (archive,
// data folder). Returns the exit code: 101 when one is missing, else 0 once the window closed.
int run_restore_window(const std::vector<std::string>& arguments);

}  // namespace orvane
