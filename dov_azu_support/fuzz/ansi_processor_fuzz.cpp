// Random bytes, cut into chunks at random places, through the ANSI and tab processors: nothing
// may crash, and every text item must be well-formed UTF-8.
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"
#include "utf8_check.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the chunk length.
    const std::size_t chunk_length = 1 + data[0] % 16;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    dov::ProcessorChain chain;
    chain.push_back(std::make_unique<dov::AnsiProcessor>(std::vector<std::string>{"2", "?25"}, std::nullopt,
                                                         "", nullptr));
    chain.push_back(std::make_unique<dov::TabProcessor>());
    for (std::size_t at = 0; at < input.size(); at += chunk_length) {
        for (const auto& marked : dov::run_processor_chain(chain, input.substr(at, chunk_length))) {
            const auto* item = std::get_if<vistra::packet::Data>(&marked.packet);
            if (item && !dov::is_valid_utf8((*item->item).text)) std::abort();
        }
    }
    return 0;
}
