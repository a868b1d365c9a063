// Serial ports: open one by name with its line settings. The Linux backend is our own termios
// layer (pseudo-terminals work too, which the tests rely on). Any thread; open blocks briefly,
// the returned stream blocks its caller for at most `timeout` per wait.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/core/result.h"
#include "platform/serial/byte_stream.h"

namespace pelmoran::serial {

enum class Parity { None, Odd, Even };
enum class StopBits { One, Two };
enum class FlowControl { None, Software, Hardware };

struct SerialSettings {
  unsigned baud_rate = 115200;
  unsigned data_bits = 8;  // 5..8
  Parity parity = Parity::None;
  StopBits stop_bits = StopBits::One;
  FlowControl flow_control = FlowControl::None;
  // Longest wait for the next byte to arrive (read) or to fit (write) before the call fails.
  std::chrono::milliseconds timeout{10};
};

// Opens the port for exclusive use: a second open of a port that is held fails. The name is a
// device path passed to the system unchanged. Modem lines are left as they are.
Result<std::unique_ptr<ByteStream>> open_serial_port(const std::string& name, const SerialSettings& settings);

}  // namespace pelmoran::serial
