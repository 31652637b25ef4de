#pragma once
// The messages other threads post to the UI thread. Each variant carries its fixed code; the
// UI loop dispatches on the variant, the code is what logs and other parts refer to.
#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/config.hpp"
#include "dov_azu_support/data_parsers/content_processor.hpp"
#include "dov_azu_support/db_support/config_ver.hpp"
#include "fltk_simple_widgets/notice_kind.hpp"
#include "platform/ui_channel.hpp"
#include "telnet_client/telnet_sender.hpp"
#include "vistra_richdisplay/display_item.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class Fl_Widget;
class Fl_Text_Display;
class Fl_Group;
class Fl_Window;

namespace dov {

struct CommandSenderSlot;

namespace ui {
struct BindCommandSender {
    static constexpr std::uint8_t code = 12;
    std::uint64_t tab_id = 0;
    std::shared_ptr<std::atomic<bool>> echo;  // the tab's 回显 switch
    telnet::TelnetSender sender;
};
struct ColorPicked {
    static constexpr std::uint8_t code = 15;
    std::uint32_t rgb = 0;  // 0xRRGGBB
};
struct UpdateClock {
    static constexpr std::uint8_t code = 16;
    std::string text;
};
// The anchor is a window that lives for the whole run (account list, main window, editors).
struct ShowNotice {
    static constexpr std::uint8_t code = 17;
    std::string text;
    Fl_Widget* anchor = nullptr;
    fsw::NoticeKind kind = fsw::NoticeKind::Info;
};
struct ShowServiceNotice {
    static constexpr std::uint8_t code = 18;
    std::string text;
    fsw::NoticeKind kind = fsw::NoticeKind::Info;
};
struct CloseTab {
    static constexpr std::uint8_t code = 19;
    std::uint64_t tab_id = 0;
};
struct DisplayItems {
    static constexpr std::uint8_t code = 22;
    std::vector<vistra::DisplayPacket> packets;
    std::uint64_t tab_id = 0;
    // The chat-channel mark of each packet (0: ordinary output); missing marks count as 0, so
    // producers that mark nothing leave it empty.
    std::vector<std::int64_t> chat_marks = {};
    // Held until the UI thread is done with the batch: it bounds what the producer has waiting.
    std::shared_ptr<void> backlog_credit = {};
    // The receive tasks number the batches of their tab's received text from 1, in the order
    // they post them (0: not one of them).
    std::uint64_t batch = 0;
    // A script's output: shown once the tab has shown this batch and the line in progress has
    // ended, after the script output held before it (0: at once).
    std::uint64_t follows_batch = 0;
    // The batch ended in a prompt that fired the script: the output need not wait for its end.
    bool follows_prompt = false;
    // Starts on a row of its own: when the view's last row is unfinished, a line end goes first.
    bool own_row = false;
};
struct DisplayCommandOutput {
    static constexpr std::uint8_t code = 23;
    std::vector<vistra::DisplayPacket> packets;
    std::uint64_t tab_id = 0;
    std::uint64_t follows_batch = 0;  // as in DisplayItems
    bool follows_prompt = false;
};
struct MxpImageFailed {
    static constexpr std::uint8_t code = 24;
    vistra::ItemPatch patch;  // for the image piece with the patch's id
    std::uint64_t tab_id = 0;
};
struct MxpImageLoaded {
    static constexpr std::uint8_t code = 25;
    vistra::ItemPatch patch;  // the saved picture, decoded off the UI thread
    std::uint64_t tab_id = 0;
};
struct ShowAccountList {
    static constexpr std::uint8_t code = 26;
    std::optional<std::vector<db::AccountInfoEntity>> accounts;
};
struct ApplyTabFont {
    static constexpr std::uint8_t code = 27;
    std::uint64_t tab_id = 0;
    FontConfig config;
    std::shared_ptr<CommandSenderSlot> sender;  // the tab's
};
struct OpenReviewer {
    static constexpr std::uint8_t code = 29;
    bool open = false;  // false: close when scrolled to the end
};
struct OpenTerminalTab {
    static constexpr std::uint8_t code = 30;
    db::AccountInfoEntity account;
    db::VersionPackage package;
};
struct ShowVersionList {
    static constexpr std::uint8_t code = 31;
    std::vector<db::ConfigVersionEntity> versions;
};
struct RefreshTimerEditor {
    static constexpr std::uint8_t code = 32;
    std::int64_t key = 0;
    db::VersionPackage package;
};
struct TimerRunStateChanged {
    static constexpr std::uint8_t code = 33;
    std::int64_t key = 0;
};
struct TimerServiceState {
    static constexpr std::uint8_t code = 34;
    std::int64_t key = 0;
    bool running = false;
};
struct TriggerServiceState {
    static constexpr std::uint8_t code = 35;
    std::int64_t key = 0;
    bool running = false;
};
// The log lives as long as its editor window, which stays for the run once opened.
struct EditorTestLog {
    static constexpr std::uint8_t code = 38;
    std::string text;
    Fl_Text_Display* log = nullptr;
};
struct ReconnectWatch {
    static constexpr std::uint8_t code = 39;
};
struct ShowConnectionQrCode {
    static constexpr std::uint8_t code = 40;
};
struct MigrateProgress {
    static constexpr std::uint8_t code = 41;
    std::string text;
};
struct MigrateStatus {
    static constexpr std::uint8_t code = 42;
    std::string text;
    std::optional<vistra::Color> colour;
};
struct HideMigrateStatus {
    static constexpr std::uint8_t code = 43;
};
struct QuitForRestore {
    static constexpr std::uint8_t code = 44;
};
struct SendTabListToWatcher {
    static constexpr std::uint8_t code = 45;
};
}  // namespace ui

using UiMessage =
    std::variant<ui::BindCommandSender, ui::ColorPicked, ui::UpdateClock, ui::ShowNotice,
                 ui::ShowServiceNotice, ui::CloseTab, ui::DisplayItems, ui::DisplayCommandOutput,
                 ui::MxpImageFailed, ui::MxpImageLoaded, ui::ShowAccountList, ui::ApplyTabFont,
                 ui::OpenReviewer, ui::OpenTerminalTab, ui::ShowVersionList, ui::RefreshTimerEditor, ui::TimerRunStateChanged,
                 ui::TimerServiceState, ui::TriggerServiceState, ui::EditorTestLog, ui::ReconnectWatch,
                 ui::ShowConnectionQrCode, ui::MigrateProgress, ui::MigrateStatus,
                 ui::HideMigrateStatus, ui::QuitForRestore, ui::SendTabListToWatcher>;

inline std::uint8_t ui_message_code(const UiMessage& message) {
    return std::visit([](const auto& m) { return m.code; }, message);
}

using UiChannel = orvane::UiChannel<UiMessage>;

// The program's channel to the UI thread: start-up installs it before anything posts; nullptr
// removes it again. Until one is installed, posts are dropped. Replacing a channel returns once
// no send uses the old one any more, dropping what arrives in it meanwhile: the old channel may
// then be destroyed. Returns the channel it replaced. UI thread, for the replacing.
UiChannel* install_ui_channel(UiChannel* channel);
bool ui_channel_exists();

// A content pipeline's output for the tab, with its chat-channel marks.
ui::DisplayItems marked_display_items(std::vector<MarkedPacket> batch, std::uint64_t tab_id);

// Any thread; never blocks. Dropped when no channel is installed.
void send_ui_message(UiMessage message);

// Start-up: the remote-flow value a server sends goes to its tab's display as one packet,
// past the content processors.
void install_remote_flow_display();

// UI thread: moves into `batch` the display batches of the same tab that wait right behind it
// in the installed channel, so the view takes them in one go; it stops once `batch` holds
// `most_packets` packets, and before script output or a batch that starts a row of its own.
// The order stays, `batch` takes the number of the last one, and it holds their credits until
// it is gone.
void take_following_batches(ui::DisplayItems& batch, std::size_t most_packets);

}  // namespace dov
