// Show control I/O figures:
//  - the DMX traffic loop's tick timing over a long recording (default 60 s; set
//    PELMORAN_TICK_BENCH_SECONDS to change it): lost ticks, lateness against the 22 ms schedule,
//    the spread of the gaps between frames and the longest gap; once with the runtime's workers
//    free and nothing else running (the anchor), once with every worker held by blocking work,
//    and beside 8 and 32 busy processes, with the ratios to the anchor, the loop thread's priority
//    and the load; beside it in every run, a bare thread sleeping on the same grid at the same
//    priority (bare_*), what the machine itself lets a thread keep;
//  - "send_dmx" from the call to the whole message arriving at a simulated interface on a pty;
//  - "send_osc_message" from the call to the datagram arriving at a UDP receiver.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dmx/dmx_commands.h"
#include "enttec/testing/simulated_interface.h"
#include "osc/osc_sender.h"
#include "platform/console/console_output.h"
#include "platform/runtime/thread_priority.h"

namespace {

using namespace std::chrono_literals;
using pelmoran::Json;
using Clock = std::chrono::steady_clock;

template <class T>
T run(pelmoran::runtime::Task<T> task) {
  std::promise<T> done;
  auto answer = done.get_future();
  auto body = [](pelmoran::runtime::Task<T> t, std::promise<T>& p) -> pelmoran::runtime::Task<> {
    p.set_value(co_await std::move(t));
  };
  asio::co_spawn(pelmoran::runtime::executor(), body(std::move(task), done), asio::detached);
  return answer.get();
}

class TimedApp final : public pelmoran::AppHandle {
 public:
  struct Arrival {
    Clock::time_point at;
    std::uint64_t count;
  };
  std::vector<Arrival> arrivals() {
    std::lock_guard guard(lock_);
    return arrivals_;
  }
  // The thread that emitted the first frame: the traffic loop's.
  pid_t loop_thread() const { return loop_thread_.load(); }

 protected:
  void emit_impl(std::string_view, const Json& payload) override {
    const auto now = Clock::now();
    if (loop_thread_.load() == 0) loop_thread_ = gettid();
    std::lock_guard guard(lock_);
    arrivals_.push_back({now, payload["packet_count"].get<std::uint64_t>()});
  }

 private:
  std::mutex lock_;
  std::vector<Arrival> arrivals_;
  std::atomic<pid_t> loop_thread_{0};
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double load_average() {
  double load[1] = {-1};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Holds every runtime worker in a blocking wait, as slow scans or update checks do, until released.
class HeldWorkers {
 public:
  HeldWorkers() {
    const int workers = static_cast<int>(std::max(2U, std::thread::hardware_concurrency()));
    for (int i = 0; i < workers; ++i) {
      // The shared state is copied: a worker may still be returning once this object is gone.
      pelmoran::runtime::spawn([held = held_, released = released_] {
        ++*held;
        released.wait();
      });
    }
    while (held_->load() < workers) std::this_thread::sleep_for(1ms);
  }
  void release() { release_.set_value(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::shared_ptr<std::atomic<int>> held_ = std::make_shared<std::atomic<int>>(0);
};

// Processes that spin on every core they get until they are killed, as other programs on a busy
// machine do.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t child = ::fork();
      if (child == 0) {
        std::uint64_t spin = 0;
        for (;;) benchmark::DoNotOptimize(++spin);
      }
      if (child > 0) children_.push_back(child);
    }
  }
  ~BusyProcesses() {
    for (const pid_t child : children_) ::kill(child, SIGKILL);
    for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> children_;
};

// The loop thread's scheduling as the kernel has it: 2 real-time, 1 a raised nice, 0 normal.
double loop_priority(pid_t thread) {
  if (thread == 0) return -1;
  if (::sched_getscheduler(thread) == SCHED_RR) return 2;
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  return errno == 0 && nice < 0 ? 1 : 0;
}

// The same priority and the same 22 ms grid as the traffic loop, but a bare sleep and nothing else:
// what the machine itself lets a thread keep, the anchor of the loop's lateness in the same run.
class BareTicker {
 public:
  explicit BareTicker(std::chrono::seconds length) {
    wakes_.reserve(static_cast<std::size_t>(length / 22ms) + 16);
    thread_ = std::thread([this] {
      (void)pelmoran::runtime::raise_thread_priority(3, -10);
      auto due = Clock::now();
      while (!stop_.load()) {
        std::this_thread::sleep_until(due);
        wakes_.push_back(Clock::now());
        due += 22ms;
      }
    });
  }
  std::vector<Clock::time_point> stop() {
    stop_ = true;
    thread_.join();
    return std::move(wakes_);
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<Clock::time_point> wakes_;
  std::thread thread_;
};

struct TickFigures {
  std::vector<double> lateness;   // against the 22 ms grid of the first tick
  std::vector<double> gap_error;  // |gap - 22 ms|
  double gap_max = 0;
};

TickFigures tick_figures(const std::vector<Clock::time_point>& at) {
  TickFigures f;
  for (std::size_t i = 0; i < at.size(); ++i) {
    f.lateness.push_back(ms(at[i] - (at[0] + i * 22ms)));
    if (i == 0) continue;
    const double gap = ms(at[i] - at[i - 1]);
    f.gap_error.push_back(std::abs(gap - 22.0));
    f.gap_max = std::max(f.gap_max, gap);
  }
  return f;
}

void BM_DmxTrafficLoopTicks(benchmark::State& state) {
  const char* env = std::getenv("PELMORAN_TICK_BENCH_SECONDS");
  const auto length = std::chrono::seconds(env != nullptr ? std::atoi(env) : 60);
  const bool hold_workers = state.range(0) == 1;
  const int busy = static_cast<int>(state.range(1));
  static double anchor_gap_p99 = 0;
  static double anchor_gap_max = 0;
  for (auto _ : state) {
    auto recorder = pelmoran::dmx::make_dmx_recorder_state();
    auto app = std::make_shared<TimedApp>();
    std::optional<BusyProcesses> busy_processes;
    if (busy > 0) busy_processes.emplace(busy);
    const auto start = Clock::now();
    if (!run(pelmoran::dmx::start_dmx_record("dmx-loop-1", 1, recorder, app)).ok()) state.SkipWithError("start failed");
    BareTicker bare(length);
    std::optional<HeldWorkers> held;
    if (hold_workers) held.emplace();
    std::this_thread::sleep_for(length);
    if (held) held->release();
    (void)run(pelmoran::dmx::stop_dmx_record(recorder));
    const auto end = Clock::now();
    const auto bare_wakes = bare.stop();
    state.counters["load1"] = load_average();  // before the busy processes end
    busy_processes.reset();
    std::this_thread::sleep_for(100ms);  // let the last in-flight frame land

    auto arrivals = app->arrivals();
    std::erase_if(arrivals, [&](const auto& a) { return a.at > end; });
    const auto expected = static_cast<std::uint64_t>((end - start) / 22ms) + 1;
    bool monotonic = true;
    std::vector<Clock::time_point> at;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
      if (arrivals[i].count != i + 1) monotonic = false;
      at.push_back(arrivals[i].at);
    }
    const auto loop = tick_figures(at);
    const auto anchor = tick_figures(bare_wakes);
    state.counters["frames"] = static_cast<double>(arrivals.size());
    state.counters["lost_ticks"] =
        static_cast<double>(expected > arrivals.size() + 1 ? expected - arrivals.size() - 1 : 0);
    state.counters["monotonic"] = monotonic ? 1 : 0;
    state.counters["loop_priority"] = loop_priority(app->loop_thread());
    state.counters["late_p50_ms"] = percentile(loop.lateness, 0.50);
    state.counters["late_p99_ms"] = percentile(loop.lateness, 0.99);
    state.counters["late_max_ms"] = percentile(loop.lateness, 1.0);
    state.counters["gap_err_p50_ms"] = percentile(loop.gap_error, 0.50);
    state.counters["gap_err_p99_ms"] = percentile(loop.gap_error, 0.99);
    state.counters["gap_max_ms"] = loop.gap_max;
    state.counters["bare_late_max_ms"] = percentile(anchor.lateness, 1.0);
    state.counters["bare_gap_max_ms"] = anchor.gap_max;
    if (anchor.gap_max > 0) state.counters["gap_max_vs_bare"] = loop.gap_max / anchor.gap_max;
    const double gap_p99 = percentile(loop.gap_error, 0.99);
    if (!hold_workers && busy == 0) {
      anchor_gap_p99 = gap_p99;
      anchor_gap_max = loop.gap_max;
    } else if (anchor_gap_p99 > 0) {
      state.counters["gap_err_p99_vs_free"] = gap_p99 / anchor_gap_p99;
      state.counters["gap_max_vs_free"] = loop.gap_max / anchor_gap_max;
    }
  }
}
// held_workers 0: the runtime's workers free; 1: every worker held for the whole recording.
// busy_processes: that many processes spinning beside the program (32: twice this machine's
// cores, as on a machine already loaded by others). The first run, nothing held
// and nothing busy, is the anchor of the others' ratios. loop_priority: 2 the loop thread ran
// real-time, 1 at a raised nice, 0 at normal priority (where neither is granted).
BENCHMARK(BM_DmxTrafficLoopTicks)
    ->ArgNames({"held_workers", "busy_processes"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 8})
    ->Args({0, 32})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_SendDmxRoundTrip(benchmark::State& state) {
  pelmoran::enttec::testing::SimulatedInterface sim;
  auto recorder = pelmoran::dmx::make_dmx_recorder_state();
  const std::string id = "serial-" + sim.port_name();
  std::vector<std::uint8_t> frame(512, 0x80);
  std::size_t sent = 0;
  for (auto _ : state) {
    auto result = pelmoran::dmx::send_dmx(id, 1, frame, *recorder);
    if (!result.ok() || !sim.wait_for_messages(++sent, 2s)) {
      state.SkipWithError("send_dmx failed");
      break;
    }
  }
}
BENCHMARK(BM_SendDmxRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OscCallToDatagram(benchmark::State& state) {
  const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(receiver, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(receiver, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(receiver);
    state.SkipWithError("no UDP receiver");
    return;
  }
  const auto port = ntohs(addr.sin_port);
  const auto args = pelmoran::osc::osc_args_from_json(
                        Json::parse(R"([["int", 1], ["float", 0.5], ["string", "go"], ["boolean", true]])"))
                        .value();

  // The sender's status line would flood the report.
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null_fd, STDOUT_FILENO);
  char buffer[512];
  for (auto _ : state) {
    auto sent = pelmoran::osc::send_osc_message("127.0.0.1", port, "/cue/1/go", args);
    pollfd p{receiver, POLLIN, 0};
    if (!sent.ok() || ::poll(&p, 1, 2000) != 1 || ::recv(receiver, buffer, sizeof buffer, 0) <= 0) {
      state.SkipWithError("no datagram");
      break;
    }
  }
  pelmoran::console::drain(std::chrono::seconds(2));  // written by the console's writer thread
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);
  ::close(null_fd);
  ::close(receiver);
}
BENCHMARK(BM_OscCallToDatagram)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
