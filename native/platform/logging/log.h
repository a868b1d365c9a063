// Log front end: carries a record (level, target, message) to the one installed sink, filtered
// by a process-wide maximum level. Until a sink is installed the maximum level lets nothing
// through, so records are not even formatted. Every function may be called from any thread and
// never blocks beyond what the sink itself does.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace pelmoran::logging {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// Off lets nothing through; Trace lets everything through.
enum class LevelFilter { Off = 0, Error, Warn, Info, Debug, Trace };

struct Record {
  Level level;
  std::string_view target;
  std::string_view message;
};

class Sink {
 public:
  virtual ~Sink() = default;
  bool enabled(Level level, std::string_view target) const { return enabled_impl(level, target); }
  void write(const Record& record) { write_impl(record); }
  void flush() { flush_impl(); }

 protected:
  virtual bool enabled_impl(Level level, std::string_view target) const = 0;
  virtual void write_impl(const Record& record) = 0;
  virtual void flush_impl() = 0;
};

// Installs the process-wide sink once. A second call refuses and changes nothing.
bool set_sink(std::unique_ptr<Sink> sink);
void set_max_level(LevelFilter filter);
LevelFilter max_level();
bool level_enabled(Level level);

// Hands one formatted record to the sink (if any and if the level passes).
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!level_enabled(level)) return;
  write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Error, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Info, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Trace, target, f, std::forward<Args>(a)...);
}

}  // namespace pelmoran::logging
