// Test support: a private PulseAudio sound server with one null sink, and a recorder of that
// sink's monitor. Tests that need real sound start a PulseServer, play to its sink through the
// ordinary client library (this process's environment points at the private server while it
// runs), and record what came out with a MonitorRecorder.
//
// Nothing here depends on a sound server on the machine: the server runs as this user from a
// temporary folder, is stopped by its PID and the folder removed when the object goes away.
// Start and stop block (up to the given time-out); call them from the test's own thread. At most
// one PulseServer per process at a time, since it sets the process environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::test_support {

struct PulseServerOptions {
  std::string sink_name = "pelmoran_null";
  unsigned rate = 48000;
  unsigned channels = 2;
  std::chrono::milliseconds ready_timeout{15000};
};

class PulseServer {
 public:
  // Starts `pulseaudio` on a fresh folder, points PULSE_SERVER, PULSE_RUNTIME_PATH,
  // XDG_RUNTIME_DIR and HOME of this process at it and waits until the server lists the sink.
  static Result<std::unique_ptr<PulseServer>> start(PulseServerOptions options = {});
  ~PulseServer();  // stops the server by its PID, restores the environment, removes the folder
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  const std::string& sink_name() const { return options_.sink_name; }
  std::string monitor_name() const { return options_.sink_name + ".monitor"; }
  unsigned rate() const { return options_.rate; }
  unsigned channels() const { return options_.channels; }
  pid_t pid() const { return pid_; }

  // Runs `pactl` with these arguments against this server; gives its output.
  Result<std::string> control(std::vector<std::string> arguments) const;
  // Loads another null sink in the server's format; gives its module index.
  Result<std::string> load_null_sink(const std::string& name, const std::string& description = "") const;
  // Unloads the module that made the sink of this name.
  Result<void> unload_sink(const std::string& name) const;

 private:
  struct SavedVariable {
    std::string name;
    bool was_set = false;
    std::string value;
  };
  explicit PulseServer(PulseServerOptions options) : options_(std::move(options)) {}
  Result<void> launch();
  Result<void> wait_until_ready();

  PulseServerOptions options_;
  std::filesystem::path folder_;
  std::vector<SavedVariable> saved_environment_;
  pid_t pid_ = -1;
};

// `parec` on the sink's monitor, raw s16le at the sink's rate and channel count. Samples are
// collected on a reader thread; every accessor may be called while it records.
class MonitorRecorder {
 public:
  // Records the monitor of the server's sink, or of the sink named `sink`.
  static Result<std::unique_ptr<MonitorRecorder>> start(const PulseServer& server, const std::string& sink = "");
  ~MonitorRecorder();  // stops parec by its PID
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  // True once at least `count` interleaved samples have arrived (an idle null sink delivers in
  // blocks of up to 2 s, so wait for the first data before playing).
  bool wait_for_samples(std::size_t count, std::chrono::milliseconds timeout);
  // True once the last `quiet` of the recording is silent, counting only what arrives after
  // the call: a starved sound server plays late, so sound can come after the player is done.
  bool wait_for_silence(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
  std::size_t sample_count() const;
  std::vector<std::int16_t> samples() const;  // everything recorded so far, interleaved
  std::vector<std::int16_t> stop();           // stops parec and gives everything recorded
  // When the sample at `index` was recorded, estimated from the arrival of the block holding it
  // (its later samples' share of the block subtracted); none before it has arrived.
  std::optional<std::chrono::steady_clock::time_point> recorded_at(std::size_t index) const;

 private:
  MonitorRecorder() = default;
  void read_loop();

  pid_t pid_ = -1;
  int pipe_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::int16_t> samples_;
  std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> arrivals_;  // block end, time
  unsigned samples_per_second_ = 0;
  bool stopped_ = false;
};

}  // namespace pelmoran::test_support
