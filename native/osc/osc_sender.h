// "send_osc_message": sends one OSC 1.0 message as one UDP datagram to host:port. Called on the
// main thread; blocks it for the send and, for a name that has never resolved, for at most 500 ms
// of lookup (HostResolver). Its status line goes out through the console and never blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osc/host_resolver.h"
#include "osc/osc_arg.h"
#include "platform/core/result.h"

namespace pelmoran::osc {

Result<void> send_osc_message(std::string host, std::uint16_t port, std::string address,
                              const std::vector<OscArg>& args);
// The same with another resolver (a test's name server).
Result<void> send_osc_message(HostResolver& resolver, std::string host, std::uint16_t port, std::string address,
                              const std::vector<OscArg>& args);

}  // namespace pelmoran::osc
