/*
 * Opens the serial port at fixed settings and wraps the stream in the handle whose copies share
 * it.
 */
#include "enttec/enttec_port.h"

#include <fmt/format.h>

#include "platform/serial/serial_port.h"

namespace pelmoran::enttec {

// The shared lock-and-stream block is made once here; copies of the handle only share the pointer.
EnttecPort::EnttecPort(std::unique_ptr<serial::ByteStream> stream) : shared_(std::make_shared<Shared>()) {
  shared_->stream = std::move(stream);
}

Result<EnttecPort> open_enttec_port(const std::string& port_name) {
  // The 10 ms time-out bounds each blocking read, which is how long a read waits on a silent line.
  const serial::SerialSettings settings{.baud_rate = 115200,
                                        .data_bits = 8,
                                        .parity = serial::Parity::None,
                                        .stop_bits = serial::StopBits::One,
                                        .flow_control = serial::FlowControl::None,
                                        .timeout = std::chrono::milliseconds(10)};
  auto stream = serial::open_serial_port(port_name, settings);
  // The name appears as given, so an empty name leaves "port :" in the text.
  if (!stream) return make_error(fmt::format("Failed to open port {}: {}", port_name, stream.error()));
  return EnttecPort(std::move(stream).value());
}

}  // namespace pelmoran::enttec
