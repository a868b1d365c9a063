// Records per second through the log sink, with its open-append-close per record.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "lib/file_logger.h"

namespace {

void BM_LogSinkRecord(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("pelmoran-bench-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  pelmoran::lib::FileLogger logger(dir / "pelmoran.log");
  // Standard output is part of the sink's cost but would flood the report: send it away.
  std::FILE* saved = std::freopen("/dev/null", "w", stdout);
  for (auto _ : state) logger.write({pelmoran::logging::Level::Trace, "pelmoran::enttec", "Sent DMX frame, 518 bytes"});
  (void)saved;
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogSinkRecord)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
