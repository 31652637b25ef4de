#pragma once
// Ready-made connection settings of one MUD server, read from "servers.json", and the
// process-wide table the account window fills and new connections read.
#include "platform/result.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dov {

// Every field may be absent.
struct ServerTemplate {
    std::optional<std::string> address;
    std::optional<std::uint16_t> port;
    std::optional<std::string> name_prompt;
    std::optional<std::string> passwd_prompt;
    std::optional<std::string> login_suc_prompt;
    std::optional<std::uint16_t> cache_size;
    std::optional<std::string> desc;
    std::optional<std::string> icon;
    std::optional<std::string> font;
    // Texts that open a chat-channel line; the file may give one text or a list of them.
    std::optional<std::vector<std::string>> chat_prefix;
    std::optional<std::string> chat_suffix;
    bool operator==(const ServerTemplate&) const = default;
};

// The largest "servers.json" read: thousands of templates.
inline constexpr std::uintmax_t kServerTemplatesMaxBytes = 4u << 20;

// Template name to template, names in byte order.
using ServerTemplateMap = std::map<std::string, ServerTemplate>;

// The whole file: one object of name to template (a repeated name: the later one wins). A
// template is an object of the fields above or an array of at least their eleven values in
// field order; null means absent, other members are ignored. A repeated field, a wrong type or
// an out-of-range number fails the whole file, and so does anything nested deeper than eight
// levels: it is refused when it opens, before it is built.
orvane::Result<ServerTemplateMap> parse_server_templates(std::string_view json_text);

struct ServerTemplateTable {
    std::shared_mutex lock;
    ServerTemplateMap templates;
};

// The process-wide table, made empty on first use.
std::shared_ptr<ServerTemplateTable> server_template_table();

// The template stored under `key`, copied under the read lock.
std::optional<ServerTemplate> find_server_template(std::string_view key);

// Adds or replaces every template of `loaded` under the write lock; none is removed.
void merge_server_templates(const ServerTemplateMap& loaded);

}  // namespace dov
