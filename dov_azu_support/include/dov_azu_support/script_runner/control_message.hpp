#pragma once
// The app-wide broadcast of control messages between parts that know nothing of each other.
// A message that concerns one tab names it by the tab's id; listeners of a tab act only on their
// own tab's messages.
#include "dov_azu_support/remote_types.hpp"
#include "platform/channels.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dov {

// The state of one running script or timer.
enum class RunControl : std::uint8_t { Continue = 0, Terminate = 1, Pause = 2 };

struct TabFont {
    std::uint64_t tab_id = 0;
    std::uint64_t font_index = 0;
    std::int32_t font_size = 0;
    bool operator==(const TabFont&) const = default;
};

// Every variant carries its one-byte tag and its name, which is also its debug text.
namespace control {
struct TabFontChanged {
    static constexpr std::uint8_t tag = 0;
    static constexpr std::string_view name = "TabFontChanged";
    TabFont font;
    bool operator==(const TabFontChanged&) const = default;
};
struct LuaExecuteResult {
    static constexpr std::uint8_t tag = 1;
    static constexpr std::string_view name = "LuaExecuteResult";
    std::int64_t value = 0;
    std::optional<std::string> text;
    bool operator==(const LuaExecuteResult&) const = default;
};
struct ToggleTimerService {
    static constexpr std::uint8_t tag = 2;
    static constexpr std::string_view name = "ToggleTimerService";
    std::uint64_t tab_id = 0;
    bool on = false;
    bool operator==(const ToggleTimerService&) const = default;
};
struct ToggleTriggerService {
    static constexpr std::uint8_t tag = 3;
    static constexpr std::string_view name = "ToggleTriggerService";
    std::uint64_t tab_id = 0;
    bool on = false;
    bool operator==(const ToggleTriggerService&) const = default;
};
struct ToggleSingleTriggerExpression {
    static constexpr std::uint8_t tag = 4;
    static constexpr std::string_view name = "ToggleSingleTriggerExpression";
    std::uint64_t tab_id = 0;
    std::string set_name;
    std::string trigger_name;
    std::string expr_name;
    bool on = false;
    bool operator==(const ToggleSingleTriggerExpression&) const = default;
};
struct ToggleSingleTrigger {
    static constexpr std::uint8_t tag = 5;
    static constexpr std::string_view name = "ToggleSingleTrigger";
    std::uint64_t tab_id = 0;
    std::string set_name;
    std::string trigger_name;
    bool on = false;
    bool operator==(const ToggleSingleTrigger&) const = default;
};
struct ToggleSingleTriggerSet {
    static constexpr std::uint8_t tag = 6;
    static constexpr std::string_view name = "ToggleSingleTriggerSet";
    std::uint64_t tab_id = 0;
    std::string set_name;
    bool on = false;
    bool operator==(const ToggleSingleTriggerSet&) const = default;
};
struct ReloadVersionPackageForTimer {
    static constexpr std::uint8_t tag = 7;
    static constexpr std::string_view name = "ReloadVersionPackageForTimer";
    std::uint64_t tab_id = 0;
    bool operator==(const ReloadVersionPackageForTimer&) const = default;
};
struct ReloadVersionPackageForTrigger {
    static constexpr std::uint8_t tag = 8;
    static constexpr std::string_view name = "ReloadVersionPackageForTrigger";
    std::uint64_t tab_id = 0;
    bool operator==(const ReloadVersionPackageForTrigger&) const = default;
};
struct ControlRunningTimer {
    static constexpr std::uint8_t tag = 9;
    static constexpr std::string_view name = "ControlRunningTimer";
    std::uint64_t tab_id = 0;
    std::string key;
    RunControl control = RunControl::Continue;
    bool operator==(const ControlRunningTimer&) const = default;
};
// A payload for remote watch; only its sender listens.
struct RemoteData {
    static constexpr std::uint8_t tag = 10;
    static constexpr std::string_view name = "RemoteData";
    dov::RemoteData data;
    bool operator==(const RemoteData&) const = default;
};
struct GlobalVarChanged {
    static constexpr std::uint8_t tag = 11;
    static constexpr std::string_view name = "GlobalVarChanged";
    std::string var_name;
    bool operator==(const GlobalVarChanged&) const = default;
};
struct QuitScriptRunner {
    static constexpr std::uint8_t tag = 12;
    static constexpr std::string_view name = "QuitScriptRunner";
    std::uint64_t tab_id = 0;
    bool operator==(const QuitScriptRunner&) const = default;
};
struct RemoteControl {
    static constexpr std::uint8_t tag = 13;
    static constexpr std::string_view name = "RemoteControl";
    std::uint64_t tab_id = 0;
    std::string command;
    bool operator==(const RemoteControl&) const = default;
};
}  // namespace control

using ControlMessage =
    std::variant<control::TabFontChanged, control::LuaExecuteResult, control::ToggleTimerService,
                 control::ToggleTriggerService, control::ToggleSingleTriggerExpression,
                 control::ToggleSingleTrigger, control::ToggleSingleTriggerSet,
                 control::ReloadVersionPackageForTimer, control::ReloadVersionPackageForTrigger,
                 control::ControlRunningTimer, control::RemoteData, control::GlobalVarChanged,
                 control::QuitScriptRunner, control::RemoteControl>;

std::uint8_t control_tag(const ControlMessage& message);
std::string_view control_name(const ControlMessage& message);
// The text forms that log records show: the variant name and its fields in parentheses.
std::string run_control_name(RunControl control);
std::string tab_font_text(const TabFont& font);
std::string control_message_text(const ControlMessage& message);
// The tab a message is addressed to; nothing for the messages that concern no single tab.
std::optional<std::uint64_t> addressed_tab(const ControlMessage& message);

using ControlChannel = orvane::Broadcast<ControlMessage>;
using ControlListener = ControlChannel::Subscriber;

// Holds 1024 messages; a listener further behind loses the oldest and is told how many.
inline constexpr std::size_t control_channel_slots = 1024;

// Start-up makes the channel once; it lives until the process ends. Later calls do nothing.
void create_control_channel();
// A sending handle, or nothing before start-up made the channel.
std::optional<ControlChannel> control_channel();
// Sends when the channel exists; false when it does not.
bool send_control_message(ControlMessage message);

}  // namespace dov
