// A simulated DMX USB Pro interface on the far side of a pseudo-terminal pair, for tests and
// benchmarks. port_name() is a stable path (a symlink to the current slave), so unplugging and
// plugging back in keeps the name, as a USB port does. A background thread records every
// message the port writes. Methods may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace pelmoran::enttec::testing {

struct OutputMessage {
  std::uint8_t label = 0;
  std::vector<std::uint8_t> data;  // between the length and the end byte
  std::vector<std::uint8_t> raw;   // the whole message as written
};

class SimulatedInterface {
 public:
  SimulatedInterface();  // plugged in
  ~SimulatedInterface();
  SimulatedInterface(const SimulatedInterface&) = delete;
  SimulatedInterface& operator=(const SimulatedInterface&) = delete;

  const std::string& port_name() const { return link_; }

  // A received-DMX message (label 5) carrying status 0, start code 0 and the channels.
  static std::vector<std::uint8_t> received_dmx(std::span<const std::uint8_t> channels);

  // Writes bytes towards the port.
  void send(std::span<const std::uint8_t> bytes);
  // Writes bytes and waits until the port's input queue holds them; only while nobody reads.
  void send_queued(std::span<const std::uint8_t> bytes);
  // Bytes written towards the port and not yet read by it.
  std::size_t queued() const;

  std::vector<OutputMessage> messages() const;
  bool wait_for_messages(std::size_t count, std::chrono::milliseconds timeout) const;

  // While held, the interface stops taking bytes off the line, which fills up as a stalled
  // device's would.
  void hold_output(bool held);

  void unplug();   // closes the far side: the port sees a hang-up
  void plug_in();  // a fresh line behind the same name

 private:
  void read_output();

  std::string dir_;
  std::string link_;
  int master_ = -1;
  int slave_ = -1;  // held so the line stays up between opens of the port
  bool stop_ = false;
  bool held_ = false;
  std::thread reader_;
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<std::uint8_t> pending_;
  std::vector<OutputMessage> messages_;
};

}  // namespace pelmoran::enttec::testing
