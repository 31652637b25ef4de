// Any text a user may leave in "config.yml": parsing never crashes, and whatever parses is
// written back to a text that parses to the same value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dov_azu_support/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto parsed = dov::parse_config(text);
    if (!parsed) return 0;
    auto again = dov::parse_config(dov::config_to_yaml(*parsed));
    if (!again || !(*again == *parsed)) std::abort();
    return 0;
}
