/*
 * Tests the file logger's category mapping, timestamp and line format, the JSON mirror sent to the
 * stored app handle, and that concurrent writes stay whole lines. Each test gets a fresh directory
 * named after the process and the test. The suite sets TZ to UTC so local timestamps equal the UTC
 * clock values built by utc(). The app handle slot and init_logger are process-wide and keep the
 * first value they are given.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/app_handle_slot.h"
#include "lib/file_logger.h"

namespace pelmoran::lib {
namespace {

namespace fs = std::filesystem;
using logging::Level;

// Emits are recorded under a lock because they can come from any thread that logs.
struct RecordingHandle : AppHandle {
  std::mutex lock;
  std::vector<std::pair<std::string, Json>> events;
  void emit_impl(std::string_view name, const Json& payload) override {
    std::lock_guard guard(lock);
    events.emplace_back(std::string(name), payload);
  }
};

std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm t{};
  t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
  // timegm reads the fields as UTC, and the milliseconds are added after, because time_t holds
  // whole seconds.
  return std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::milliseconds(ms);
}

class FileLoggerTest : public ::testing::Test {
 protected:
  // Applied once for the suite, so local_timestamp renders the same clock time utc() built.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelmoran-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a previous run left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // getline drops the newline, so a record whose message contains one shows as two lines.
  static std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  fs::path dir_;
};

// Order matters: "audio::dmx" gives DMX, so dmx is tried before audio. "osc::audio" gives AUDIO,
// so audio is tried before osc. "Audio" with a capital A matches nothing and falls back to SYS.
TEST_F(FileLoggerTest, CategoryIsTheFirstCaseSensitiveMatch) {
  struct Case { const char* target; const char* category; };
  const Case cases[] = {
      {"pelmoran::enttec", "DMX"},      {"pelmoran::audio::dmx", "DMX"}, {"pelmoran::osc::audio", "AUDIO"},
      {"pelmoran::Audio", "SYS"},       {"pelmoran::osc", "OSC"},        {"webkit", "SYS"},
      {"", "SYS"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_category(c.target), c.category) << c.target;
}

TEST_F(FileLoggerTest, WritesTheExactLineAndMirrorsTheRecordOnceTheHandleIsStored) {
  const auto at = utc(2025, 1, 31, 9, 5, 3, 42);
  // Milliseconds are padded to three digits: 42 becomes 042.
  EXPECT_EQ(local_timestamp(at), "2025-01-31 09:05:03.042");
  EXPECT_EQ(format_log_line("2025-01-31 09:05:03.042", Level::Trace, "pelmoran::lib", "x"),
            "2025-01-31 09:05:03.042 [TRACE] [SYS] x\n");
  EXPECT_EQ(log_message_payload("2025-01-31 09:05:03.042", Level::Trace, "pelmoran::lib", "x").dump(),
            R"({"level":"TRACE","target":"SYS","message":"x","timestamp":"2025-01-31 09:05:03.042"})");

  FileLogger logger(dir_ / "pelmoran.log", [at] { return at; });
  // Written before any handle is stored, so it reaches only the file.
  logger.write({Level::Warn, "pelmoran::enttec", "before the handle"});

  auto handle = std::make_shared<RecordingHandle>();
  ASSERT_TRUE(store_app_handle(handle));
  EXPECT_FALSE(store_app_handle(std::make_shared<RecordingHandle>())) << "the first handle stays";
  EXPECT_EQ(app_handle(), handle.get());

  // The newline is written as is, while the mirrored payload keeps it inside one message.
  logger.write({Level::Error, "pelmoran::audio", "two\nlines"});
  EXPECT_EQ(lines(dir_ / "pelmoran.log"),
            (std::vector<std::string>{"2025-01-31 09:05:03.042 [WARN] [DMX] before the handle",
                                      "2025-01-31 09:05:03.042 [ERROR] [AUDIO] two", "lines"}));
  // One event only: the record written before the handle is not replayed.
  ASSERT_EQ(handle->events.size(), 1U);
  EXPECT_EQ(handle->events[0].first, "log_message");
  EXPECT_EQ(handle->events[0].second["message"], "two\nlines");
  EXPECT_EQ(handle->events[0].second["level"], "ERROR");
}

TEST_F(FileLoggerTest, AMissingFolderIsNeverCreated) {
  // The record is lost, and the logger does not create the missing folder.
  FileLogger logger(dir_ / "absent" / "pelmoran.log");
  logger.write({Level::Info, "t", "lost to the file"});
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

TEST_F(FileLoggerTest, ConcurrentRecordsNeverInterleaveInsideALine) {
  FileLogger logger(dir_ / "pelmoran.log");
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  const std::string payload(200, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i)
        logger.write({Level::Debug, "pelmoran::dmx", "t" + std::to_string(t) + " " + payload});
    });
  for (auto& th : threads) th.join();
  auto all = lines(dir_ / "pelmoran.log");
  // 23 is the timestamp's length, "YYYY-MM-DD HH:MM:SS.mmm". Thread tags t0 to t7 are one digit
  // each, so every whole line has the same length.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRecords));
  for (const auto& line : all) {
    ASSERT_EQ(line.size(), 23U + std::string(" [DEBUG] [DMX] t0 ").size() + payload.size()) << line;
    ASSERT_EQ(line.substr(23, 15), " [DEBUG] [DMX] ");
  }
}

TEST_F(FileLoggerTest, InitLoggerInstallsOnceAndKeepsTheFirstFile) {
  ASSERT_TRUE(init_logger(dir_));
  EXPECT_EQ(logging::max_level(), logging::LevelFilter::Trace);
  // The second call fails and the file stays in the first directory, which is where the trace
  // record below must land.
  EXPECT_FALSE(init_logger(dir_ / "second"));
  logging::trace("pelmoran::lib", "through the front end {}", 1);
  auto all = lines(dir_ / "pelmoran.log");
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].substr(23), " [TRACE] [SYS] through the front end 1");
}

}  // namespace
}  // namespace pelmoran::lib
