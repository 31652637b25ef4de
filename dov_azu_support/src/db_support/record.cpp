#include "dov_azu_support/db_support/record.hpp"

#include <set>

namespace dov::db {
namespace detail {

std::string describe(const Value& value) {
    struct Describe {
        std::string operator()(const Null&) const { return "null"; }
        std::string operator()(std::int64_t v) const { return "integer `" + std::to_string(v) + "`"; }
        std::string operator()(double v) const { return "floating point `" + std::to_string(v) + "`"; }
        std::string operator()(const std::string& v) const { return "string \"" + v + "\""; }
        std::string operator()(const Blob&) const { return "byte array"; }
    };
    return std::visit(Describe{}, value);
}

std::string describe(const nlohmann::json& value) {
    if (value.is_number_float()) return "floating point `" + value.dump() + "`";
    if (value.is_number()) return "integer `" + value.dump() + "`";
    if (value.is_string() || value.is_boolean()) return std::string(value.type_name()) + " " + value.dump();
    return value.type_name();
}

bool is_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next >> 6) != 0x2) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

orvane::GeneralError field_error(std::string_view field, const std::string& message) {
    return orvane::GeneralError("field `" + std::string(field) + "`: " + message);
}

}  // namespace detail

orvane::Result<std::string> Codec<std::string>::from_value(const Value& value) {
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    if (auto* blob = std::get_if<Blob>(&value); blob && detail::is_utf8(blob->bytes)) {
        return blob->bytes;
    }
    return orvane::fail("invalid type: " + detail::describe(value) + ", expected a string");
}

orvane::Result<std::string> Codec<std::string>::from_json(const nlohmann::json& json) {
    if (json.is_string()) return json.get<std::string>();
    return orvane::fail("invalid type: " + detail::describe(json) + ", expected a string");
}

orvane::Result<orvane::DateTime> Codec<orvane::DateTime>::from_value(const Value& value) {
    auto text = Codec<std::string>::from_value(value);
    if (!text) return orvane::fail(std::move(text).error());
    return orvane::parse_date_time(*text);
}

orvane::Result<orvane::DateTime> Codec<orvane::DateTime>::from_json(const nlohmann::json& json) {
    if (!json.is_string()) {
        return orvane::fail("invalid type: " + detail::describe(json) + ", expected a date-time string");
    }
    return orvane::parse_date_time(json.get_ref<const std::string&>());
}

orvane::Result<nlohmann::json> parse_json_strict(std::string_view text, int max_depth) {
    using Event = nlohmann::json::parse_event_t;
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> repeated;
    bool too_deep = false;
    auto watch = [&](int depth, Event event, nlohmann::json& parsed) {
        const bool opens = event == Event::object_start || event == Event::array_start;
        // A refused container is never built, so nothing deep is ever held.
        if (opens && depth >= max_depth) too_deep = true;
        if (event == Event::object_start) {
            open_objects.emplace_back();
        } else if (event == Event::object_end) {
            open_objects.pop_back();
        } else if (event == Event::key && !open_objects.back().insert(parsed.get<std::string>()).second) {
            if (!repeated) repeated = parsed.get<std::string>();
        }
        return !too_deep;
    };
    try {
        auto json = nlohmann::json::parse(text.begin(), text.end(), watch);
        if (too_deep) return orvane::fail("nested deeper than " + std::to_string(max_depth));
        if (repeated) return orvane::fail("duplicate field `" + *repeated + "`");
        return json;
    } catch (const nlohmann::json::exception& e) {
        return orvane::fail(e.what());
    }
}

}  // namespace dov::db
