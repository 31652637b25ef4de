// A watcher's command comes from the network: reading it must refuse, never crash, and what
// reads must read the same again once written back.
#include "dov_azu_support/remote_types.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = dov::read_remote_control_data({reinterpret_cast<const char*>(data), size});
    if (!read) return 0;
    const nlohmann::json written = {{"c", read->c}, {"tid", read->tid}};
    auto again = dov::read_remote_control_data(written.dump());
    if (!again || !(*again == *read)) std::abort();
    return 0;
}
