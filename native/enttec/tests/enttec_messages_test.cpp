/*
 * Tests the port's DMX messages against a simulated interface on a pseudo-terminal. Sends are
 * checked byte for byte as the simulation records them. Reads are fed through send_queued, so the
 * whole line is already queued when read_dmx_packet runs, and queued() then shows how much the
 * read consumed. Log output goes to a sink installed once for the process, so a test that checks
 * records drains it first with take(). Each test, and each table case, builds its own
 * SimulatedInterface and port, so no line state carries over.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "enttec/enttec_messages.h"
#include "enttec/testing/simulated_interface.h"
#include "platform/logging/log.h"

namespace pelmoran::enttec {
namespace {

using namespace std::chrono_literals;
using testing::SimulatedInterface;
using Bytes = std::vector<std::uint8_t>;

// One log record reduced to owned copies of its target and message, so it outlives the record
// handed to write_impl.
struct CapturedRecord {
  std::string target;
  std::string message;
};

class CapturingSink final : public logging::Sink {
 public:
  // The function-local static runs the lambda on the first call only, installing the sink and
  // raising the level to Trace once. The raw pointer is taken before ownership moves into
  // set_sink.
  static CapturingSink& installed() {
    static CapturingSink* sink = [] {
      auto owned = std::make_unique<CapturingSink>();
      auto* raw = owned.get();
      logging::set_sink(std::move(owned));
      logging::set_max_level(logging::LevelFilter::Trace);
      return raw;
    }();
    return *sink;
  }
  // Returns every record so far and leaves the list empty, so a test sees only what was logged
  // after its own take().
  std::vector<CapturedRecord> take() {
    std::lock_guard guard(lock_);
    return std::exchange(records_, {});
  }

 protected:
  // Accepts every level and target, so what reaches the sink is decided by the max level set in
  // installed().
  bool enabled_impl(logging::Level, std::string_view) const override { return true; }
  // Locked because records can arrive from the sending threads as well as the test thread.
  void write_impl(const logging::Record& r) override {
    std::lock_guard guard(lock_);
    records_.push_back({std::string(r.target), std::string(r.message)});
  }
  void flush_impl() override {}

 private:
  std::mutex lock_;
  std::vector<CapturedRecord> records_;
};

// A failed open becomes an exception, which gtest reports as a failure of the test that called it.
EnttecPort open_port(const SimulatedInterface& sim) {
  auto port = open_enttec_port(sim.port_name());
  if (!port.ok()) throw std::runtime_error(port.error());
  return std::move(port).value();
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes filled(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

// Each byte is i*7+1 wrapped to 8 bits, so neighbouring bytes differ and a copy shifted by one
// would not match. For example, index 2 gives 15, and index 37 gives 260, which wraps to 4.
Bytes counting(std::size_t count) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return out;
}

TEST(SendDmxFrame, WritesTheWholeLabelSixMessageAndTracesIt) {
  auto& sink = CapturingSink::installed();
  sink.take();
  SimulatedInterface sim;
  auto port = open_port(sim);
  DmxFrame zeros{};
  DmxFrame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i);
  frame[511] = 0xAA;
  ASSERT_TRUE(send_dmx_frame(port, zeros).ok());
  ASSERT_TRUE(send_dmx_frame(port, frame).ok());
  ASSERT_TRUE(sim.wait_for_messages(2, 2s));

  const auto messages = sim.messages();
  for (const auto& m : messages) {
    ASSERT_EQ(m.raw.size(), 518U);
    // The header is the start byte, label 6, the length 0x0201 = 513 low byte first (start code
    // plus 512 channels), then start code 0. With the end byte that makes 518 bytes.
    EXPECT_EQ(Bytes(m.raw.begin(), m.raw.begin() + 5), (Bytes{0x7E, 0x06, 0x01, 0x02, 0x00}));
    EXPECT_EQ(m.raw[517], 0xE7);
  }
  // The channels lie between offset 5 and the end byte.
  EXPECT_EQ(Bytes(messages[0].raw.begin() + 5, messages[0].raw.end() - 1), Bytes(512, 0));
  EXPECT_EQ(Bytes(messages[1].raw.begin() + 5, messages[1].raw.end() - 1), Bytes(frame.begin(), frame.end()));
  EXPECT_EQ(messages[1].raw[5], 0);       // channel 1
  EXPECT_EQ(messages[1].raw[516], 0xAA);  // channel 512

  // The take() at the top cleared earlier records, so two records means one trace per send.
  const auto records = sink.take();
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].message, "Sending 512 bytes DMX frame");
  EXPECT_NE(records[0].target.find("enttec"), std::string::npos);
}

TEST(SendDmxFrame, ConcurrentSendersNeverInterleaveMessages) {
  SimulatedInterface sim;
  auto port = open_port(sim);
  auto sender = [&port](std::uint8_t value) {
    DmxFrame frame;
    frame.fill(value);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(send_dmx_frame(port, frame).ok());
  };
  std::thread a(sender, std::uint8_t{0x11});
  std::thread b(sender, std::uint8_t{0x22});
  a.join();
  b.join();
  ASSERT_TRUE(sim.wait_for_messages(20, 5s));
  for (const auto& m : sim.messages()) {
    ASSERT_EQ(m.raw.size(), 518U);
    EXPECT_EQ(m.raw.back(), 0xE7);
    // data[0] is the start code, so data[1] is channel 1. All 512 channels must equal it, so a
    // message mixing bytes of both senders fails.
    EXPECT_TRUE(m.data[1] == 0x11 || m.data[1] == 0x22);
    EXPECT_EQ(Bytes(m.data.begin() + 1, m.data.end()), Bytes(512, m.data[1]));
  }
}

TEST(ReadDmxPacket, FramingTable) {
  const Bytes channels = counting(512);
  const Bytes packet = SimulatedInterface::received_dmx(channels);
  const Bytes no_start = filled(1023, 0x55);
  // A label-5 message whose length field, low byte first, is the given count, filled with counting
  // bytes.
  auto with_length = [](std::size_t length) {
    Bytes m{0x7E, 0x05, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
    Bytes data = counting(length);
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(0xE7);
    return m;
  };
  const Bytes long_data = counting(515);
  // Length 5 is status, start code and three channels. Overwriting the first two shows they are
  // dropped without being checked.
  Bytes flagged = with_length(5);
  flagged[4] = 0x02;  // receive status: overrun
  flagged[5] = 0xCC;  // a start code other than 0

  struct Case {
    const char* name;
    Bytes line;
    std::optional<Bytes> result;
    std::size_t left;  // bytes the read must leave in the input
  };
  // The table pins these rules. Up to 1024 bytes are skipped while looking for the start byte. A
  // wrong label is abandoned after the two header bytes. A length of 0 or above 515 is rejected
  // after the four header bytes. The first two data bytes are dropped. A truncated message, or one
  // with a bad end byte, yields nothing and leaves nothing queued.
  const Case cases[] = {
      {"a full packet", packet, Bytes(channels), 0},
      {"silent line", {}, std::nullopt, 0},
      {"garbage before the start byte", concat({{0x00, 0xE7, 0x05, 0xFF}, packet}), channels, 0},
      {"start byte as the 1024th byte", concat({no_start, packet}), channels, 0},
      {"no start byte in 1024 bytes", concat({no_start, {0x55}, packet}), std::nullopt, packet.size()},
      {"wrong label, rest stays queued", concat({{0x7E, 0x06}, filled(10, 0x01), packet}), std::nullopt,
       10 + packet.size()},
      {"length 0", {0x7E, 0x05, 0x00, 0x00, 0xE7}, std::nullopt, 1},
      {"length 1", with_length(1), Bytes{}, 0},
      {"length 2", with_length(2), Bytes{}, 0},
      {"length 3", with_length(3), Bytes{counting(3)[2]}, 0},
      {"length 515", with_length(515), Bytes(long_data.begin() + 2, long_data.end()), 0},
      {"length 516", with_length(516), std::nullopt, 516 + 1},
      {"status and start code are not inspected", flagged, Bytes(flagged.begin() + 6, flagged.begin() + 9), 0},
      {"wrong end byte", concat({Bytes(packet.begin(), packet.end() - 1), {0x00}}), std::nullopt, 0},
      {"truncated in the data", Bytes(packet.begin(), packet.begin() + 100), std::nullopt, 0},
      {"truncated in the length", {0x7E, 0x05, 0x02}, std::nullopt, 0},
      {"truncated before the end byte", Bytes(packet.begin(), packet.end() - 1), std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SimulatedInterface sim;
    auto port = open_port(sim);
    // Waits until the port's input holds the whole line, so the read never races the bytes still
    // in transit.
    sim.send_queued(c.line);
    EXPECT_EQ(read_dmx_packet(port), c.result) << c.name;
    EXPECT_EQ(sim.queued(), c.left) << c.name;
  }
}

TEST(ReadDmxPacket, RandomGarbageNeverYieldsMoreThanOnePacketsWorth) {
  SimulatedInterface sim;
  auto port = open_port(sim);
  // A fixed seed and a linear congruential step, keeping the top byte, give the same 3000 noise
  // bytes on every run.
  std::uint32_t seed = 12345;
  Bytes noise(3000);
  for (auto& b : noise) {
    seed = seed * 1664525 + 1013904223;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  sim.send_queued(noise);
  // Capped at 200 reads, so a read that stops consuming ends the loop and fails the final check.
  for (int i = 0; i < 200 && sim.queued() > 0; ++i) {
    auto result = read_dmx_packet(port);
    if (result) {
      // 513 is the largest accepted length, 515, minus the two dropped bytes.
      EXPECT_LE(result->size(), 513U);
    }
  }
  EXPECT_EQ(sim.queued(), 0U);  // every byte consumed, nothing hung
}

TEST(EnttecPort, OpenFailureNamesThePortAsGiven) {
  for (const std::string name : {"", "/dev/no-such-interface"}) {
    auto port = open_enttec_port(name);
    ASSERT_FALSE(port.ok());
    // The name appears exactly as given, even when empty, followed by the OS error text and its
    // number.
    EXPECT_EQ(port.error(), "Failed to open port " + name + ": No such file or directory (os error 2)");
  }
}

TEST(EnttecPort, UnplugMidSendFailsAndPluggingBackInWorksAgain) {
  SimulatedInterface sim;
  auto port = open_port(sim);
  std::string last_error;
  std::thread sender([&] {
    // At about the interface's own frame rate; the line must never be what fails first.
    while (!port.disconnected()) {
      // Only the last failure is kept, so the expectation below checks the error that ended the
      // loop.
      if (auto sent = send_dmx_frame(port, DmxFrame{}); !sent) last_error = sent.error();
      std::this_thread::sleep_for(2ms);
    }
  });
  // Three recorded messages show traffic is flowing, so the unplug happens mid-send.
  ASSERT_TRUE(sim.wait_for_messages(3, 2s));
  sim.unplug();
  sender.join();
  EXPECT_EQ(last_error, "Input/output error (os error 5)");
  EXPECT_FALSE(read_dmx_packet(port).has_value());

  // The same port name now leads to a fresh line, and a new open works on it.
  sim.plug_in();
  auto again = open_port(sim);
  EXPECT_FALSE(again.disconnected());
  // Messages from before the unplug stay recorded, so the count is compared against this baseline.
  const std::size_t before = sim.messages().size();
  ASSERT_TRUE(send_dmx_frame(again, DmxFrame{}).ok());
  EXPECT_TRUE(sim.wait_for_messages(before + 1, 2s));
}

}  // namespace
}  // namespace pelmoran::enttec
