// The archive's JSON reader on any text; and any bytes as a text field, written and read back,
// come back unchanged.
#include "archives/archive_json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)orvane::read_records_json(bytes, {}, [](const nlohmann::json&) -> orvane::Status { return {}; });

    auto record = nlohmann::ordered_json::object();
    record["text"] = bytes;
    std::optional<std::string> back;
    auto read = orvane::read_records_json(orvane::records_json({record}), {},
                                          [&](const nlohmann::json& element) -> orvane::Status {
                                              back = element.at("text").get<std::string>();
                                              return {};
                                          });
    if (!read || back != bytes) __builtin_trap();
    return 0;
}
