#include "dov_azu_support/script_runner/control_message.hpp"
#include "platform/overloaded.hpp"

#include "dov_azu_support/script_runner/script_error.hpp"

#include <atomic>
#include <mutex>

namespace dov {
namespace {

// Never freed: the channel lives until the process ends.
std::atomic<ControlChannel*> process_channel{nullptr};

std::string field_text(std::uint64_t value) { return std::to_string(value); }
std::string field_text(std::int64_t value) { return std::to_string(value); }
std::string field_text(bool value) { return value ? "true" : "false"; }
std::string field_text(const std::string& value) { return quoted_text(value); }
std::string field_text(const std::optional<std::string>& value) { return optional_form(value); }
std::string field_text(RunControl value) { return run_control_name(value); }
std::string field_text(const TabFont& value) { return tab_font_text(value); }
std::string field_text(const RemoteData& value) { return remote_data_text(value); }

template <class... Fields>
std::string variant_text(std::string_view name, const Fields&... fields) {
    std::string out(name);
    out += '(';
    const char* separator = "";
    ((out += separator, out += field_text(fields), separator = ", "), ...);
    out += ')';
    return out;
}

}  // namespace

std::string run_control_name(RunControl control) {
    switch (control) {
        case RunControl::Continue: return "Continue";
        case RunControl::Terminate: return "Terminate";
        case RunControl::Pause: return "Pause";
    }
    return "Continue";
}

std::string tab_font_text(const TabFont& font) {
    return "TabFont { tab_id: " + std::to_string(font.tab_id) +
           ", font_index: " + std::to_string(font.font_index) +
           ", font_size: " + std::to_string(font.font_size) + " }";
}

std::string control_message_text(const ControlMessage& message) {
    using namespace control;
    return std::visit(
        orvane::Overloaded{
            [](const TabFontChanged& m) { return variant_text(m.name, m.font); },
            [](const LuaExecuteResult& m) { return variant_text(m.name, m.value, m.text); },
            [](const ToggleTimerService& m) { return variant_text(m.name, m.tab_id, m.on); },
            [](const ToggleTriggerService& m) { return variant_text(m.name, m.tab_id, m.on); },
            [](const ToggleSingleTriggerExpression& m) {
                return variant_text(m.name, m.tab_id, m.set_name, m.trigger_name, m.expr_name, m.on);
            },
            [](const ToggleSingleTrigger& m) {
                return variant_text(m.name, m.tab_id, m.set_name, m.trigger_name, m.on);
            },
            [](const ToggleSingleTriggerSet& m) {
                return variant_text(m.name, m.tab_id, m.set_name, m.on);
            },
            [](const ReloadVersionPackageForTimer& m) { return variant_text(m.name, m.tab_id); },
            [](const ReloadVersionPackageForTrigger& m) { return variant_text(m.name, m.tab_id); },
            [](const ControlRunningTimer& m) {
                return variant_text(m.name, m.tab_id, m.key, m.control);
            },
            [](const control::RemoteData& m) { return variant_text(m.name, m.data); },
            [](const GlobalVarChanged& m) { return variant_text(m.name, m.var_name); },
            [](const QuitScriptRunner& m) { return variant_text(m.name, m.tab_id); },
            [](const RemoteControl& m) { return variant_text(m.name, m.tab_id, m.command); },
        },
        message);
}

std::uint8_t control_tag(const ControlMessage& message) {
    return std::visit([](const auto& m) { return m.tag; }, message);
}

std::string_view control_name(const ControlMessage& message) {
    return std::visit([](const auto& m) { return m.name; }, message);
}

std::optional<std::uint64_t> addressed_tab(const ControlMessage& message) {
    return std::visit(
        orvane::Overloaded{
            [](const control::TabFontChanged& m) -> std::optional<std::uint64_t> {
                return m.font.tab_id;
            },
            [](const control::LuaExecuteResult&) -> std::optional<std::uint64_t> { return {}; },
            [](const control::GlobalVarChanged&) -> std::optional<std::uint64_t> { return {}; },
            [](const control::RemoteData&) -> std::optional<std::uint64_t> { return {}; },
            [](const auto& m) -> std::optional<std::uint64_t> { return m.tab_id; },
        },
        message);
}

void create_control_channel() {
    static std::once_flag made;
    std::call_once(made, [] { process_channel.store(new ControlChannel(control_channel_slots)); });
}

std::optional<ControlChannel> control_channel() {
    if (auto* channel = process_channel.load()) return *channel;
    return std::nullopt;
}

bool send_control_message(ControlMessage message) {
    auto* channel = process_channel.load();
    return channel && channel->send(std::move(message)).ok();
}

}  // namespace dov
