#include "terminal/chat_window.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl_PNG_Image.H>

#include <algorithm>
#include <array>
#include <memory>

namespace orvane {

namespace {

// A blue speech bubble, 64 x 64.
constexpr std::array<unsigned char, 221> kChatIconPng = {
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
  0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40,
  0x08, 0x06, 0x00, 0x00, 0x00, 0xaa, 0x69, 0x71, 0xde, 0x00, 0x00, 0x00,
  0xa4, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xdb, 0x3b, 0x0e, 0x83,
  0x30, 0x00, 0x44, 0x41, 0x1f, 0x8d, 0x93, 0x72, 0x55, 0xd3, 0x23, 0xf1,
  0x31, 0x42, 0x06, 0x7b, 0xe7, 0x49, 0x74, 0x6e, 0x3c, 0x45, 0x12, 0x89,
  0x4d, 0x29, 0x92, 0x24, 0x49, 0x27, 0x2d, 0x6b, 0xad, 0x23, 0x3e, 0xb1,
  0x17, 0x7f, 0x05, 0x62, 0x96, 0xcb, 0x3f, 0x42, 0x98, 0xed, 0xf2, 0xcd,
  0x08, 0xd1, 0x00, 0xb3, 0x5e, 0xfe, 0x36, 0x02, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xc6, 0x67, 0xdf, 0xd7, 0xe7, 0xbb,
  0x02, 0x1c, 0xf5, 0xd5, 0xf9, 0xae, 0x00, 0x57, 0xf5, 0x3e, 0x0f, 0x00,
  0x00, 0x00, 0x1f, 0x82, 0xbe, 0x06, 0xfd, 0x10, 0x02, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0xfd, 0xa0, 0xb7, 0xc3, 0x36,
  0x02, 0x56, 0x22, 0xb9, 0x5b, 0xa1, 0x5f, 0x2e, 0xc8, 0xa2, 0xe7, 0x73,
  0xd1, 0xfb, 0xc1, 0xe8, 0x01, 0x65, 0xec, 0x82, 0x34, 0x7a, 0x42, 0xeb,
  0xf2, 0xa9, 0x00, 0xb1, 0x0b, 0xf2, 0xe8, 0x09, 0x7d, 0xf4, 0x7f, 0x08,
  0x5c, 0x3e, 0x15, 0xa0, 0x48, 0x92, 0xc6, 0x6f, 0x03, 0xe6, 0xfc, 0xdf,
  0x75, 0x5c, 0x56, 0x02, 0x22, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e,
  0x44, 0xae, 0x42, 0x60, 0x82
};

void set_chat_icon(Fl_Window& window) {
    Fl_PNG_Image icon(nullptr, kChatIconPng.data(), static_cast<int>(kChatIconPng.size()));
    if (icon.fail() != 0) return;
    window.icon(&icon);  // the window keeps its own copy
}

void copy_display_look(const vistra::RichText& from, vistra::RichText& to) {
    to.set_text_font(from.text_font());
    to.set_text_size(from.text_size());
    to.set_text_color(from.text_color());
    to.set_background_color(from.background_color());
    to.container()->labelcolor(from.container()->labelcolor());
    to.container()->color(from.container()->color());
}

}  // namespace

void show_chat_window(const vistra::RichText& tab_display, const dov::db::AccountInfoEntity& account,
                      std::atomic<bool>& chat_window_open, std::uint64_t tab_id, ChatWindowMap& windows) {
    if (auto found = windows.find(tab_id); found != windows.end()) {
        show_in_work_area(*found->second.message_window);
        copy_display_look(tab_display, found->second.display);
        return;
    }
    ChatWindow made = build_public_message_window();
    made.message_window->copy_label((account.profile.value_or("") + " - 公共消息").c_str());
    set_chat_icon(*made.message_window);
    copy_display_look(tab_display, made.display);
    if (account.cache_size) made.display.set_cache_size(*account.cache_size);
    windows.insert_or_assign(tab_id, made);
    chat_window_open.store(true);
}

ChatRoute split_chat_output(std::vector<vistra::DisplayPacket> packets,
                            const std::vector<std::int64_t>& chat_marks, bool keep) {
    ChatRoute route;
    // Most batches hold no chat line: they go to the tab whole, not packet by packet.
    if (std::ranges::all_of(chat_marks, [](std::int64_t mark) { return mark == 0; })) {
        route.main = std::move(packets);
        return route;
    }
    route.main.reserve(packets.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        if (i >= chat_marks.size() || chat_marks[i] == 0) {
            route.main.push_back(std::move(packets[i]));
            continue;
        }
        if (keep) route.main.push_back(packets[i]);
        route.chat.push_back(std::move(packets[i]));
    }
    return route;
}

void route_chat_output(std::vector<vistra::DisplayPacket> packets, const std::vector<std::int64_t>& chat_marks,
                       const vistra::RichText* tab_display, bool keep, std::uint64_t tab_id,
                       ChatWindowMap& windows) {
    ChatRoute route = split_chat_output(std::move(packets), chat_marks, keep);
    if (!route.main.empty() && tab_display) vistra::RichText(*tab_display).apply_packets(std::move(route.main));
    if (route.chat.empty()) return;
    if (auto window = windows.find(tab_id); window != windows.end()) {
        window->second.display.apply_packets(std::move(route.chat));
    }
}

}  // namespace orvane
