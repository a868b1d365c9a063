#include "audio/fft_emitter.h"

#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/logging/log.h"

namespace pelmoran::audio {
namespace {

// The process's one emitter thread. It lives as long as the process, like the playback threads.
class SpectrumEmitter {
 public:
  static SpectrumEmitter& instance() {
    static auto* emitter = new SpectrumEmitter();  // never destroyed: audio threads may post at exit
    return *emitter;
  }

  void add(std::shared_ptr<SpectrumMailbox> mailbox) {
    std::lock_guard lock(mutex_);
    mailboxes_.push_back(std::move(mailbox));
  }

  // Async-signal-safe and lock-free: fit for the audio thread.
  void wake() noexcept { sem_post(&wake_); }

 private:
  SpectrumEmitter() {
    sem_init(&wake_, 0, 0);
    std::thread([this] { run(); }).detach();
  }

  void run() noexcept {
    for (;;) {
      while (sem_wait(&wake_) != 0 && errno == EINTR) {
      }
      // A round that fails (memory, an event that could not be sent) is logged and dropped; the
      // feed goes on with the next one.
      try {
        deliver_all();
      } catch (const std::exception& e) {
        log_failed_round(e.what());
      } catch (...) {
        log_failed_round("unknown error");
      }
    }
  }

  void deliver_all() {
    std::vector<std::shared_ptr<SpectrumMailbox>> current;
    {
      std::lock_guard lock(mutex_);
      current = mailboxes_;
    }
    std::vector<SpectrumMailbox*> finished;
    for (auto& mailbox : current)
      if (mailbox->deliver()) finished.push_back(mailbox.get());
    current.clear();
    if (!finished.empty()) {
      std::lock_guard lock(mutex_);
      std::erase_if(mailboxes_, [&](const auto& m) {
        return std::find(finished.begin(), finished.end(), m.get()) != finished.end();
      });
    }
  }

  static void log_failed_round(const char* what) noexcept {
    try {
      logging::error("pelmoran::audio", "a spectrum round was dropped: {}", what);
    } catch (...) {  // nothing more can be told
    }
  }

  sem_t wake_{};
  std::mutex mutex_;
  std::vector<std::shared_ptr<SpectrumMailbox>> mailboxes_;
};

}  // namespace

Json fft_data_to_json(const FftData& data) {
  Json bins = Json::array();
  for (float b : data.bins) bins.push_back(b);
  Json payload = Json::object();
  payload["session_id"] = data.session_id;
  payload["bins"] = std::move(bins);
  return payload;
}

bool SpectrumMailbox::post(const SpectrumBands& bands) noexcept {
  if (!frames_.push(bands)) return false;
  SpectrumEmitter::instance().wake();
  return true;
}

void SpectrumMailbox::close() noexcept {
  closed_.store(true, std::memory_order_release);
  SpectrumEmitter::instance().wake();  // so the emitter forgets this mailbox soon
}

bool SpectrumMailbox::deliver() {
  // Read the mark first: a close seen here means every post before it is visible below.
  const bool closed = closed_.load(std::memory_order_acquire);
  while (const auto bands = frames_.pop()) {
    FftData data{session_id_, *bands};
    try {
      if (app_) app_->emit(kFftDataEvent, fft_data_to_json(data));
    } catch (const std::exception&) {
      // A failed emission is dropped; the next frame goes out as usual.
    }
  }
  return closed;
}

std::shared_ptr<SpectrumMailbox> open_spectrum_mailbox(AppHandlePtr app, std::string session_id) {
  auto mailbox = std::make_shared<SpectrumMailbox>(std::move(app), std::move(session_id));
  SpectrumEmitter::instance().add(mailbox);
  return mailbox;
}

}  // namespace pelmoran::audio
