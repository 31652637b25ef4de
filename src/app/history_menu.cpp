#include "app/history_menu.hpp"
#include "platform/process.hpp"
#include "platform/work_area.hpp"

#include "app/folders.hpp"
#include "terminal/history_viewer.hpp"

#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"
#include "dov_azu_support/shared_utils.hpp"
#include "dov_azu_support/utf8_check.hpp"

#include <FL/Fl_Native_File_Chooser.H>

#include <algorithm>
#include <fstream>
#include <vector>

namespace orvane {

namespace {

// "^MM:SS.ffffff^": the receive time that starts every recorded chunk.
constexpr std::string_view kMarkerShape = "^99:99.999999^";

// Carets in the received text are no marker: only the full time shape is.
bool ends_with_marker(std::string_view text) {
    if (text.size() < kMarkerShape.size()) return false;
    const std::string_view tail = text.substr(text.size() - kMarkerShape.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char want = kMarkerShape[i];
        const bool fits = want == '9' ? tail[i] >= '0' && tail[i] <= '9' : tail[i] == want;
        if (!fits) return false;
    }
    return true;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// Answers the processors would send go nowhere: nothing reads this queue.
telnet::TelnetSender unconnected_sender() {
    auto ends = telnet::OutgoingQueue::make(1);
    return telnet::TelnetSender(std::move(ends.sender));
}

dov::ProcessorChain replay_chain(std::shared_ptr<std::atomic<std::int32_t>> size_cell,
                                 std::shared_ptr<std::atomic<vistra::Font>> font_cell) {
    dov::ProcessorChain chain;
    chain.push_back(std::make_unique<dov::AnsiProcessor>(std::nullopt, unconnected_sender(), "", nullptr));
    chain.push_back(std::make_unique<dov::TabProcessor>());
    // A history file keeps the server's text but none of its telnet commands, so an MXP agreed by
    // negotiation leaves no trace in it: MXP is on from the start. Without the server's MXP mode
    // sequences, which it sends only once MXP is agreed, no markup is read either way.
    auto mxp = std::make_unique<dov::MxpProcessor>(unconnected_sender(), std::make_shared<const std::atomic<bool>>(true));
    mxp->add_tag_handler(std::make_shared<dov::MxpHeadProcessor>(
        std::move(font_cell), std::move(size_cell),
        [](vistra::Font font) { return static_cast<vistra::Font>(dov::bold_font_of(static_cast<Fl_Font>(font))); }));
    mxp->add_tag_handler(std::make_shared<dov::MxpSendProcessor>());
    mxp->add_tag_handler(std::make_shared<dov::MxpExpireProcessor>());
    chain.push_back(std::move(mxp));
    return chain;
}

std::optional<std::filesystem::path> choose_history_file(const std::optional<std::string>& profile) {
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title("历史消息目录");
    const std::string folder = history_dir();
    const std::string filter = history_file_filter(profile);
    chooser.directory(folder.c_str());
    chooser.filter(filter.c_str());
    if (chooser.show() != 0 || !chooser.filename()) return std::nullopt;
    return std::filesystem::path(chooser.filename());
}

}  // namespace

void read_history_chunks(std::istream& in, const std::function<void(std::string)>& show) {
    std::string chunk;
    chunk.reserve(2048);
    char byte = 0;
    while (in.get(byte)) {
        chunk.push_back(byte);
        if (byte != kMarkerShape.back() || !ends_with_marker(chunk)) continue;
        chunk.resize(chunk.size() - kMarkerShape.size());
        if (!chunk.empty()) show(std::exchange(chunk, {}));
    }
    if (!chunk.empty()) show(std::move(chunk));
}

std::string history_chunk_text(std::string_view bytes) {
    std::string text = dov::utf8_lossy(bytes);
    replace_all(text, "\r\n", "");
    replace_all(text, "\\x0d\\x0a", "\n");
    replace_all(text, "\\x0d\\x00", "");
    replace_all(text, "\\x1b", "\x1b");
    return remove_page_break(std::move(text));
}

bool replay_history_file(const std::filesystem::path& file, vistra::RichText& display,
                         std::shared_ptr<std::atomic<std::int32_t>> size_cell,
                         std::shared_ptr<std::atomic<vistra::Font>> font_cell) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    dov::ProcessorChain chain = replay_chain(std::move(size_cell), std::move(font_cell));
    const auto show = [&](std::vector<dov::MarkedPacket> marked) {
        std::vector<vistra::DisplayPacket> packets;
        for (dov::MarkedPacket& one : marked) packets.push_back(std::move(one.packet));
        display.apply_packets(std::move(packets));
    };
    read_history_chunks(in, [&](std::string chunk) { show(dov::run_processor_chain(chain, history_chunk_text(chunk))); });
    // The file's end is the session's: what waited there for the rest of a tag is shown as it stands.
    show(dov::release_held_text(chain));
    // A screen the session left up joins the flowing text, so the record shows every line.
    display.apply_packets({vistra::packet::PanelFlowEnd{}});
    // A long file's chunks and packets were freed between the entries that stay.
    return_free_memory();
    return true;
}

std::string history_file_filter(const std::optional<std::string>& profile) {
    std::string filter = "Orvane History File\t";
    if (!profile) return filter;
    std::string pattern = *profile;
    std::replace(pattern.begin(), pattern.end(), ':', '_');
    std::replace(pattern.begin(), pattern.end(), '@', '_');
    return filter + "*" + pattern + "*.txt";
}

void open_history_viewer(const std::optional<HistoryTabSource>& tab, bool current) {
    std::error_code error;
    if (!std::filesystem::is_directory(history_dir(), error)) return;
    auto size_cell = tab ? tab->size_cell : std::make_shared<std::atomic<std::int32_t>>(0);
    auto font_cell = tab ? tab->font_cell : std::make_shared<std::atomic<vistra::Font>>(0);
    std::optional<std::filesystem::path> file;
    if (current) {
        if (tab) file = tab->current_file;
    } else {
        file = choose_history_file(tab ? tab->profile : std::nullopt);
    }
    if (!file || !std::filesystem::exists(*file, error)) return;

    HistoryViewerUi viewer = history_viewer_instance();
    if (file->has_filename()) {
        viewer.history_window->copy_label(("查看历史消息 - " + file->filename().string()).c_str());
    }
    show_in_work_area(*viewer.history_window);
    if (tab) viewer.display.set_text_size(size_cell->load());
    viewer.display.set_text_font(font_cell->load());
    replay_history_file(*file, viewer.display, std::move(size_cell), std::move(font_cell));
}

}  // namespace orvane
