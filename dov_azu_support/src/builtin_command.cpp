#include "dov_azu_support/builtin_command.hpp"

#include "dov_azu_support/alias_table.hpp"
#include "dov_azu_support/command_help.hpp"
#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/lua_functions/lua_switches.hpp"
#include "dov_azu_support/lua_functions/lua_value_text.hpp"
#include "dov_azu_support/regex.hpp"
#include "dov_azu_support/script_output.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "platform/date_time.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "dov_azu_support/text_escapes.hpp"
#include "utf8_check.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

namespace dov {
namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view crlf = "\r\n";

struct Call {
    std::int64_t account_id;
    std::uint64_t tab_id;
    const SharedVersionPackage& package;
    CommandOrigin origin;
};

Lines run_line(std::string_view line, const Call& call);

// ---- text helpers ----------------------------------------------------------------------------

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point at the start of `text` and its length; a byte that starts no sequence counts
// as one non-space character.
std::pair<char32_t, std::size_t> first_char(std::string_view text) {
    const auto length = utf8_sequence_length(text);
    if (length == 0) return {0xFFFD, 1};
    const auto lead = static_cast<unsigned char>(text[0]);
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {code, length};
}

// Where the first white-space character starts and ends, if there is one.
std::optional<std::pair<std::size_t, std::size_t>> find_white_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [code, length] = first_char(text.substr(at));
        if (is_white_space(code)) return std::pair{at, at + length};
        at += length;
    }
    return std::nullopt;
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto [code, length] = first_char(text);
        if (!is_white_space(code)) break;
        text.remove_prefix(length);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    text = trim_start(text);
    // Walk back to the start of the last character: continuation bytes are 10xxxxxx.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto [code, length] = first_char(text.substr(start));
        if (start + length != text.size() || !is_white_space(code)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string_view strip_leading(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// The first `wanted` pieces of `text`: what follows them is never split, however many pieces.
std::vector<std::string_view> split_any(std::string_view text, std::initializer_list<std::string_view> separators,
                                        std::size_t wanted) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        bool matched = false;
        for (const auto separator : separators) {
            if (text.substr(at).starts_with(separator)) {
                parts.push_back(text.substr(start, at - start));
                if (parts.size() == wanted) return parts;
                at += separator.size();
                start = at;
                matched = true;
                break;
            }
        }
        if (!matched) ++at;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string line_of(std::string_view text) { return std::string(text) + std::string(crlf); }

std::string with_variables(std::string_view text) { return expand_global_vars(text, global_var_text); }

// ---- output ----------------------------------------------------------------------------------

void post_items(std::vector<vistra::DisplayItem> items, std::uint64_t tab_id) {
    ui::DisplayCommandOutput output;
    output.tab_id = tab_id;
    output.follows_batch = followed_batch();  // a trigger's script may have sent the command
    output.follows_prompt = followed_prompt();
    for (auto& item : items) output.packets.push_back(vistra::data_packet(std::move(item)));
    send_ui_message(std::move(output));
}

// Italic sans-serif at 16 points, in the display's own colour.
void show_command_text(std::string text, std::uint64_t tab_id) {
    auto item = vistra::new_text_item(std::move(text));
    item.font = 2;
    item.size = 16;
    item.custom_font = true;
    std::vector<vistra::DisplayItem> items;
    items.push_back(std::move(item));
    post_items(std::move(items), tab_id);
}

// Hours, minutes and seconds with six decimals, local time.
std::string time_of_day_text() {
    using namespace std::chrono;
    const hh_mm_ss<microseconds> of_day(duration_cast<microseconds>(orvane::now_local().time_of_day));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", static_cast<int>(of_day.hours().count()),
                  static_cast<int>(of_day.minutes().count()), static_cast<int>(of_day.seconds().count()),
                  static_cast<long long>(of_day.subseconds().count()));
    return text;
}

// ---- "#" sequences ---------------------------------------------------------------------------

// A count stands only at the start of a piece: "get 2 coin" is one command as typed.
const Regex& repeat_pattern() {
    static const Regex regex = Regex::compile(R"(^(\d+)\s*(.+)\s*)", RegexEngine::Plain).value();
    return regex;
}

// What a sequence does, worked out before anything runs so that a refused sequence has no
// effects: lines to send and "/" commands to run, in order.
struct Step {
    bool builtin = false;
    std::string text;  // without CR LF
};
struct Plan {
    std::vector<Step> steps;
    std::size_t bytes = 0;  // of the steps' texts
};

enum class PlanError { TooManyLines, TooManyBytes, TooDeep };

std::optional<PlanError> plan_sequence(std::string_view text, std::size_t depth, Plan& plan);

std::optional<PlanError> plan_repeated(std::string_view command, unsigned count, std::size_t depth, Plan& plan) {
    if (count == 0) return std::nullopt;
    Plan once;
    if (command.starts_with('#')) {
        if (auto error = plan_sequence(command, depth + 1, once)) return error;
    } else {
        if (command.size() > max_sequence_bytes) return PlanError::TooManyBytes;
        once.steps.push_back(Step{command.starts_with('/'), std::string(command)});
        once.bytes = command.size();
    }
    for (unsigned i = 0; i < count; ++i) {
        if (plan.steps.size() + once.steps.size() > max_sequence_lines) return PlanError::TooManyLines;
        if (plan.bytes + once.bytes > max_sequence_bytes) return PlanError::TooManyBytes;
        plan.steps.insert(plan.steps.end(), once.steps.begin(), once.steps.end());
        plan.bytes += once.bytes;
    }
    return std::nullopt;
}

std::optional<unsigned> repeat_count(std::string_view digits) {
    std::uint8_t count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return count;
}

std::optional<PlanError> plan_piece(std::string_view raw, std::size_t depth, Plan& plan) {
    const auto part = trim(raw);
    if (part.empty()) return std::nullopt;
    if (const auto match = repeat_pattern().find(part)) {
        // Digits that \d knows but 0-9 do not, or a count above 255, drop the piece.
        const auto count = repeat_count(*match->group(part, 1));
        if (!count) return std::nullopt;
        return plan_repeated(*match->group(part, 2), *count, depth, plan);
    }
    return plan_repeated(part, 1, depth, plan);
}

// The pieces are taken one at a time: a sequence of millions of them is refused at the bound
// without a list of them all.
std::optional<PlanError> plan_sequence(std::string_view text, std::size_t depth, Plan& plan) {
    if (depth > max_sequence_depth) return PlanError::TooDeep;
    std::string_view rest = strip_leading(text, "#");
    for (;;) {
        const auto end = rest.find(';');
        if (auto error = plan_piece(rest.substr(0, end), depth, plan)) return error;
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

std::string refusal_text(PlanError error) {
    switch (error) {
        case PlanError::TooManyLines:
            return "\r\n命令序列展开后超过 " + std::to_string(max_sequence_lines) + " 行，已拒绝执行\r\n";
        case PlanError::TooManyBytes:
            return "\r\n命令序列展开后超过 " + std::to_string(max_sequence_bytes >> 20) + " MiB，已拒绝执行\r\n";
        case PlanError::TooDeep: break;
    }
    return "\r\n命令序列嵌套超过 " + std::to_string(max_sequence_depth) + " 层，已拒绝执行\r\n";
}

void run_builtin(std::string_view line, const Call& call);

Lines run_sequence(std::string_view line, const Call& call) {
    Plan plan;
    if (const auto error = plan_sequence(line, 0, plan)) {
        show_command_text(refusal_text(*error), call.tab_id);
        return {};
    }
    Lines lines;
    for (const auto& step : plan.steps) {
        if (step.builtin)
            run_builtin(step.text, call);
        else
            lines.push_back(line_of(step.text));
    }
    return lines;
}

// ---- "@" aliases -----------------------------------------------------------------------------

Lines expand_alias_value(const std::string& value, const Call& call) {
    if (value.starts_with('#') || value.starts_with('/')) return run_line(value, call);
    return {line_of(with_variables(value))};
}

void list_aliases(const Call& call) {
    const auto aliases = alias_table().aliases_of(call.account_id);
    if (!aliases) return;
    std::vector<vistra::DisplayItem> items;
    items.push_back(vistra::new_text_item("\n"));
    for (const auto& [name, value] : *aliases) items.push_back(vistra::new_text_item(name + " = " + value + "\n"));
    post_items(std::move(items), call.tab_id);
}

Lines run_alias(std::string_view line, const Call& call) {
    const auto rest = strip_leading(line, "@");
    if (rest.empty()) {
        list_aliases(call);
        return {};
    }
    const auto space = find_white_space(rest);
    const std::string name(rest.substr(0, space ? space->first : rest.size()));
    const std::string value(space ? trim(rest.substr(space->second)) : std::string_view());
    if (name.empty()) return {};
    if (value.empty()) {
        const auto stored = alias_table().find(call.account_id, name);
        return stored ? expand_alias_value(*stored, call) : Lines{};
    }
    // The watcher's "@name value" goes to the game; only the user changes the stored aliases.
    if (call.origin == CommandOrigin::RemoteWatcher) return expand_alias_value(value, call);
    alias_table().define(call.account_id, name, value);
    auto lines = expand_alias_value(value, call);
    orvane::runtime().spawn_blocking(
        [account_id = call.account_id, name, value] { (void)db::save_alias(name, value, account_id); });
    return lines;
}

// ---- "/" built-in commands -------------------------------------------------------------------

// "on, name[, item]" with "," or "，" between the pieces; only the exact text "false" is off.
struct SwitchArguments {
    bool on = true;
    std::string name;
    std::optional<std::string> item;
};

SwitchArguments switch_arguments(std::string_view text) {
    const auto pieces = split_any(text, {",", "，"}, 3);
    SwitchArguments arguments;
    arguments.on = trim(pieces[0]) != "false";
    if (pieces.size() > 1) arguments.name = trim(pieces[1]);
    if (pieces.size() > 2) arguments.item = std::string(trim(pieces[2]));
    return arguments;
}

void switch_timers(std::string_view text, const Call& call) {
    const auto arguments = switch_arguments(text);
    tm(call.account_id, call.tab_id, call.package, arguments.name, arguments.item, arguments.on);
}

void switch_triggers(std::string_view text, const Call& call) {
    const auto arguments = switch_arguments(text);
    trg(call.tab_id, call.package, arguments.name, arguments.item, arguments.on);
}

void list_global_vars(std::uint64_t tab_id) {
    std::string names;
    {
        auto& table = global_var_table();
        std::shared_lock lock(table.mutex);
        for (const auto& [name, var] : table.vars) {
            if (!names.empty()) names += "    ";
            names += name;
        }
    }
    show_command_text("\r\n" + names + "\r\n", tab_id);
}

void show_global_var(const std::string& name, std::uint64_t tab_id) {
    if (const auto text = global_var_text(name)) show_command_text("\r\n" + *text + "\r\n", tab_id);
}

void show_set_error(const ScriptError& error, std::uint64_t tab_id) {
    show_command_text("设置全局变量时出错: " + debug_form(error), tab_id);
}

// "name = value": spaces leave the name, the value ends at a second "=" and is Lua data.
void set_global_var_command(std::string_view text, std::uint64_t tab_id) {
    const auto pieces = split_any(text, {"="}, 2);
    std::string name(pieces[0]);
    std::erase(name, ' ');
    const auto value = with_variables(pieces.size() > 1 ? trim(pieces[1]) : std::string_view());
    const auto sender = control_channel();
    if (!sender) return;
    DataLuaState data;
    if (auto evaluated = evaluate_data_text(data.get(), value); !evaluated) {
        show_set_error(evaluated.error(), tab_id);
        return;
    }
    if (auto set = set_global_var(data.get(), name, -1, sender); !set) {
        show_set_error(set.error(), tab_id);
        return;
    }
    spawn_save_global_var(name);
}

void remove_alias_command(std::string_view text, std::int64_t account_id) {
    const std::string name(trim(text));
    if (name.empty()) return;
    alias_table().remove(account_id, name);
    orvane::runtime().spawn_blocking([account_id, name] { (void)db::delete_alias_task(name, account_id); });
}

void run_builtin(std::string_view line, const Call& call) {
    if (call.origin == CommandOrigin::RemoteWatcher) {
        orvane::log::get("dov_azu_support")->warn("拒绝远程发来的内置命令：{}", line);
        return;
    }
    const auto cmd = trim(strip_leading(line, "/"));
    if (cmd.empty()) {
        print_command_help(std::nullopt, call.tab_id);
        return;
    }
    if (cmd.starts_with('?')) {
        print_command_help(std::string(trim(strip_leading(cmd, "?"))), call.tab_id);
        return;
    }
    const auto argument = [&](std::string_view keyword) { return strip_leading(cmd, keyword); };
    if (cmd.starts_with("rm_alias ")) {
        remove_alias_command(argument("rm_alias "), call.account_id);
    } else if (cmd.starts_with("tm ")) {
        switch_timers(argument("tm "), call);
    } else if (cmd == "get") {
        list_global_vars(call.tab_id);
    } else if (cmd.starts_with("trg ")) {
        switch_triggers(argument("trg "), call);
    } else if (cmd.starts_with("echo ")) {
        show_command_text(with_variables(argument("echo ")), call.tab_id);
    } else if (cmd.starts_with("debug ")) {
        show_command_text("\r\n" + time_of_day_text() + " - " + with_variables(argument("debug ")), call.tab_id);
    } else if (cmd.starts_with("set ")) {
        set_global_var_command(argument("set "), call.tab_id);
    } else if (cmd.starts_with("get ")) {
        show_global_var(std::string(argument("get ")), call.tab_id);
    }
}

// ---- dispatch --------------------------------------------------------------------------------

Lines run_line(std::string_view line, const Call& call) {
    if (line.empty()) return {std::string(crlf)};
    switch (line.front()) {
        case '#': return run_sequence(line, call);
        case '/': run_builtin(line, call); return {};
        case '@': return run_alias(line, call);
        default: return {line_of(trim(line))};
    }
}

}  // namespace

std::vector<telnet::Bytes> run_builtin_command(std::string line, std::int64_t account_id,
                                               std::uint64_t tab_id,
                                               const SharedVersionPackage& package,
                                               CommandOrigin origin) {
    std::vector<telnet::Bytes> out;
    for (const auto& text : run_line(line, Call{account_id, tab_id, package, origin}))
        out.emplace_back(text.begin(), text.end());
    return out;
}

}  // namespace dov
