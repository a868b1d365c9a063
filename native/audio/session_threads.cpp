#include "audio/session_threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>

#include "platform/logging/log.h"

namespace pelmoran::audio {
namespace {
constexpr std::string_view kLogTarget = "pelmoran::audio";
constexpr auto kRetryAfterFailedStart = std::chrono::milliseconds(100);
}  // namespace

SessionThreads& SessionThreads::instance() {
  static auto* threads = new SessionThreads();  // NOLINT: never destroyed, see the header
  return *threads;
}

SessionThreads::SessionThreads() {
  // The starter is the only one that pays for a thread start; a caller never does.
  std::thread([this] { start_threads(); }).detach();
}

void SessionThreads::run(std::function<void()> job) {
  Worker* worker = nullptr;
  bool wanted = false;
  {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) {
      queue_.push_back(std::move(job));
    } else {
      worker = idle_.back();
      idle_.pop_back();
    }
    wanted = wants_thread();
  }
  if (worker != nullptr) {
    {
      std::lock_guard lock(worker->mutex);
      worker->job = std::move(job);
    }
    worker->handed.notify_one();
  }
  if (wanted) wanted_.notify_one();
}

std::size_t SessionThreads::idle_threads() const {
  std::lock_guard lock(mutex_);
  return idle_.size() + starting_;
}

std::size_t SessionThreads::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

bool SessionThreads::wants_thread() const {
  // Every queued job gets a thread of its own, and the spares stay ready besides.
  return idle_.size() + starting_ < queue_.size() + kSpareThreads;
}

void SessionThreads::start_threads() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [this] { return wants_thread(); });
    ++starting_;
    ++threads_;
    lock.unlock();
    try {
      std::thread([this] { serve(); }).detach();
    } catch (const std::exception& e) {
      logging::error(kLogTarget, "Failed to start playback thread: {}", e.what());
      lock.lock();
      --starting_;
      --threads_;
      lock.unlock();
      // Out of threads for now: queued jobs wait for a session to end and free its thread.
      std::this_thread::sleep_for(kRetryAfterFailedStart);
    }
    lock.lock();
  }
}

std::function<void()> SessionThreads::Worker::wait_for_job(std::chrono::seconds limit) {
  std::unique_lock lock(mutex);
  handed.wait_for(lock, limit, [this] { return job != nullptr; });
  return std::move(job);
}

void SessionThreads::serve() {
  {
    // A woken session thread must not preempt the thread that hands out a press's cues, nor
    // another session that is placing its voice: a batch thread waits for its turn instead.
    sched_param parameter{};
    (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameter);
  }
  Worker self;
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    std::function<void()> job;
    if (!queue_.empty()) {
      job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
    } else {
      idle_.push_back(&self);
      lock.unlock();
      job = self.wait_for_job(kLinger);
      if (!job) {
        lock.lock();
        const auto it = std::find(idle_.begin(), idle_.end(), &self);
        if (it == idle_.end()) {
          // Taken off the idle list just now: its job is on the way.
          lock.unlock();
          while (!job) job = self.wait_for_job(kLinger);
        } else {
          idle_.erase(it);
          if (idle_.size() + starting_ >= kSpareThreads) break;  // an extra thread, unused for a while: it ends
          continue;                                              // a spare: idle again
        }
      }
    }
    try {
      job();
    } catch (...) {
      try {
        logging::error(kLogTarget, "a playback session ended on an error");
      } catch (...) {  // nothing more can be told
      }
    }
    job = nullptr;  // the session's last references go before the thread waits again
    lock.lock();
  }
  --threads_;
}

}  // namespace pelmoran::audio
