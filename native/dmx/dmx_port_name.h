// The serial port named by a "serial-" device id. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmoran::dmx {

// An id of at least 7 characters beginning with "serial-" names the port left after every
// leading "serial-" is removed ("serial-serial-COM3" gives "COM3", "serial-" the empty name).
// Any other id names no port.
inline std::optional<std::string> serial_port_name(std::string_view id) {
  constexpr std::string_view kPrefix = "serial-";
  if (!id.starts_with(kPrefix)) return std::nullopt;
  while (id.starts_with(kPrefix)) id.remove_prefix(kPrefix.size());
  return std::string(id);
}

}  // namespace pelmoran::dmx
