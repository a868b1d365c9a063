#include "log_sink/file_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "log_sink/app_handle_slot.h"
#include "platform/console/console_output.h"

namespace pelmoran::log_sink {
namespace {

// How the last append ended: whole, not written at all, or cut and left so (the file could not be
// taken back to its length before the write).
enum class Appended { Whole, Lost, LostAndCut };

// One write call per text where it fits, so lines of concurrent records never interleave inside a
// line; a write cut short (a full disk, a file size limit) is taken back, so the file holds the
// text whole or not at all.
Appended append_whole(const std::filesystem::path& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Appended::Lost;
  const off_t start = ::lseek(fd, 0, SEEK_END);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  Appended result = Appended::Whole;
  if (done < text.size()) {
    const bool taken_back = done == 0 || (start >= 0 && ::ftruncate(fd, start) == 0);
    result = taken_back ? Appended::Lost : Appended::LostAndCut;
  }
  ::close(fd);
  return result;
}

// A record longer than this is cut: one caller must not fill the log, the console and the page.
constexpr std::size_t kMaxMessageBytes = 16 * 1024;

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

std::string cut_message(std::string_view message) {
  if (message.size() <= kMaxMessageBytes) return std::string(message);
  std::size_t end = kMaxMessageBytes;
  while (end > 0 && utf8_continuation(message[end])) --end;  // never split a character
  return fmt::format("{} [cut: {} bytes]", message.substr(0, end), message.size());
}

// Every control character, C0, DEL and C1 (and the Unicode line and paragraph separators) is
// written as an escape, so a message can never end its line and start a forged record.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned c = byte(i);
    if (c == 0xC2U && byte(i + 1) >= 0x80U && byte(i + 1) <= 0x9FU) {
      out += fmt::format("\\u{:04x}", byte(++i));
    } else if (c == 0xE2U && byte(i + 1) == 0x80U && (byte(i + 2) == 0xA8U || byte(i + 2) == 0xA9U)) {
      out += fmt::format("\\u20{:02x}", byte(i + 2) - 0x80U);
      i += 2;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20U || c == 0x7FU) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

constexpr std::string_view kOwnTarget = "pelmoran::log_sink";

double seconds(std::chrono::milliseconds span) { return static_cast<double>(span.count()) / 1000.0; }

// The stream's own notes become records, so the log file says what the console lost.
void log_stall(const console::StallNote& note) {
  using Phase = console::StallNote::Phase;
  const std::string_view stream = console::stream_name(note.stream);
  switch (note.phase) {
    case Phase::Began:
      logging::warn(kOwnTarget, "Lines to {} are dropped and counted: {}", stream, note.reason);
      break;
    case Phase::Continues:
      logging::warn(kOwnTarget, "{} lines to {} dropped in {:.1f} s so far: {}", note.dropped, stream,
                    seconds(note.lasted), note.reason);
      break;
    case Phase::Ended:
      logging::info(kOwnTarget, "Lines to {} are taken again: {} lines were dropped in {:.1f} s", stream, note.dropped,
                    seconds(note.lasted));
      break;
  }
}

}  // namespace

std::string local_timestamp(std::chrono::system_clock::time_point at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at - seconds).count();
  std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  return fmt::format("{}.{:03d}", date, millis);
}

std::string_view log_level_word(logging::Level level) {
  switch (level) {
    case logging::Level::Error:
      return "ERROR";
    case logging::Level::Warn:
      return "WARN";
    case logging::Level::Info:
      return "INFO";
    case logging::Level::Debug:
      return "DEBUG";
    case logging::Level::Trace:
      return "TRACE";
  }
  return "TRACE";
}

std::string_view log_category(std::string_view target) {
  struct Rule {
    std::string_view needle;
    std::string_view category;
  };
  static constexpr Rule kRules[] = {{"dmx", "DMX"}, {"enttec", "DMX"}, {"audio", "AUDIO"}, {"osc", "OSC"}};
  for (const auto& rule : kRules)
    if (target.find(rule.needle) != std::string_view::npos) return rule.category;
  return "SYS";
}

std::string format_log_line(std::string_view timestamp, logging::Level level, std::string_view target,
                            std::string_view message) {
  return fmt::format("{} [{}] [{}] {}\n", timestamp, log_level_word(level), log_category(target),
                     escape_controls(cut_message(message)));
}

Json log_message_payload(std::string_view timestamp, logging::Level level, std::string_view target,
                         std::string_view message) {
  Json payload = Json::object();
  payload["level"] = log_level_word(level);
  payload["target"] = log_category(target);
  payload["message"] = cut_message(message);
  payload["timestamp"] = timestamp;
  return payload;
}

FileLogger::FileLogger(std::filesystem::path path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

void FileLogger::write_impl(const logging::Record& record) {
  try {
    const std::string timestamp = local_timestamp(clock_());
    const std::string line = format_log_line(timestamp, record.level, record.target, record.message);
    console::write_text(console::Stream::Output, line);
    append_to_file(timestamp, line);
    if (AppHandle* app = app_handle())
      app->emit("log_message", log_message_payload(timestamp, record.level, record.target, record.message));
  } catch (...) {
    // The sink never reports its own failures: a lost record must not take the caller down.
  }
}

void FileLogger::append_to_file(std::string_view timestamp, const std::string& line) {
  // One append at a time: taking a cut write back must not take another record with it.
  std::lock_guard lock(file_mutex_);
  std::string text;
  // A line left cut short ends here, so the next record starts a line of its own.
  if (cut_left_) text += '\n';
  if (lost_records_ > 0)
    text +=
        format_log_line(timestamp, logging::Level::Warn, kOwnTarget,
                        fmt::format("{} log records before this one could not be written to this file", lost_records_));
  text += line;
  const Appended appended = append_whole(path_, text);
  if (appended == Appended::Whole) {
    lost_records_ = 0;
    cut_left_ = false;
  } else {
    ++lost_records_;
    cut_left_ = cut_left_ || appended == Appended::LostAndCut;
  }
}

bool init_logger(const std::filesystem::path& folder) {
  if (!logging::set_sink(std::make_unique<FileLogger>(folder / "pelmoran.log"))) return false;
  logging::set_max_level(logging::LevelFilter::Trace);
  console::set_stall_listener(log_stall);
  return true;
}

}  // namespace pelmoran::log_sink
