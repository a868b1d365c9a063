// The threads playback sessions run on. Each session still has a thread of its own, and no
// session ever waits for another to end; but a thread whose session ended lingers a while for the
// next one instead of ending, and a spare few are kept ready: starting a thread takes about
// 0.3 ms here, so a press of 100 cues spent 30 ms of the main thread handing them out, and its
// last cue sounded that much after its first.
//
// An idle thread is handed its job directly, under a lock of its own, so a press of 100 cues does
// not have the woken threads and the caller contend for one lock (measured: the 100 calls then
// took up to 13 ms).
//
// Threads: `run` from any thread (the main thread, for "play_audio"); it hands the job over or
// queues it, and never blocks on a thread start. Jobs run on the pool's own threads; a job must
// not throw (run_playback catches everything at its top) and anything that escapes is dropped
// with a log record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace pelmoran::audio {

class SessionThreads {
 public:
  static constexpr std::size_t kSpareThreads = 16;    // kept idle, ready for the next press
  static constexpr std::chrono::seconds kLinger{30};  // how long an extra idle thread waits

  static SessionThreads& instance();  // never destroyed: sessions may run while the process exits

  void run(std::function<void()> job);

  std::size_t idle_threads() const;  // for tests
  std::size_t threads() const;       // started and not yet ended, for tests

 private:
  // One thread's hand-over point.
  struct Worker {
    std::mutex mutex;
    std::condition_variable handed;
    std::function<void()> job;  // under mutex
    // The job handed over, or none once `limit` passed without one.
    std::function<void()> wait_for_job(std::chrono::seconds limit);
  };

  SessionThreads();
  void start_threads();       // the starter's loop: starts a thread whenever one is wanted
  void serve();               // a session thread's loop
  bool wants_thread() const;  // under mutex_

  mutable std::mutex mutex_;
  std::condition_variable wanted_;           // the starter has work
  std::vector<Worker*> idle_;                // threads waiting for a job, the last one idle first
  std::deque<std::function<void()>> queue_;  // jobs that found no idle thread
  std::size_t starting_ = 0;                 // threads started and not yet idle
  std::size_t threads_ = 0;
};

}  // namespace pelmoran::audio
