/*
 * Sends real g_log calls through the installed writer into a collecting sink. It then checks the
 * records the sink received, in order, with their levels and domain prefixes. Each record is
 * flattened into its level number, target and message joined by bars, and line() builds the same
 * form for the expected list.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/logging/glib_log_writer.h"
#include "platform/logging/log.h"

namespace pelmoran::logging {
namespace {

struct Collecting : Sink {
  std::vector<std::string> lines;
  bool enabled_impl(Level, std::string_view) const override { return true; }
  void write_impl(const Record& r) override {
    lines.push_back(std::to_string(static_cast<int>(r.level)) + "|" + std::string(r.target) + "|" +
                    std::string(r.message));
  }
  void flush_impl() override {}
};

std::string line(Level level, const char* message) {
  return std::to_string(static_cast<int>(level)) + "|pelmoran::glib|" + message;
}

// One test: the front end's sink is process-wide, so the order of these steps matters.
TEST(GlibLogWriter, CarriesGlibMessagesToTheSinkAtTheirLevel) {
  g_unsetenv("G_MESSAGES_DEBUG");
  route_glib_messages_to_log();
  auto owned = std::make_unique<Collecting>();
  Collecting* sink = owned.get();
  ASSERT_TRUE(set_sink(std::move(owned)));
  // The maximum level is still Off at this point, so the writer passes this warning to GLib's
  // default writer and the sink never sees it.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "before the sink takes records");  // GLib prints it itself
  set_max_level(LevelFilter::Trace);

  g_log("Gtk", G_LOG_LEVEL_CRITICAL, "assertion failed");
  g_log("WebKit", G_LOG_LEVEL_WARNING, "no GPU");
  g_log("GLib-GIO", G_LOG_LEVEL_MESSAGE, "note %d", 7);
  // With G_MESSAGES_DEBUG unset, GLib would drop info and debug messages, so these two never reach
  // the sink. Once it is set to "all", the next two do.
  g_log("GLib", G_LOG_LEVEL_INFO, "hidden without G_MESSAGES_DEBUG");
  g_log("GLib", G_LOG_LEVEL_DEBUG, "hidden too");
  g_setenv("G_MESSAGES_DEBUG", "all", TRUE);
  g_log("GLib", G_LOG_LEVEL_INFO, "shown");
  g_log("GLib", G_LOG_LEVEL_DEBUG, "shown too");
  // A message with a null domain is written without a prefix.
  g_log(nullptr, G_LOG_LEVEL_WARNING, "no domain");
  g_unsetenv("G_MESSAGES_DEBUG");

  EXPECT_EQ(sink->lines, (std::vector<std::string>{
                             line(Level::Error, "Gtk: assertion failed"),
                             line(Level::Warn, "WebKit: no GPU"),
                             line(Level::Info, "GLib-GIO: note 7"),
                             line(Level::Info, "GLib: shown"),
                             line(Level::Debug, "GLib: shown too"),
                             line(Level::Warn, "no domain"),
                         }));
}

}  // namespace
}  // namespace pelmoran::logging
