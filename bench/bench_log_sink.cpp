// Records per second through the log sink, with its open-append-close per record.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "log_sink/file_logger.h"
#include "platform/console/console_output.h"

namespace {

void BM_LogSinkRecord(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("pelmoran-bench-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  pelmoran::log_sink::FileLogger logger(dir / "pelmoran.log");
  // Standard output is part of the sink's cost but would flood the report: point it at
  // /dev/null while the loop runs.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  ::dup2(null_fd, STDOUT_FILENO);
  for (auto _ : state) logger.write({pelmoran::logging::Level::Trace, "pelmoran::enttec", "Sent DMX frame, 518 bytes"});
  pelmoran::console::drain(std::chrono::seconds(2));  // written by the console's writer thread
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(null_fd);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogSinkRecord)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
