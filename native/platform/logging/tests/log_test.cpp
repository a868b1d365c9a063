/*
 * Takes the process-wide log front end through its states in one sequence. Records are dropped
 * before any sink exists, and still dropped until a maximum level is set. After that they are
 * filtered by that level, and they keep going to the first sink after a second set_sink is
 * refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/logging/log.h"

namespace pelmoran::logging {
namespace {

struct Collecting : Sink {
  std::vector<std::string>* lines;
  explicit Collecting(std::vector<std::string>* out) : lines(out) {}
  bool enabled_impl(Level, std::string_view) const override { return true; }
  void write_impl(const Record& r) override { lines->push_back(std::string(r.target) + "|" + std::string(r.message)); }
  void flush_impl() override {}
};

// One test: the front end is process-wide, so the order of these steps matters.
TEST(LogFrontEnd, FiltersUntilInstalledThenHonoursMaxLevelAndRefusesASecondSink) {
  std::vector<std::string> lines;
  trace("early", "dropped {}", 1);
  EXPECT_EQ(max_level(), LevelFilter::Off);

  ASSERT_TRUE(set_sink(std::make_unique<Collecting>(&lines)));
  // Installing a sink leaves the maximum level at Off, so this trace is still dropped.
  trace("t", "still off");
  set_max_level(LevelFilter::Info);
  info("t", "kept {}", 2);
  debug("t", "too verbose");
  set_max_level(LevelFilter::Trace);
  trace("pelmoran::enttec", "frame {}", 3);

  std::vector<std::string> other;
  EXPECT_FALSE(set_sink(std::make_unique<Collecting>(&other)));
  error("t", "after refusal");

  EXPECT_EQ(lines, (std::vector<std::string>{"t|kept 2", "pelmoran::enttec|frame 3", "t|after refusal"}));
  EXPECT_TRUE(other.empty());
}

}  // namespace
}  // namespace pelmoran::logging
