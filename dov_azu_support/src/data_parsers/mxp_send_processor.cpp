#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"

#include <algorithm>

namespace dov {
namespace {

bool send_iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::vector<std::string> split_bars(const std::string& text) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == '|') pieces.emplace_back();
        else pieces.back() += c;
    }
    return pieces;
}

// A command is sent as one line: control characters would smuggle further lines in.
std::string without_controls(std::string command) {
    std::erase_if(command, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    return command;
}

std::string enclosed_text(std::size_t first, std::size_t end, const PacketList& packets) {
    std::string text;
    for (std::size_t i = first; i < end && i < packets.size(); ++i)
        if (auto* data = std::get_if<vistra::packet::Data>(&packets[i])) text += data->item->text;
    strip_escapes(text);
    return text;
}

}  // namespace

void MxpSendProcessor::handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) {
    vistra::ItemAction action;
    std::string href, hint;
    if (tag.attrs) {
        for (const auto& attr : *tag.attrs) {
            if (auto* simple = std::get_if<std::string>(&attr)) {
                if (send_iequals(*simple, "prompt")) action.prompt = true;
                else href += *simple;
                continue;
            }
            const auto& kv = std::get<MxpTagKvAttr>(attr);
            if (send_iequals(kv.key, "expire")) action.expire = kv.value;
            else if (send_iequals(kv.key, "hint")) hint += kv.value;
            else if (send_iequals(kv.key, "href")) href += kv.value;
        }
    }
    // A link without a command sends its own text, as a menu entry of that name.
    if (href.empty() && hint.empty()) href = hint = enclosed_text(first, end, packets);
    if (!href.empty() || !hint.empty()) {
        std::vector<std::string> commands = split_bars(href), hints = split_bars(hint);
        if (hints.size() > commands.size()) {
            action.title = hints.front();
            hints.erase(hints.begin());
        }
        for (std::size_t i = 0; i < std::min(commands.size(), hints.size()); ++i)
            action.items.push_back(vistra::new_action_item(hints[i], without_controls(commands[i])));
    }
    // A link inside this one keeps its own command.
    for (std::size_t i = first; i < end && i < packets.size(); ++i)
        if (auto* data = std::get_if<vistra::packet::Data>(&packets[i]); data && !data->item->action)
            vistra::set_item_action(*data->item, action);
}

void MxpExpireProcessor::handle_tag(const MxpTag& tag, std::size_t first, std::size_t end, PacketList& packets) {
    if (!tag.attrs || tag.attrs->empty() || first >= end || first >= packets.size()) return;
    auto* name = std::get_if<std::string>(&tag.attrs->front());
    if (!name || name->empty()) return;
    // Only the inserted empty item gives way: the text after the tag stays.
    packets[first] = vistra::packet::Expire{*name};
}

}  // namespace dov
