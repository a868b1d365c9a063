#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support/pulse_server.h"

namespace pelmoran::test_support {
namespace {

TEST(PulseServer, ServesTheNullSinkRecordsItsMonitorAndStopsItsProcesses) {
  const char* before = std::getenv("PULSE_SERVER");
  const std::string old_server = before != nullptr ? before : "";
  pid_t server_pid = -1;
  {
    auto server = PulseServer::start();
    ASSERT_TRUE(server.ok()) << server.error();
    server_pid = (*server)->pid();
    EXPECT_EQ(std::string(std::getenv("PULSE_SERVER")).rfind("unix:/tmp/pelmoran-pulse.", 0), 0U);

    auto recorder = MonitorRecorder::start(**server);
    ASSERT_TRUE(recorder.ok()) << recorder.error();
    // An idle null sink still delivers (silent) blocks to its monitor.
    ASSERT_TRUE((*recorder)->wait_for_samples(2, std::chrono::seconds(10)));
    auto samples = (*recorder)->stop();
    EXPECT_EQ(samples.size() % 2, 0U);
    for (auto s : samples) ASSERT_EQ(s, 0);
  }
  EXPECT_NE(kill(server_pid, 0), 0) << "the server outlived its object";
  const char* after = std::getenv("PULSE_SERVER");
  EXPECT_EQ(after != nullptr ? after : "", old_server);
}

}  // namespace
}  // namespace pelmoran::test_support
