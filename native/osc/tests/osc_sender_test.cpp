/*
 * Drives send_osc_message end to end against a real UDP receiver on loopback. Each datagram is
 * compared with liblo's bytes for the expected values, and the console status line is captured and
 * checked. Failing sends must print nothing and send nothing. A half-minute cue stream runs
 * through a fake lookup that takes 300 ms, using the program's own resolver timing.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "osc/osc_sender.h"
#include "osc/tests/liblo_reference.h"
#include "platform/console/console_output.h"

namespace pelmoran::osc {
namespace {

// A real UDP receiver on 127.0.0.1 with a system-chosen port.
class UdpReceiver {
 public:
  // The address is value-initialised, so the port is 0 and the system chooses one; getsockname
  // then reads the chosen port back.
  UdpReceiver() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~UdpReceiver() { ::close(fd_); }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  std::uint16_t port() const { return port_; }

  // A timeout of 0 only checks for a waiting datagram; a timeout or a recv error gives nullopt.
  std::optional<std::vector<std::uint8_t>> receive(int timeout_ms = 2000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
    // 65536 bytes holds any UDP datagram, so nothing is cut off.
    std::vector<std::uint8_t> buffer(65536);
    const auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// The status line is written by the console's own writer: let it finish before and after.
void capture_stdout() {
  ASSERT_TRUE(console::drain(std::chrono::seconds(5)));
  testing::internal::CaptureStdout();
}
std::string captured_stdout() {
  EXPECT_TRUE(console::drain(std::chrono::seconds(5)));
  return testing::internal::GetCapturedStdout();
}

std::vector<OscArg> args_from(const char* json) { return osc_args_from_json(Json::parse(json)).value(); }

TEST(SendOscMessage, SendsTheConvertedArgumentsAsOneDatagram) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    const char* args;
    std::vector<OscValue> sent;
  };
  // 3000000000 wraps to -1294967296 and 4294967296 to 0 through the low 32 bits, while 1e12 and
  // 2^64-1 saturate; 1.9 and -1.9 truncate toward zero to 1 and -1.
  const Case cases[] = {
      {"[]", {}},
      {R"([{"type": "int", "value": 3000000000}])", {std::int32_t{-1294967296}}},
      {R"([{"type": "int", "value": 4294967296}])", {std::int32_t{0}}},
      {R"([{"type": "int", "value": -1}])", {std::int32_t{-1}}},
      {R"([{"type": "int", "value": 1.9}, {"type": "int", "value": -1.9}])", {std::int32_t{1}, std::int32_t{-1}}},
      {R"([{"type": "int", "value": 1e12}, {"type": "int", "value": -1e12}])", {kMax, kMin}},
      {R"([{"type": "int", "value": 18446744073709551615}])", {kMax}},
      {R"([{"type": "float", "value": 1}, {"type": "float", "value": 0.1}, ["float", 0.5]])", {1.0f, 0.1f, 0.5f}},
      {R"([{"type": "string", "value": "go"}, ["boolean", true], ["boolean", false]])",
       {std::string("go"), true, false}},
      // Values of the wrong kind are left out; their neighbours keep their order.
      {R"([["int", 1], ["int", "5"], ["boolean", "true"], ["float", null], ["string", 5], ["string", "a"]])",
       {std::int32_t{1}, std::string("a")}},
  };
  // One receiver serves all cases; each case reads its own datagram before the next one is sent.
  UdpReceiver receiver;
  for (const auto& c : cases) {
    capture_stdout();
    auto sent = send_osc_message("127.0.0.1", receiver.port(), "/cue/1", args_from(c.args));
    const std::string out = captured_stdout();
    ASSERT_TRUE(sent.ok()) << c.args << ": " << sent.error();
    // The status line shows the host and port as passed, not the resolved address.
    EXPECT_EQ(out, "Sent OSC message to 127.0.0.1:" + std::to_string(receiver.port()) + " : /cue/1\n");
    auto datagram = receiver.receive();
    ASSERT_TRUE(datagram.has_value()) << c.args;
    EXPECT_EQ(*datagram, liblo_bytes(OscMessage{"/cue/1", c.sent})) << c.args;
  }
}

TEST(SendOscMessage, UnsupportedTypeSendsNothing) {
  UdpReceiver receiver;
  // Only exact names are accepted: a capital letter, a short name and the empty name are all
  // refused.
  for (const char* type : {"Int", "bool", ""}) {
    capture_stdout();
    const std::string args = std::string(R"([["int", 1], [")") + type + R"(", 1]])";
    auto sent = send_osc_message("127.0.0.1", receiver.port(), "/a", args_from(args.c_str()));
    EXPECT_EQ(captured_stdout(), "");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), std::string("Unsupported OSC argument type: ") + type);
  }
  // Conversion fails before the socket is opened, so even the valid first argument is never sent.
  EXPECT_FALSE(receiver.receive(100).has_value());
}

TEST(SendOscMessage, ReportsEncodingAndResolutionFailures) {
  UdpReceiver receiver;
  capture_stdout();
  // The empty name once went to loopback and was reported as sent.
  auto empty = send_osc_message("", receiver.port(), "/a", {});
  // .invalid is a reserved top-level domain that never resolves. The system's error text varies,
  // so only the prefix and a non-empty reason are checked.
  auto unresolved = send_osc_message("no-such-host.invalid", 9000, "/a", {});
  auto bad_string = send_osc_message("127.0.0.1", 9000, "/a", args_from(R"([["string", "a\u0000b"]])"));
  EXPECT_EQ(captured_stdout(), "");
  ASSERT_FALSE(unresolved.ok());
  EXPECT_TRUE(unresolved.error().starts_with("Failed to send OSC packet: ")) << unresolved.error();
  EXPECT_GT(unresolved.error().size(), std::string("Failed to send OSC packet: ").size());
  ASSERT_FALSE(bad_string.ok());
  EXPECT_EQ(bad_string.error(), "Failed to encode OSC packet: string contains a NUL byte");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Failed to send OSC packet: the host name is empty");
  EXPECT_FALSE(receiver.receive(100).has_value());
}

// localhost goes through the system resolver, whose first IPv4 answer must reach a receiver bound
// to 127.0.0.1.
TEST(SendOscMessage, LocalhostReachesTheIpv4Receiver) {
  UdpReceiver receiver;
  capture_stdout();
  auto sent = send_osc_message("localhost", receiver.port(), "/a", {});
  captured_stdout();
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_TRUE(receiver.receive().has_value());
}

// A show's steady stream of cues to a host whose name server takes 300 ms to answer, through
// the program's own timing: over three expiries of the answer, every cue reaches the receiver.
TEST(SendOscMessage, NoCueToASlowNameIsLostOverHalfAMinute) {
  using namespace std::chrono_literals;
  // The count is atomic because each lookup runs on a resolver thread while the test reads it.
  std::atomic<int> lookups{0};
  HostResolver resolver(
      [&lookups](const std::string&) -> Result<asio::ip::address_v4> {
        ++lookups;
        // 300 ms is under the 500 ms first-lookup wait, so the first cue waits and is sent; later
        // lookups are background refreshes that callers never wait for.
        std::this_thread::sleep_for(300ms);
        return asio::ip::make_address_v4("127.0.0.1");
      },
      osc_resolver_timing());
  UdpReceiver receiver;
  capture_stdout();
  constexpr auto kCuePeriod = 100ms;
  constexpr int kCues = 300;  // 30 s
  std::vector<std::string> failures;
  const auto start = std::chrono::steady_clock::now();
  int received = 0;
  for (int cue = 0; cue < kCues; ++cue) {
    // Sleeping until a fixed schedule keeps the cue times steady even when a send takes a while.
    std::this_thread::sleep_until(start + cue * kCuePeriod);
    auto sent = send_osc_message(resolver, "desk.show", receiver.port(), "/cue/" + std::to_string(cue), {});
    if (!sent.ok()) failures.push_back("cue " + std::to_string(cue) + ": " + sent.error());
    while (receiver.receive(0)) ++received;
  }
  while (received < kCues && receiver.receive(2000)) ++received;
  captured_stdout();
  // The streamed text is only built when the check fails, so front() is reached only when there is
  // at least one failure.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(received, kCues);
  // One lookup, then a refresh per expiry of the answer.
  EXPECT_GE(lookups.load(), 3);
  // Answers are kept for 10 s and each refresh adds about 0.3 s, so 30 s of cues usually see the
  // first lookup and two refreshes; the upper bound leaves room for timing slack.
  EXPECT_LE(lookups.load(), 5);
}

}  // namespace
}  // namespace pelmoran::osc
