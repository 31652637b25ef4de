#include "dov_azu_support/server_template.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

namespace dov {

namespace {

using nlohmann::json;
using orvane::fail;
using orvane::Status;

constexpr std::array<std::string_view, 11> kFields = {
    "address", "port", "name_prompt", "passwd_prompt", "login_suc_prompt", "cache_size",
    "desc",    "icon", "font",        "chat_prefix",   "chat_suffix"};

Status read(const json& value, std::string_view field, std::optional<std::string>& out) {
    if (value.is_null()) return {};
    if (!value.is_string()) return fail(std::string(field) + " is not a string");
    out = value.get<std::string>();
    return {};
}

Status read(const json& value, std::string_view field, std::optional<std::uint16_t>& out) {
    if (value.is_null()) return {};
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint16_t>::max()) {
        return fail(std::string(field) + " is not a number from 0 to 65535");
    }
    out = static_cast<std::uint16_t>(value.get<std::uint64_t>());
    return {};
}

Status read(const json& value, std::string_view field, std::optional<std::vector<std::string>>& out) {
    if (value.is_null()) return {};
    if (value.is_string()) {
        out = std::vector<std::string>{value.get<std::string>()};
        return {};
    }
    const auto not_texts = fail(std::string(field) + " is not a text or a list of texts");
    if (!value.is_array()) return not_texts;
    std::vector<std::string> texts;
    for (const auto& element : value) {
        if (!element.is_string()) return not_texts;
        texts.push_back(element.get<std::string>());
    }
    out = std::move(texts);
    return {};
}

// `value_of(i)` gives the json of field i, or null when absent.
template <class ValueOf>
orvane::Result<ServerTemplate> read_template(ValueOf value_of) {
    ServerTemplate t;
    Status steps[] = {
        read(value_of(0), kFields[0], t.address),       read(value_of(1), kFields[1], t.port),
        read(value_of(2), kFields[2], t.name_prompt),   read(value_of(3), kFields[3], t.passwd_prompt),
        read(value_of(4), kFields[4], t.login_suc_prompt), read(value_of(5), kFields[5], t.cache_size),
        read(value_of(6), kFields[6], t.desc),          read(value_of(7), kFields[7], t.icon),
        read(value_of(8), kFields[8], t.font),          read(value_of(9), kFields[9], t.chat_prefix),
        read(value_of(10), kFields[10], t.chat_suffix),
    };
    for (Status& step : steps) {
        if (!step) return fail(std::move(step).error());
    }
    return t;
}

orvane::Result<ServerTemplate> template_from_json(const json& value) {
    static const json null_value;
    if (value.is_array()) {
        if (value.size() < kFields.size()) return fail("a template array holds fewer than 11 values");
        return read_template([&](std::size_t i) -> const json& { return value[i]; });
    }
    if (!value.is_object()) return fail("a template is neither an object nor an array");
    return read_template([&](std::size_t i) -> const json& {
        auto found = value.find(std::string(kFields[i]));
        return found == value.end() ? null_value : *found;
    });
}

// A first reading that builds nothing: it refuses deep nesting before anything deep is held,
// and finds repeated fields, which the parser would keep silently. The parser's own filter
// callback would do both, but it searches the whole parent on every close, which made a file of
// many templates take time with the square of their number.
struct ShapeCheck : nlohmann::json_sax<json> {
    // Templates hold values two levels down; ignored members may nest a little deeper.
    static constexpr std::size_t kMaxDepth = 8;
    std::vector<std::set<std::string>> open_objects;
    std::size_t open = 0;
    bool too_deep = false;
    bool repeated_field = false;

    bool opens() {
        if (open >= kMaxDepth) too_deep = true;
        ++open;
        return !too_deep;
    }
    bool start_object(std::size_t) override {
        open_objects.emplace_back();
        return opens();
    }
    bool start_array(std::size_t) override { return opens(); }
    bool end_object() override {
        open_objects.pop_back();
        --open;
        return true;
    }
    bool end_array() override {
        --open;
        return true;
    }
    // The outermost object's names may repeat (the later template wins); a template's fields not.
    bool key(string_t& name) override {
        if (open > 1 && !open_objects.back().insert(name).second) repeated_field = true;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

orvane::Result<ServerTemplateMap> parse_server_templates(std::string_view json_text) {
    ShapeCheck shape;
    const bool valid = json::sax_parse(json_text.begin(), json_text.end(), &shape);
    if (shape.too_deep) return fail("servers.json nests deeper than " + std::to_string(ShapeCheck::kMaxDepth) + " levels");
    if (!valid) return fail("servers.json is not valid JSON");
    if (shape.repeated_field) return fail("a template repeats a field");
    json document = json::parse(json_text.begin(), json_text.end(), nullptr, false);
    if (!document.is_object()) return fail("servers.json does not hold an object");
    ServerTemplateMap templates;
    for (auto& [name, value] : document.items()) {
        auto parsed = template_from_json(value);
        if (!parsed) return fail(name + ": " + parsed.error().message);
        templates[name] = std::move(*parsed);
    }
    return templates;
}

std::shared_ptr<ServerTemplateTable> server_template_table() {
    static const auto table = std::make_shared<ServerTemplateTable>();
    return table;
}

std::optional<ServerTemplate> find_server_template(std::string_view key) {
    auto table = server_template_table();
    std::shared_lock lock(table->lock);
    auto found = table->templates.find(std::string(key));
    if (found == table->templates.end()) return std::nullopt;
    return found->second;
}

void merge_server_templates(const ServerTemplateMap& loaded) {
    auto table = server_template_table();
    std::unique_lock lock(table->lock);
    for (const auto& [name, value] : loaded) table->templates[name] = value;
}

}  // namespace dov
