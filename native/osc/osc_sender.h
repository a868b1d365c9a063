// "send_osc_message": sends one OSC 1.0 message as one UDP datagram to host:port. Called on the
// main thread; blocks it for the send and for at most 250 ms of host name lookup (HostResolver).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osc/osc_arg.h"
#include "platform/core/result.h"

namespace pelmoran::osc {

Result<void> send_osc_message(std::string host, std::uint16_t port, std::string address, std::vector<OscArg> args);

}  // namespace pelmoran::osc
