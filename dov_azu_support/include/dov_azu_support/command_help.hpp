#pragma once
// Help of the built-in commands of the command box.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "vistra_richdisplay/display_item.hpp"

namespace dov {

struct CmdHelp {
    std::string name;
    std::string desc;
    bool operator==(const CmdHelp&) const = default;
};

// A JSON array of entries, each {"name": ..., "desc": ...} or ["name", "desc"].
orvane::Result<std::vector<CmdHelp>> parse_command_help(std::string_view json);

// The program's help, by command name; empty when its document does not parse.
const std::map<std::string, std::string>& command_help_table();

// What the display shows: `topic` absent lists the command names ("/"), empty shows every
// entry ("/?"), otherwise the one entry (nothing when it is unknown).
std::vector<vistra::DisplayItem> command_help_items(const std::optional<std::string>& topic);

// Posts those items to tab `tab_id`'s display; posts nothing when there are none.
void print_command_help(const std::optional<std::string>& topic, std::uint64_t tab_id);

}  // namespace dov
