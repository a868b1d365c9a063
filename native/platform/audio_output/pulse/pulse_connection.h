// The process's one connection to the PulseAudio server: a threaded main loop and a context on
// it, shared by every output stream (the server refuses a process's connections past 64).
// Connected on first use and again after the server dropped it.
//
// Threads: any control thread, never the audio thread. `connect` blocks while the server is
// asked; a MainLoopLock is held around every other call into the library. The loop's own thread
// runs every stream's callbacks, with the lock held.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/result.h"

namespace pelmoran::audio_output {

// A sink as the server describes it, to open a stream on it without remapping its channels.
struct PulseSink {
  std::string name;
  pa_channel_map channel_map{};
};

class PulseConnection {
 public:
  static PulseConnection& instance();  // never destroyed: detached threads may still use it at exit

  // The connected context; connects when there is none or the server dropped it. Call without
  // the lock held. Fails with the server's text.
  Result<pa_context*> connect();
  pa_threaded_mainloop* loop() const { return loop_; }

  // The sink of this name (the server's own name for it), if the server has it. Call without the
  // lock held.
  Result<std::optional<PulseSink>> find_sink(const std::string& name);

  // Waits until `answered` is set by the operation's callback, or the operation ended without it
  // (the server went away); takes the operation over. Call with the lock held. Fails with the
  // server's text when the answer did not come.
  Result<void> await_answer(pa_operation* operation, const bool& answered);

  // How many times the server dropped the connection so far (it went away, or was replaced): a
  // device list made before the last loss may name sinks the server no longer has. Any thread.
  std::uint64_t losses() const { return losses_.load(); }

  // Waits on the loop for a callback's signal; call with the lock held.
  void wait() { pa_threaded_mainloop_wait(loop_); }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

 private:
  PulseConnection() = default;
  Result<void> start_loop();
  static void on_context_state(pa_context* context, void* self);  // loop thread

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;  // under the loop's lock
  std::atomic<std::uint64_t> losses_{0};
};

// Holds the main loop's lock for its scope.
class MainLoopLock {
 public:
  explicit MainLoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~MainLoopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainLoopLock(const MainLoopLock&) = delete;
  MainLoopLock& operator=(const MainLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Lets go of the main loop's lock for its scope, inside a MainLoopLock's.
class MainLoopUnlock {
 public:
  explicit MainLoopUnlock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_unlock(loop_); }
  ~MainLoopUnlock() { pa_threaded_mainloop_lock(loop_); }
  MainLoopUnlock(const MainLoopUnlock&) = delete;
  MainLoopUnlock& operator=(const MainLoopUnlock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The text of the context's last error.
std::string pulse_error_text(pa_context* context);

}  // namespace pelmoran::audio_output
