/*
 * Tests the log sink's line and event formatting, FileLogger's appends to the file and its
 * mirroring of records as events, and init_logger's link to the console. The time zone is set to
 * UTC for the whole suite and most loggers get a fixed clock, so the expected lines can hold exact
 * timestamps. RecordingHandle collects the emitted events once it is stored in the process-wide
 * handle slot. That slot keeps its first handle for the rest of the process, so the store in this
 * file must be the first one in the process. Failures are caused with a file-size limit or a full
 * device, and the old state is restored before the results are checked.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "log_sink/app_handle_slot.h"
#include "log_sink/file_logger.h"
#include "platform/console/console_output.h"

namespace pelmoran::log_sink {
namespace {

namespace fs = std::filesystem;
using logging::Level;

// Keeps its own mutex because emit may run on any logging thread; the tests read events without
// the lock, and only after the writing calls have returned.
struct RecordingHandle : AppHandle {
  std::mutex lock;
  std::vector<std::pair<std::string, Json>> events;
  void emit_impl(std::string_view name, const Json& payload) override {
    std::lock_guard guard(lock);
    events.emplace_back(std::string(name), payload);
  }
};

// timegm reads the fields as UTC whatever TZ says, and the milliseconds are added afterwards, so
// local_timestamp under TZ=UTC gives back the same fields with three-digit milliseconds.
std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::milliseconds(ms);
}

class FileLoggerTest : public ::testing::Test {
 protected:
  // setenv followed by tzset makes localtime_r inside local_timestamp use UTC, so the expected
  // strings do not depend on the machine's zone; the change is process-wide and never undone.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelmoran-log-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Returns text lines without their newline; a final line with no newline still comes back as the
  // last element.
  static std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  fs::path dir_;
};

TEST_F(FileLoggerTest, CategoryIsTheFirstCaseSensitiveMatch) {
  struct Case {
    const char* target;
    const char* category;
  };
  // The rules are tried in the order dmx, enttec, audio, osc, whatever their position in the
  // target: "pelmoran::audio::dmx" is DMX, "pelmoran::osc::audio" is AUDIO, a capitalised "Audio"
  // matches no rule, and the empty target falls back to SYS.
  const Case cases[] = {
      {"pelmoran::enttec", "DMX"},
      {"pelmoran::audio::dmx", "DMX"},
      {"pelmoran::osc::audio", "AUDIO"},
      {"pelmoran::Audio", "SYS"},
      {"pelmoran::osc", "OSC"},
      {"webkit", "SYS"},
      {"", "SYS"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_category(c.target), c.category) << c.target;
}

TEST_F(FileLoggerTest, WritesTheExactLineAndMirrorsTheRecordOnceTheHandleIsStored) {
  const auto at = utc(2025, 1, 31, 9, 5, 3, 42);
  EXPECT_EQ(local_timestamp(at), "2025-01-31 09:05:03.042");
  EXPECT_EQ(format_log_line("2025-01-31 09:05:03.042", Level::Trace, "pelmoran::lib", "x"),
            "2025-01-31 09:05:03.042 [TRACE] [SYS] x\n");
  EXPECT_EQ(log_message_payload("2025-01-31 09:05:03.042", Level::Trace, "pelmoran::lib", "x").dump(),
            R"({"level":"TRACE","target":"SYS","message":"x","timestamp":"2025-01-31 09:05:03.042"})");

  // A fixed clock makes every line's timestamp the same known text.
  FileLogger logger(dir_ / "pelmoran.log", [at] { return at; });
  // Logged before any handle is stored, so it reaches the file but raises no event; the single
  // event asserted below confirms this.
  logger.write({Level::Warn, "pelmoran::enttec", "before the handle"});

  auto handle = std::make_shared<RecordingHandle>();
  ASSERT_TRUE(store_app_handle(handle));
  // A second store fails and its handle is dropped, so the recording handle still gets every later
  // event.
  EXPECT_FALSE(store_app_handle(std::make_shared<RecordingHandle>())) << "the first handle stays";
  EXPECT_EQ(app_handle(), handle.get());

  // The same newline is escaped in the file line but kept raw in the event payload.
  logger.write({Level::Error, "pelmoran::audio", "two\nlines"});
  EXPECT_EQ(lines(dir_ / "pelmoran.log"),
            (std::vector<std::string>{"2025-01-31 09:05:03.042 [WARN] [DMX] before the handle",
                                      "2025-01-31 09:05:03.042 [ERROR] [AUDIO] two\\nlines"}));
  ASSERT_EQ(handle->events.size(), 1U);
  EXPECT_EQ(handle->events[0].first, "log_message");
  EXPECT_EQ(handle->events[0].second["message"], "two\nlines");
  EXPECT_EQ(handle->events[0].second["level"], "ERROR");
}

// Page-supplied text (a command name, a path) reaches records; no caller may start a record line.
TEST_F(FileLoggerTest, ControlCharactersAreEscapedSoARecordIsOneLine) {
  struct Case {
    std::string message;
    const char* written;
  };
  const Case cases[] = {
      {"invoke greet\n2025-01-31 09:05:03.042 [ERROR] [SYS] forged",
       "invoke greet\\n2025-01-31 09:05:03.042 [ERROR] [SYS] forged"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1b[2Jdel\\x7f"},
      {"next line \xC2\x85 sep \xE2\x80\xA8 para \xE2\x80\xA9", "next line \\u0085 sep \\u2028 para \\u2029"},
      {"Sc\xC3\xA8ne \xE2\x99\xAA \\n stays", "Sc\xC3\xA8ne \xE2\x99\xAA \\n stays"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_log_line("T", Level::Info, "pelmoran::webview", c.message),
              std::string("T [INFO] [SYS] ") + c.written + "\n")
        << c.written;
}

TEST_F(FileLoggerTest, AnOverLongRecordIsCutWithItsLengthNoted) {
  // A message of exactly 16 KiB is within the limit and is kept whole.
  const std::string longest(16 * 1024, 'a');
  EXPECT_EQ(format_log_line("T", Level::Info, "t", longest), "T [INFO] [SYS] " + longest + "\n");
  // 16383 bytes of 'a', then a two-byte character across the limit: it is never split.
  const std::string over = std::string(16 * 1024 - 1, 'a') + "\xC3\xA8" + std::string(100000, '\n');
  // The noted length is the full message size, 16383 + 2 + 100000 = 116385; the cut steps back
  // before the two-byte character, so 16383 bytes remain and none of the newlines reach the
  // output.
  const std::string cut = std::string(16 * 1024 - 1, 'a') + " [cut: 116385 bytes]";
  EXPECT_EQ(format_log_line("T", Level::Info, "t", over), "T [INFO] [SYS] " + cut + "\n");
  // The event gets the same cut text; only the control escaping is left out of it.
  EXPECT_EQ(log_message_payload("T", Level::Info, "t", over)["message"], cut);
}

TEST_F(FileLoggerTest, AMissingFolderIsNeverCreated) {
  // Only the file is opened with O_CREAT, so the record is lost to the file while write still
  // returns normally.
  FileLogger logger(dir_ / "absent" / "pelmoran.log");
  logger.write({Level::Info, "t", "lost to the file"});
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

// A full disk takes part of a write and refuses the rest; a file size limit does the same here.
TEST_F(FileLoggerTest, ARecordCutShortIsTakenBackAndTheNextWrittenOneCountsTheLost) {
  const auto at = utc(2025, 1, 31, 9, 5, 3, 42);
  const fs::path path = dir_ / "pelmoran.log";
  FileLogger logger(path, [at] { return at; });
  logger.write({Level::Info, "t", "first"});
  const auto first_size = fs::file_size(path);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, writing past the limit returns an error (EFBIG) that append_whole can
  // handle, instead of ending the process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  // Only 20 bytes are left below the limit, so the second line is written in part and then
  // truncated back to first_size.
  tight.rlim_cur = first_size + 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  logger.write({Level::Info, "t", "second, longer than the twenty bytes left"});
  const auto after_cut = fs::file_size(path);
  // The third append carries the lost-count line as well, is cut and taken back the same way, and
  // the lost count reaches 2.
  logger.write({Level::Error, "t", "third, as long as the second one was"});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);
  // With the limit restored, one append writes the line counting 2 lost records followed by the
  // fourth record, which gives the three lines expected below.
  logger.write({Level::Info, "t", "fourth"});

  EXPECT_EQ(after_cut, first_size) << "the cut write was taken back";
  EXPECT_EQ(lines(path),
            (std::vector<std::string>{
                "2025-01-31 09:05:03.042 [INFO] [SYS] first",
                "2025-01-31 09:05:03.042 [WARN] [SYS] 2 log records before this one could not be written to this file",
                "2025-01-31 09:05:03.042 [INFO] [SYS] fourth"}));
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
  // Exactly one line per write: nothing was lost, and no record was split into extra lines.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRecords));
  for (const auto& line : all) {
    // 23 is the length of the timestamp (date, time and three-digit milliseconds); every line
    // having the same length, with level and category at offset 23, shows that no record's bytes
    // landed inside another line.
    ASSERT_EQ(line.size(), 23U + std::string(" [DEBUG] [DMX] t0 ").size() + payload.size()) << line;
    ASSERT_EQ(line.substr(23, 15), " [DEBUG] [DMX] ");
  }
}

TEST_F(FileLoggerTest, InitLoggerInstallsOnceKeepsTheFirstFileAndLogsWhatTheConsoleDrops) {
  // The sink is installed for the whole process; the second call returns false and leaves the
  // first file in use, so nothing is written under "second".
  ASSERT_TRUE(init_logger(dir_));
  EXPECT_EQ(logging::max_level(), logging::LevelFilter::Trace);
  EXPECT_FALSE(init_logger(dir_ / "second"));
  logging::trace("pelmoran::lib", "through the front end {}", 1);
  auto all = lines(dir_ / "pelmoran.log");
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0].substr(23), " [TRACE] [SYS] through the front end 1");

  // What the console could not write is told in the log: when it began, and how many in the end.
  ASSERT_TRUE(console::drain(std::chrono::seconds(5)));
  const int saved = ::dup(STDERR_FILENO);
  // On /dev/full every write fails with ENOSPC, so with standard error pointed there the three
  // failure lines are dropped and counted.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ::dup2(full, STDERR_FILENO);
  for (int i = 0; i < 3; ++i) console::print_failure_line("lost");
  EXPECT_TRUE(console::drain(std::chrono::seconds(5)));
  ::dup2(saved, STDERR_FILENO);
  ::close(full);
  ::close(saved);
  // A line that succeeds after standard error is restored lets the console end the stall, and the
  // sink then logs the count of 3.
  console::print_failure_line("written");
  EXPECT_TRUE(console::drain(std::chrono::seconds(5)));
  all = lines(dir_ / "pelmoran.log");
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[1].substr(23),
            " [WARN] [SYS] Lines to standard error are dropped and counted: No space left on device");
  // substr(23, 75) stops before the number of seconds, which depends on timing.
  EXPECT_EQ(all[2].substr(23, 75), " [INFO] [SYS] Lines to standard error are taken again: 3 lines were dropped");
}

}  // namespace
}  // namespace pelmoran::log_sink
