// The process's own lines on standard output and standard error: status lines ("PLAY_AUDIO: ...",
// "Sent OSC message to ..."), failure lines and the log sink's lines. Any thread may print; a
// print never blocks on the stream and never throws. Each stream has a writer thread of its own
// that takes queued lines in order; while the stream takes nothing (a pipe nobody reads, a paused
// terminal) or refuses them (a full disk), new lines are dropped and counted, and the stall
// listener hears of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pelmoran::console {

enum class Stream { Output, Error };  // standard output, standard error

// Queues `text` as it is (it should end with a line feed). Never blocks, never throws.
void write_text(Stream stream, std::string_view text) noexcept;
// Queues one line; the line feed is added.
void print_status_line(std::string_view line) noexcept;   // standard output
void print_failure_line(std::string_view line) noexcept;  // standard error

// Waits up to `limit` until every queued line of both streams has been written or dropped; true
// when nothing is left. For exit paths and for tests that read what was printed.
bool drain(std::chrono::milliseconds limit) noexcept;

// What a stream did with lines it could not take. A stall begins at its first dropped line; while
// it lasts a note comes at most every kStallNoteInterval with the count so far; it ends, with a
// last note, once the stream has taken every queued line.
struct StallNote {
  enum class Phase { Began, Continues, Ended };
  Stream stream;
  Phase phase = Phase::Began;
  std::uint64_t dropped = 0;           // lines dropped since the stall began
  std::chrono::milliseconds lasted{};  // since the stall began
  std::string reason;                  // the write error's text, or why the line was not queued
};
inline constexpr std::chrono::seconds kStallNoteInterval{10};

// Called on the thread that dropped the line or wrote again, outside any lock of this module; a
// line the listener prints meanwhile is queued like any other. Install once at start-up.
void set_stall_listener(std::function<void(const StallNote&)> listener);

// Lines dropped so far on a stream, over the life of the process.
std::uint64_t dropped_lines(Stream stream) noexcept;

// "standard output" or "standard error".
std::string_view stream_name(Stream stream) noexcept;

}  // namespace pelmoran::console
