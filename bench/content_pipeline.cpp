// Throughput of the front of a tab's processor chain (panel flow, ANSI, tab) over a captured
// coloured MUD session, cut into chunks the way the connection delivers them.
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string read_sample() {
    const auto path = std::filesystem::path(__FILE__).parent_path().parent_path() /
                      "dov_azu_support/tests/data/mud_stream.txt";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pieces of about `size` bytes, never cutting a UTF-8 character.
std::vector<std::string> chunks_of(const std::string& text, std::size_t size) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(at + size, text.size());
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        chunks.push_back(text.substr(at, end - at));
        at = end;
    }
    return chunks;
}

// Argument 0: flowing text; 1: a panel screen, where the panel-flow processor tests every chunk.
void BM_ColouredStream(benchmark::State& state) {
    const std::string sample = read_sample();
    if (sample.empty()) {
        state.SkipWithError("sample stream missing");
        return;
    }
    const auto chunks = chunks_of(sample, 1024);
    dov::ProcessorChain chain;
    chain.push_back(std::make_unique<dov::PanelFlowProcessor>());
    chain.push_back(std::make_unique<dov::AnsiProcessor>(std::nullopt, std::nullopt, "", nullptr));
    chain.push_back(std::make_unique<dov::TabProcessor>());
    std::size_t packets = 0;
    if (state.range(0) == 1) packets += dov::run_processor_chain(chain, "\x1b[H").size();
    for (auto _ : state) {
        for (const auto& chunk : chunks) packets += dov::run_processor_chain(chain, chunk).size();
    }
    benchmark::DoNotOptimize(packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.size()));
}
BENCHMARK(BM_ColouredStream)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
