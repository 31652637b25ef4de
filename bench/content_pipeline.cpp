// Throughput of a tab's processor chain: its front (panel flow, ANSI, tab) over a captured
// coloured MUD session, and the whole chain a connected tab runs (history file and MXP too) over
// the coloured lines of the tab benchmark, both cut into chunks the way the connection delivers
// them.
#include "dov_azu_support/data_parsers/ansi_processor.hpp"
#include "dov_azu_support/data_parsers/incoming_data_logger.hpp"
#include "dov_azu_support/data_parsers/mxp_head_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_processor.hpp"
#include "dov_azu_support/data_parsers/mxp_send_processor.hpp"
#include "dov_azu_support/data_parsers/panel_flow_processor.hpp"
#include "dov_azu_support/data_parsers/tab_processor.hpp"
#include "testkit/testkit.hpp"

#include "coloured_corpus.hpp"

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

// A connected tab's chain, without the login helper (done once the login went through) and the
// image handler (it needs a picture client).
dov::ProcessorChain tab_chain(const std::filesystem::path& history, bool mxp_agreed) {
    auto queue = telnet::OutgoingQueue::make(8);
    telnet::TelnetSender sender(std::move(queue.sender));
    dov::ProcessorChain chain;
    chain.push_back(std::make_unique<dov::PanelFlowProcessor>());
    chain.push_back(std::make_unique<dov::AnsiProcessor>(std::nullopt, sender, "", nullptr));
    chain.push_back(std::make_unique<dov::TabProcessor>());
    chain.push_back(std::make_unique<dov::IncomingDataLogger>("bench", std::nullopt, dov::LoggerMode::TimedRaw, history));
    auto mxp = std::make_unique<dov::MxpProcessor>(sender, std::make_shared<const std::atomic<bool>>(mxp_agreed));
    mxp->add_tag_handler(std::make_shared<dov::MxpHeadProcessor>(std::make_shared<std::atomic<vistra::Font>>(0),
                                                                 std::make_shared<std::atomic<std::int32_t>>(16),
                                                                 [](vistra::Font f) { return f | 1; }));
    mxp->add_tag_handler(std::make_shared<dov::MxpSendProcessor>());
    mxp->add_tag_handler(std::make_shared<dov::MxpExpireProcessor>());
    chain.push_back(std::move(mxp));
    return chain;
}

// Argument: whether the server agreed MXP. Counts lines per second.
void BM_TabChain(benchmark::State& state) {
    constexpr std::size_t lines = 20'000;
    std::string text;
    for (std::size_t n = 0; n < lines; ++n) text += corpus_line(n);
    const auto chunks = chunks_of(text, 4096);
    testkit::TempDir history;
    std::size_t packets = 0;
    {
        dov::ProcessorChain chain = tab_chain(history.path(), state.range(0) == 1);
        for (auto _ : state) {
            for (const auto& chunk : chunks) packets += dov::run_processor_chain(chain, chunk).size();
        }
    }
    benchmark::DoNotOptimize(packets);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TabChain)->ArgName("mxp")->Arg(0)->Arg(1);

// One server line of 20,000 MXP links through a connected tab's chain, in reads of the size given
// (a flooded connection reads 64 KiB at once). "per_link" stays flat when a read of many links
// costs in proportion to its length.
void BM_LineOfLinksThroughTheChain(benchmark::State& state) {
    constexpr int links = 20'000;
    std::string line = "\x1b[1z";
    for (int n = 0; n < links; ++n) line += "<send href=\"go " + std::to_string(n) + "\">l" + std::to_string(n) + "</send> ";
    line += "\r\n";
    const auto chunks = chunks_of(line, static_cast<std::size_t>(state.range(0)));
    testkit::TempDir history;
    std::size_t packets = 0;
    {
        dov::ProcessorChain chain = tab_chain(history.path(), true);
        for (auto _ : state) {
            for (const auto& chunk : chunks) packets += dov::run_processor_chain(chain, chunk).size();
        }
    }
    benchmark::DoNotOptimize(packets);
    state.counters["per_link"] =
        benchmark::Counter(links, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineOfLinksThroughTheChain)->ArgName("read_bytes")->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
