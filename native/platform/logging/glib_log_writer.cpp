/*
 * Installs a GLib structured-log writer. It maps each message's flags to a log level, takes the
 * domain and text from the message's fields, and hands them to the log front end. If the front end
 * would drop that level, the message goes to GLib's default writer instead.
 */
#include "platform/logging/glib_log_writer.h"

#include <glib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/logging/log.h"

namespace pelmoran::logging {
namespace {

constexpr std::string_view kTarget = "pelmoran::glib";

Level level_of(GLogLevelFlags flags) {
  if ((flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) return Level::Error;
  if ((flags & G_LOG_LEVEL_WARNING) != 0) return Level::Warn;
  if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) return Level::Info;
  return Level::Debug;
}

std::string_view field(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i) {
    // Fields with a different key or a null value are skipped. A negative length means the value
    // is NUL-terminated, so its length is measured.
    if (std::strcmp(fields[i].key, key) != 0 || fields[i].value == nullptr) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    return fields[i].length < 0 ? std::string_view(text)
                                : std::string_view(text, static_cast<std::size_t>(fields[i].length));
  }
  return {};
}

GLogWriterOutput write_to_log(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  const Level level = level_of(flags);
  if (!level_enabled(level)) return g_log_writer_default(flags, fields, count, nullptr);

  const std::string domain(field(fields, count, "GLIB_DOMAIN"));
  if (level == Level::Debug || (flags & G_LOG_LEVEL_INFO) != 0) {
    // Debug and info messages go through GLib's own G_MESSAGES_DEBUG check first. When that check
    // would hide them, they are reported as handled and never forwarded.
    if (g_log_writer_default_would_drop(flags, domain.empty() ? nullptr : domain.c_str())) return G_LOG_WRITER_HANDLED;
  }
  const std::string_view message = field(fields, count, "MESSAGE");
  if (domain.empty())
    write(level, kTarget, message);
  else
    write(level, kTarget, domain + ": " + std::string(message));
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_messages_to_log() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_to_log, nullptr, nullptr); });
}

}  // namespace pelmoran::logging
