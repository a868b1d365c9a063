#include "audio/session_threads.h"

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
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  jobs_.notify_one();
  wanted_.notify_one();
}

std::size_t SessionThreads::idle_threads() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

std::size_t SessionThreads::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

bool SessionThreads::wants_thread() const {
  // Every queued job gets a thread of its own, and the spares stay ready besides.
  return idle_ < queue_.size() + kSpareThreads;
}

void SessionThreads::start_threads() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [this] { return wants_thread(); });
    ++idle_;  // the new thread counts as idle from now until it takes its first job
    ++threads_;
    lock.unlock();
    try {
      std::thread([this] { serve(); }).detach();
    } catch (const std::exception& e) {
      logging::error(kLogTarget, "Failed to start playback thread: {}", e.what());
      lock.lock();
      --idle_;
      --threads_;
      lock.unlock();
      // Out of threads for now: queued jobs wait for a session to end and free its thread.
      std::this_thread::sleep_for(kRetryAfterFailedStart);
    }
    lock.lock();
  }
}

void SessionThreads::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool has_job = jobs_.wait_for(lock, kLinger, [this] { return !queue_.empty(); });
    if (!has_job) {
      if (idle_ > kSpareThreads) break;  // an extra thread, unused for a while: it ends
      continue;
    }
    --idle_;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    wanted_.notify_one();  // a spare was taken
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
    ++idle_;
  }
  --idle_;
  --threads_;
}

}  // namespace pelmoran::audio
