#include "platform/console/console_output.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace pelmoran::console {
namespace {

using Clock = std::chrono::steady_clock;

// What may wait for a stream that takes nothing: enough for bursts of a busy show, small enough
// to be no concern to the process.
constexpr std::size_t kMaxQueuedBytes = 256 * 1024;
// One write call takes up to this much, so a fast stream needs few calls.
constexpr std::size_t kMaxBatchBytes = 64 * 1024;

constexpr std::string_view kNotKeepingUp = "it is not taking lines as fast as they come";
constexpr std::string_view kNoWriter = "its writer thread could not start";

struct Channel {
  Channel(Stream s, int descriptor) : stream(s), fd(descriptor) {}

  const Stream stream;
  const int fd;
  std::mutex mutex;
  std::condition_variable wake;  // lines queued
  std::condition_variable idle;  // the queue is empty and nothing is being written
  std::deque<std::string> queue;
  std::size_t queued_bytes = 0;
  bool writing = false;
  bool started = false;
  bool start_failed = false;

  std::atomic<std::uint64_t> total_dropped{0};
  bool stalled = false;
  Clock::time_point stall_began{};
  Clock::time_point last_note{};
  std::uint64_t stall_dropped = 0;
  std::string stall_reason;
};

Channel& channel(Stream stream) {
  // Never destroyed: a writer may still be in a write while the process exits.
  static auto* output = new Channel(Stream::Output, STDOUT_FILENO);
  static auto* error = new Channel(Stream::Error, STDERR_FILENO);
  return stream == Stream::Output ? *output : *error;
}

std::atomic<std::function<void(const StallNote&)>*> g_listener{nullptr};
thread_local bool t_in_listener = false;

StallNote note_of(const Channel& c, StallNote::Phase phase, Clock::time_point now) {
  return StallNote{c.stream, phase, c.stall_dropped,
                   std::chrono::duration_cast<std::chrono::milliseconds>(now - c.stall_began), c.stall_reason};
}

// Counts `lines` dropped lines; the note to deliver, if one is due. Under the channel's lock.
std::optional<StallNote> drop_locked(Channel& c, std::uint64_t lines, std::string_view reason) {
  const auto now = Clock::now();
  c.total_dropped += lines;
  if (!c.stalled) {
    c.stalled = true;
    c.stall_began = now;
    c.last_note = now;
    c.stall_dropped = lines;
    c.stall_reason = std::string(reason);
    return note_of(c, StallNote::Phase::Began, now);
  }
  c.stall_dropped += lines;
  if (now - c.last_note < kStallNoteInterval) return std::nullopt;
  c.last_note = now;
  return note_of(c, StallNote::Phase::Continues, now);
}

// Outside every lock of this module. A listener's own lines that are dropped meanwhile make no
// further note: the count already holds them.
void deliver(const std::optional<StallNote>& note) noexcept {
  if (!note || t_in_listener) return;
  auto* listener = g_listener.load(std::memory_order_acquire);
  if (listener == nullptr) return;
  t_in_listener = true;
  try {
    (*listener)(*note);
  } catch (...) {
    // A listener that fails loses its note, nothing more.
  }
  t_in_listener = false;
}

// The errno text of a failed write, or nothing when every byte went out. Blocks for as long as
// the stream does: only the writer thread calls it.
std::optional<std::string> write_all(int fd, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone else made the stream non-blocking; the writer may wait, its callers never do.
      pollfd ready{fd, POLLOUT, 0};
      (void)::poll(&ready, 1, -1);
      continue;
    }
    if (n == 0) return std::string("the stream took no bytes");
    return std::string(std::strerror(errno));
  }
  return std::nullopt;
}

void run_writer(Channel& c) {
  // A reader that went away must cost the line, not the process: EPIPE instead of SIGPIPE. The
  // signal is directed at the writing thread, so blocking it here is enough.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  std::unique_lock lock(c.mutex);
  for (;;) {
    c.wake.wait(lock, [&] { return !c.queue.empty(); });
    std::string batch;
    while (!c.queue.empty() && (batch.empty() || batch.size() + c.queue.front().size() <= kMaxBatchBytes)) {
      batch += c.queue.front();
      c.queued_bytes -= c.queue.front().size();
      c.queue.pop_front();
    }
    c.writing = true;
    lock.unlock();
    std::size_t written = 0;
    const auto failure = write_all(c.fd, batch, written);
    lock.lock();

    std::optional<StallNote> note;
    if (failure) {
      const auto rest = std::string_view(batch).substr(written);
      const auto lines =
          std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::count(rest.begin(), rest.end(), '\n')));
      note = drop_locked(c, lines, *failure);
    } else if (c.stalled && c.queue.empty()) {
      // Over only once the writer has caught up: a stream that takes lines slower than they come
      // stays in one stall rather than starting a new one at every write.
      c.stalled = false;
      note = note_of(c, StallNote::Phase::Ended, Clock::now());
    }
    if (note) {
      lock.unlock();
      deliver(note);
      lock.lock();
    }
    // Only now, so that a drain also waits for the note of what was just written.
    c.writing = false;
    if (c.queue.empty()) c.idle.notify_all();
  }
}

// Under the channel's lock. False when no writer can run.
bool ensure_writer(Channel& c) {
  if (c.started) return true;
  if (c.start_failed) return false;
  try {
    std::thread([&c] { run_writer(c); }).detach();
    c.started = true;
  } catch (...) {
    c.start_failed = true;
  }
  return c.started;
}

}  // namespace

void write_text(Stream stream, std::string_view text) noexcept {
  Channel& c = channel(stream);
  std::optional<StallNote> note;
  try {
    std::lock_guard lock(c.mutex);
    if (!ensure_writer(c)) {
      note = drop_locked(c, 1, kNoWriter);
    } else if (c.queued_bytes + text.size() > kMaxQueuedBytes) {
      note = drop_locked(c, 1, kNotKeepingUp);
    } else {
      c.queue.emplace_back(text);
      c.queued_bytes += text.size();
      c.wake.notify_one();
    }
  } catch (...) {
    // Out of memory for the line: it is lost like any line the stream does not take.
    c.total_dropped += 1;
  }
  deliver(note);
}

void print_status_line(std::string_view line) noexcept {
  try {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    write_text(Stream::Output, text);
  } catch (...) {
    channel(Stream::Output).total_dropped += 1;
  }
}

void print_failure_line(std::string_view line) noexcept {
  try {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    write_text(Stream::Error, text);
  } catch (...) {
    channel(Stream::Error).total_dropped += 1;
  }
}

bool drain(std::chrono::milliseconds limit) noexcept {
  const auto deadline = Clock::now() + limit;
  bool empty = true;
  for (Stream stream : {Stream::Output, Stream::Error}) {
    Channel& c = channel(stream);
    try {
      std::unique_lock lock(c.mutex);
      empty = c.idle.wait_until(lock, deadline, [&] { return c.queue.empty() && !c.writing; }) && empty;
    } catch (...) {
      empty = false;
    }
  }
  return empty;
}

void set_stall_listener(std::function<void(const StallNote&)> listener) {
  // The previous listener may be running on another thread: it is left to leak, not freed.
  g_listener.store(new std::function<void(const StallNote&)>(std::move(listener)), std::memory_order_release);
}

std::uint64_t dropped_lines(Stream stream) noexcept { return channel(stream).total_dropped.load(); }

std::string_view stream_name(Stream stream) noexcept {
  return stream == Stream::Output ? "standard output" : "standard error";
}

}  // namespace pelmoran::console
