// The process's log sink: each record becomes one line on standard output and in the log file
// "pelmoran.log" (opened, appended and closed per record), and, once the application handle is
// stored, a "log_message" event. Runs on whatever thread logged; never fails. Standard output is
// written by the console's own writer, so a stream that takes nothing never holds the caller: its
// lines are dropped and counted there, and a record says how many. The file gets each line whole
// or not at all (one append at a time, under a lock of the sink's own); the first line it takes
// after others were lost is preceded by a record counting them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/core/json.h"
#include "platform/logging/log.h"

namespace pelmoran::log_sink {

// Local time as "%Y-%m-%d %H:%M:%S%.3f", e.g. "2025-01-31 09:05:03.042".
std::string local_timestamp(std::chrono::system_clock::time_point at);
std::string_view log_level_word(logging::Level level);
// "DMX", "AUDIO", "OSC" or "SYS": first case-sensitive substring match of dmx, enttec, audio, osc.
std::string_view log_category(std::string_view target);
// The message is cut after 16 KiB with its length noted; in the line, control characters are
// escaped ("\n", "\x1b", "\u0085"), so one record is always exactly one line. The event keeps
// them, cut alike.
std::string format_log_line(std::string_view timestamp, logging::Level level, std::string_view target,
                            std::string_view message);
Json log_message_payload(std::string_view timestamp, logging::Level level, std::string_view target,
                         std::string_view message);

class FileLogger : public logging::Sink {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit FileLogger(std::filesystem::path path, Clock clock = std::chrono::system_clock::now);
  const std::filesystem::path& path() const { return path_; }

 protected:
  bool enabled_impl(logging::Level, std::string_view) const override { return true; }
  void write_impl(const logging::Record& record) override;
  void flush_impl() override {}

 private:
  void append_to_file(std::string_view timestamp, const std::string& line);

  std::filesystem::path path_;
  Clock clock_;
  std::mutex file_mutex_;
  std::uint64_t lost_records_ = 0;  // under file_mutex_
  bool cut_left_ = false;           // under file_mutex_: a cut line could not be taken back
};

// Installs a FileLogger on folder/"pelmoran.log", lets every level through and makes the
// console's notes of dropped lines records. False, with nothing changed, when a logger is
// installed already. Opens no file.
bool init_logger(const std::filesystem::path& folder);

}  // namespace pelmoran::log_sink
