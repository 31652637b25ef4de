#pragma once
// What travels between the client and a remote watcher: fragments of a tab's output, tab
// statuses and the tab list going out, command lines for a tab coming in.
#include "platform/result.hpp"
#include "vistra_richdisplay/display_item.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dov {

// One display fragment. A text fragment has `t` and `d` only; an image fragment has `a`, `w`,
// `h`, `tw` and `th` only.
struct HtmlData {
    std::optional<std::string> t{};  // without CR and LF
    std::optional<std::uint32_t> d{};  // colours in bits 0-7; bold 8, underline 12, blink 16, line break 20
    std::optional<std::string> a{};  // image source
    std::optional<std::uint16_t> w{}, h{};
    std::optional<std::uint16_t> tw{}, th{};  // shown size
    bool operator==(const HtmlData&) const = default;
};

struct VisibleData {
    std::string tid;  // the tab id in decimal
    std::vector<HtmlData> d;
    bool operator==(const VisibleData&) const = default;
};

// The watcher's vocabulary; this client sends only the first three.
enum class TabStatus : std::uint8_t {
    Offline = 0,
    NoResp = 1,
    Idle = 2,
    Danger = 3,
    Warning = 4,
    Success = 5,
    Upgrade = 6,
};

struct Status {
    std::string tid;
    TabStatus st = TabStatus::Offline;
    bool operator==(const Status&) const = default;
};

struct RemoteTabData {
    std::string tid;
    std::string p;  // the tab's name
    bool operator==(const RemoteTabData&) const = default;
};

// A command line from the watcher; `tid` is used only when it is a decimal 64-bit tab id.
struct RemoteControlData {
    std::string tid;
    std::string c;
    bool operator==(const RemoteControlData&) const = default;
};

namespace remote {
struct Visible {
    static constexpr std::string_view name = "Visible";
    VisibleData data;
    bool operator==(const Visible&) const = default;
};
struct Status {
    static constexpr std::string_view name = "Status";
    dov::Status status;
    bool operator==(const Status&) const = default;
};
struct Tabs {
    static constexpr std::string_view name = "Tabs";
    std::vector<RemoteTabData> tabs;
    bool operator==(const Tabs&) const = default;
};
struct AddTab {
    static constexpr std::string_view name = "AddTab";
    RemoteTabData tab;
    bool operator==(const AddTab&) const = default;
};
struct DelTab {
    static constexpr std::string_view name = "DelTab";
    RemoteTabData tab;
    bool operator==(const DelTab&) const = default;
};
}  // namespace remote

using RemoteData =
    std::variant<remote::Visible, remote::Status, remote::Tabs, remote::AddTab, remote::DelTab>;

// Debugging forms for log lines: the type name with its fields, a variant name around its
// content.
std::string tab_status_name(TabStatus status);
std::string html_data_text(const HtmlData& data);
std::string visible_data_text(const VisibleData& data);
std::string status_text(const Status& status);
std::string remote_tab_data_text(const RemoteTabData& tab);
std::string remote_control_data_text(const RemoteControlData& control);
std::string remote_data_text(const RemoteData& data);

// The fragments of one batch of a tab's display packets; packets without an item are passed
// over. Fails with "无效的参数" when an item's colour number is above 15.
orvane::Result<RemoteData> items_to_html_data(std::span<const vistra::DisplayPacket> packets,
                                              std::uint64_t tab_id);

// Compact JSON texts for the watcher.
std::string visible_data_json(const VisibleData& data);
std::string status_json(const Status& status);
std::string tabs_json(std::span<const RemoteTabData> tabs);
std::string remote_tab_data_json(const RemoteTabData& tab);

// A watcher's command: an object with string keys "tid" and "c" in any order (other keys are
// skipped, a missing or repeated one is an error), or an array of those two strings.
orvane::Result<RemoteControlData> read_remote_control_data(std::string_view json);

// Set while remote watch is connected to its server; read for every received chunk.
bool watch_connected();
void set_watch_connected(bool connected);

}  // namespace dov
