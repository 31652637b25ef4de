// How long "servers.json" takes to parse at sizes a real file reaches, up to past its 4 MiB
// bound: the time must grow with the number of templates, not with its square (the fitted
// complexity is reported as "BigO").
#include "dov_azu_support/server_template.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Templates as a shared file holds them, objects and arrays, about a hundred bytes each.
std::string servers_json(std::int64_t count) {
    std::string text = "{";
    for (std::int64_t n = 0; n < count; ++n) {
        const std::string name = "\"服务器" + std::to_string(n) + "\": ";
        if (n > 0) text += ",\n";
        if (n % 2 == 0) {
            text += name + R"({"address": "mud)" + std::to_string(n) +
                    R"(.example", "port": 5555, "desc": "一个泥巴", "icon": "icons/mud.png"})";
        } else {
            text += name + R"(["mud.example", 4000, "账号：", "密码：", "欢迎", 1000, null, null, null, "【", "】"])";
        }
    }
    return text + "}";
}

void BM_ParseServerTemplates(benchmark::State& state) {
    const std::string text = servers_json(state.range(0));
    for (auto _ : state) {
        auto templates = dov::parse_server_templates(text);
        if (!templates || templates->size() != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("the file did not parse whole");
            break;
        }
        benchmark::DoNotOptimize(templates);
    }
    state.SetComplexityN(state.range(0));
    state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_ParseServerTemplates)
    ->RangeMultiplier(2)
    ->Range(10'000, 80'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
