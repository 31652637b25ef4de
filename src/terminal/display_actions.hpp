#pragma once
// What a terminal tab does with the notices of its display: picked link commands go to the
// server, size changes to the tab's resize watch, and the image menu copies, fetches again or
// saves the picture. UI thread.
#include "dov_azu_support/data_parsers/mxp_image_processor.hpp"
#include "dov_azu_support/script_runner/run_state.hpp"
#include "platform/result.hpp"
#include "telnet_client/telnet_sender.hpp"
#include "vistra_richdisplay/rich_text.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

struct DisplayActionTarget {
    dov::SharedCommandSender telnet_sender;
    // The tab's resize watch: keeps the latest size with the sender to tell it to.
    std::function<void(const vistra::notice::Resized&, telnet::TelnetSender)> report_size;
    dov::ImageTarget image_target;  // the tab's label source text and history folder
    std::uint64_t tab_id = 0;
    dov::SharedHttpClient http_client;
    dov::ImageOutcomeSink image_sink;  // where fetched pictures are handed to the UI
};

void on_display_action(const DisplayActionTarget& tab, const vistra::DisplayNotice& notice);

// Queues the bytes on the tab's current sender from a runtime task; a failure is logged with
// `failure_text` before the cause.
void send_from_ui(const dov::SharedCommandSender& telnet_sender, telnet::Bytes bytes, std::string failure_text);

// The last component of an image address, offered as the file name to save under.
std::optional<std::string> image_file_name(const std::string& address);

// Copies the picture's cached file to `chosen`, replacing a file there.
Status save_cached_image(const std::optional<vistra::CacheFile>& cache_file, const std::string& chosen);

}  // namespace orvane
