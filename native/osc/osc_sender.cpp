/*
 * Sends one OSC message. The arguments are converted and encoded first, so a bad type or string
 * fails before any socket is opened. Then an IPv4 UDP socket is bound, the host is resolved and
 * one datagram is sent. The status line is printed only after a successful send.
 */
#include "osc/osc_sender.h"

#include <fmt/format.h>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "osc/host_resolver.h"
#include "osc/osc_conversion.h"
#include "osc/osc_encoder.h"
#include "platform/console/console_output.h"

namespace pelmoran::osc {

Result<void> send_osc_message(std::string host, std::uint16_t port, std::string address,
                              const std::vector<OscArg>& args) {
  // The plain form goes through the shared resolver returned by osc_host_resolver().
  return send_osc_message(osc_host_resolver(), std::move(host), port, std::move(address), args);
}

Result<void> send_osc_message(HostResolver& resolver, std::string host, std::uint16_t port, std::string address,
                              const std::vector<OscArg>& args) {
  const std::string target = fmt::format("{}:{}", host, port);

  auto values = convert_osc_args(args);
  if (!values) return std::move(values).take_error();
  auto packet = encode_osc_message(OscMessage{address, std::move(values).value()});
  if (!packet) return make_error(fmt::format("Failed to encode OSC packet: {}", packet.error()));

  using asio::ip::udp;
  asio::io_context io;
  udp::socket socket(io);  // closed by its destructor on every path
  asio::error_code ec;
  // The error_code overloads report failures in ec instead of throwing.
  socket.open(udp::v4(), ec);
  // Port 0 lets the system pick the local port.
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), ec);
  if (ec) return make_error(fmt::format("Failed to bind UDP socket: {}", ec.message()));

  // Resolution errors, including the refused empty name, come back under the "Failed to send OSC
  // packet: " prefix.
  auto target_address = resolver.resolve(host);
  if (!target_address) return make_error(fmt::format("Failed to send OSC packet: {}", target_address.error()));
  socket.send_to(asio::buffer(*packet), udp::endpoint(*target_address, port), 0, ec);
  if (ec) return make_error(fmt::format("Failed to send OSC packet: {}", ec.message()));

  console::print_status_line(fmt::format("Sent OSC message to {} : {}", target, address));
  return {};
}

}  // namespace pelmoran::osc
