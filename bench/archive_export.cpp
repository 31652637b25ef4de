// The configuration export of a large store: 500,000 triggers (10,000 in each of 50 saved
// versions, with their expressions, timers, variables and aliases). Reports the peak resident
// memory while the export runs beside the archive's size: the export holds a page of rows and
// a piece of text at a time, so the peak stays near what the process held before it.
#include "archives/migrate.hpp"
#include "dov_azu_support/db_support/database.hpp"
#include "dov_azu_support/ui_message.hpp"
#include "testkit/testkit.hpp"
#include "tests/support/real_config.hpp"

#include <benchmark/benchmark.h>

#include "peak_resident.hpp"

#include <filesystem>
#include <string>

namespace {

void BM_ExportOf500000Triggers(benchmark::State& state) {
    testkit::TempDir dir;
    dov::db::DbHandle db{dir / "orvane.db"};
    if (!dov::db::run_schema_scripts(db)) {
        state.SkipWithError("no schema");
        return;
    }
    orvane::test_data::seed_versions(db.file(), 10'000, 50);
    dov::UiChannel channel;  // the job's progress texts go here and are dropped
    dov::install_ui_channel(&channel);
    const std::filesystem::path file = dir / "export.zip";
    double peak_mb = 0;
    for (auto _ : state) {
        peak_resident::reset();
        orvane::export_job(file.string(), &db);
        peak_mb = peak_resident::megabytes();
        while (channel.try_take()) {
        }
    }
    dov::install_ui_channel(nullptr);
    const double archive_mb = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    state.counters["archive_mb"] = archive_mb;
    state.counters["peak_resident_mb"] = peak_mb;
    state.counters["limit_mb"] = 3 * archive_mb + 100;  // the peak stays below this
}
BENCHMARK(BM_ExportOf500000Triggers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
