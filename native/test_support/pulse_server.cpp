/*
 * Runs the helper programs behind the sound-server tests: `spawn` starts a process with
 * posix_spawnp, `run_capture` runs one to its end through a pipe, and `stop_child` ends and reaps
 * it. PulseServer runs a bash set-up script, copies the variables it writes into this process's
 * environment while remembering the old values, then polls `pactl` until the sink is listed.
 * MonitorRecorder pipes `parec` into a reader thread that appends samples and each block's arrival
 * time under one mutex. Its waits sleep on the condition variable that this thread signals.
 */
#include "test_support/pulse_server.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

extern char** environ;  // NOLINT: POSIX

namespace pelmoran::test_support {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into the strings of `args`, so `args` must outlive the returned vector and
// must not be resized while it is in use.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Spawns `args` with stdout going to `stdout_fd` (or inherited when -1) and stderr to /dev/null.
Result<pid_t> spawn(std::vector<std::string> args, int stdout_fd) {
  // The file actions run in the child only. stdout is redirected only when a descriptor is given,
  // while stdin and stderr always go to /dev/null.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto argv = argv_of(args);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0] and returns the error number itself rather than setting
  // errno.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return make_error(fmt::format("cannot start {}: {}", args[0], std::strerror(rc)));
  return pid;
}

// Runs `args` to its end and gives its standard output, or an error when it fails.
Result<std::string> run_capture(std::vector<std::string> args) {
  int fds[2];
  // Both ends are close-on-exec so no other spawned child holds the write end. The dup2 in `spawn`
  // gives the child a stdout without that flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
  auto pid = spawn(std::move(args), fds[1]);
  // The parent's write end must be closed before reading, or read never returns 0 and the loop
  // below never ends.
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::move(pid).take_error();
  }
  std::string out;
  char buffer[4096];
  // Reads until end of file and retries on EINTR. Any other error stops reading, but the child is
  // still reaped.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal or exiting with a non-zero code both count as failure, and its
  // output is discarded.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return make_error("command failed");
  return out;
}

// SIGTERM, then SIGKILL after `grace`; always reaps the child.
void stop_child(pid_t pid, std::chrono::milliseconds grace) {
  // -1 marks a child already reaped. kill with 0 or a negative PID would signal a whole process
  // group or every process.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + grace;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs. It returns the PID once the child is
  // reaped, or -1 if it is not a child, and either of those ends the loop.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Result<std::unique_ptr<PulseServer>> PulseServer::start(PulseServerOptions options) {
  std::unique_ptr<PulseServer> server(new PulseServer(std::move(options)));
  // On an early return the unique_ptr's destructor undoes whatever `launch` already did: it stops
  // the child, restores the environment and removes the folder.
  if (auto launched = server->launch(); !launched) return std::move(launched).take_error();
  if (auto ready = server->wait_until_ready(); !ready) return std::move(ready).take_error();
  return server;
}

Result<void> PulseServer::launch() {
  char pattern[] = "/tmp/pelmoran-pulse.XXXXXX";
  // mkdtemp fills in the XXXXXX of `pattern` in place, so `pattern` then holds the created
  // folder's path.
  if (mkdtemp(pattern) == nullptr) return make_error(fmt::format("mkdtemp: {}", std::strerror(errno)));
  folder_ = pattern;
  // The set-up the real-program run uses too; it writes the variables that reach the server.
  auto pid = spawn({"bash", PELMORAN_SOUND_SERVER_SCRIPT, folder_.string(), options_.sink_name,
                    std::to_string(options_.rate), std::to_string(options_.channels)},
                   -1);
  if (!pid) return std::move(pid).take_error();
  pid_ = *pid;
  const auto environment = folder_ / "environment";
  // Waits up to 200 × 10 ms = 2 s for the script to write the file. If it never does, the read
  // below finds no lines and the empty check fails.
  for (int i = 0; i < 200 && !std::filesystem::exists(environment); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream lines(environment);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    SavedVariable saved{name, false, {}};
    // The old value is saved before setenv overwrites it, so the destructor can restore it or
    // unset a variable that was absent.
    if (const char* old = std::getenv(name.c_str())) saved = {name, true, old};
    saved_environment_.push_back(std::move(saved));
    setenv(name.c_str(), line.substr(equals + 1).c_str(), 1);
  }
  if (saved_environment_.empty()) return make_error("the sound server's set-up wrote no environment");
  return {};
}

Result<void> PulseServer::wait_until_ready() {
  const auto deadline = Clock::now() + options_.ready_timeout;
  while (Clock::now() < deadline) {
    int status = 0;
    // waitpid returning the PID means the spawned script has already exited. pid_ is cleared so
    // the destructor does not signal a reaped PID.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(folder_ / "pulse.log");
      std::stringstream text;
      text << log.rdbuf();
      return make_error("pulseaudio exited at start: " + text.str());
    }
    // pactl finds the server through the variables set in `launch`. The sink name is matched as a
    // substring of the listing, and a failed pactl call is simply retried.
    auto sinks = run_capture({"pactl", "list", "short", "sinks"});
    if (sinks && sinks->find(options_.sink_name) != std::string::npos) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return make_error("pulseaudio did not answer in time");
}

PulseServer::~PulseServer() {
  // The server is stopped before the environment is restored and before its folder is removed.
  stop_child(pid_, std::chrono::milliseconds(3000));
  for (const auto& saved : saved_environment_) {
    if (saved.was_set)
      setenv(saved.name.c_str(), saved.value.c_str(), 1);
    else
      unsetenv(saved.name.c_str());
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

Result<std::string> PulseServer::control(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), "pactl");
  return run_capture(std::move(arguments));
}

Result<std::string> PulseServer::load_null_sink(const std::string& name, const std::string& description) const {
  std::vector<std::string> arguments{"load-module",
                                     "module-null-sink",
                                     "sink_name=" + name,
                                     fmt::format("rate={}", options_.rate),
                                     fmt::format("channels={}", options_.channels),
                                     "format=s16le"};
  if (!description.empty()) arguments.push_back("sink_properties=device.description=" + description);
  auto index = control(std::move(arguments));
  // On failure the error is passed on unchanged.
  if (!index) return index;
  while (!index->empty() && std::isspace(static_cast<unsigned char>(index->back()))) index->pop_back();
  return index;
}

Result<void> PulseServer::unload_sink(const std::string& name) const {
  auto modules = control({"list", "short", "modules"});
  if (!modules) return std::move(modules).take_error();
  std::istringstream lines(*modules);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("module-null-sink") == std::string::npos) continue;
    // The name must be followed by a space, a tab or the end of the line, so unloading "a" does
    // not match "sink_name=ab".
    if (line.find("sink_name=" + name + " ") == std::string::npos &&
        line.find("sink_name=" + name + "\t") == std::string::npos && !line.ends_with("sink_name=" + name))
      continue;
    // The first tab-separated column is the module index. Only the first matching module is
    // unloaded.
    auto unloaded = control({"unload-module", line.substr(0, line.find('\t'))});
    if (!unloaded) return std::move(unloaded).take_error();
    return {};
  }
  return make_error("no module made the sink " + name);
}

Result<std::unique_ptr<MonitorRecorder>> MonitorRecorder::start(const PulseServer& server, const std::string& sink) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
  auto pid = spawn(
      {"parec", "--raw", "-d", sink.empty() ? server.monitor_name() : sink + ".monitor", "--format=s16le",
       fmt::format("--rate={}", server.rate()), fmt::format("--channels={}", server.channels()), "--latency-msec=10"},
      fds[1]);
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::move(pid).take_error();
  }
  // The recorder must keep up however loaded the machine is: real-time where allowed (root).
  sched_param priority{};
  // The result is ignored: without permission parec simply runs at normal priority.
  priority.sched_priority = 4;
  (void)sched_setscheduler(*pid, SCHED_RR, &priority);
  std::unique_ptr<MonitorRecorder> recorder(new MonitorRecorder());
  recorder->pid_ = *pid;
  // Counts interleaved samples: at 48000 Hz with 2 channels this is 96000 per second.
  recorder->samples_per_second_ = server.rate() * server.channels();
  recorder->pipe_fd_ = fds[0];
  // The thread uses a raw pointer. This holds because the destructor calls `stop`, which joins the
  // thread before any member is destroyed.
  recorder->reader_ = std::thread([r = recorder.get()] { r->read_loop(); });
  return recorder;
}

void MonitorRecorder::read_loop() {
  std::vector<char> buffer(1 << 16);
  std::string carry;  // an odd byte left over between reads
  for (;;) {
    const ssize_t n = read(pipe_fd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A read can end mid-sample. For example, 5 bytes give 2 samples, and 1 byte waits in `carry`
    // for the next read.
    carry.append(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t whole = carry.size() / 2;
    {
      std::lock_guard lock(mutex_);
      const std::size_t old = samples_.size();
      samples_.resize(old + whole);
      // The bytes are copied as they are, so the host's byte order is taken to be little-endian.
      std::memcpy(samples_.data() + old, carry.data(), whole * 2);
      // Stores the running sample count after this block together with its arrival time, which
      // `recorded_at` searches.
      arrivals_.emplace_back(samples_.size(), Clock::now());
    }
    carry.erase(0, whole * 2);
    arrived_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Set under the lock at end of file or on an error, so waiters wake instead of running to their
  // time-out.
  stopped_ = true;
  arrived_.notify_all();
}

bool MonitorRecorder::wait_for_samples(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // If parec stops short of `count`, the wait ends early and returns false.
  return arrived_.wait_for(lock, timeout, [&] { return samples_.size() >= count || stopped_; }) &&
         samples_.size() >= count;
}

bool MonitorRecorder::wait_for_silence(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
  // For example, 100 ms at 96000 samples per second needs 9600 trailing zeros. `from` makes only
  // samples arriving after the call count.
  const auto needed = static_cast<std::size_t>(quiet.count()) * samples_per_second_ / 1000;
  std::unique_lock lock(mutex_);
  const std::size_t from = samples_.size();
  return arrived_.wait_for(lock, timeout, [&] {
    if (samples_.size() < from + needed) return stopped_;
    return std::all_of(samples_.end() - static_cast<std::ptrdiff_t>(needed), samples_.end(),
                       [](std::int16_t v) { return v == 0; });
  }) && !stopped_;
}

std::size_t MonitorRecorder::sample_count() const {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

std::vector<std::int16_t> MonitorRecorder::samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

std::vector<std::int16_t> MonitorRecorder::stop() {
  // parec is stopped first so the pipe reaches end of file and `read_loop` returns. Only then is
  // it joined and the descriptor closed. A second call finds all three already done.
  if (pid_ > 0) {
    stop_child(pid_, std::chrono::milliseconds(2000));
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (pipe_fd_ >= 0) {
    close(pipe_fd_);
    pipe_fd_ = -1;
  }
  return samples();
}

std::optional<std::chrono::steady_clock::time_point> MonitorRecorder::recorded_at(std::size_t index) const {
  std::lock_guard lock(mutex_);
  // Finds the first block whose end is past `index`, which is the block holding it. With block
  // ends 960 and 1920, index 1000 falls in the second block and is dated (1920 − 1000) / 96000 ≈
  // 9.6 ms before that block arrived.
  const auto block = std::upper_bound(arrivals_.begin(), arrivals_.end(), index,
                                      [](std::size_t i, const auto& arrival) { return i < arrival.first; });
  if (block == arrivals_.end()) return std::nullopt;
  const double later = static_cast<double>(block->first - index) / samples_per_second_;
  return block->second - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(later));
}

// Ensures parec is stopped and the reader thread joined before the members it uses are destroyed.
MonitorRecorder::~MonitorRecorder() { stop(); }

}  // namespace pelmoran::test_support
