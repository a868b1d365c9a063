// Host names of OSC targets, resolved to IPv4 addresses with a bounded wait. "send_osc_message"
// calls it on the main thread, so a slow or dead name server must not hold the window: a caller
// waits at most `wait` for an answer. Answers, failures included, are kept for `keep`, so the cues
// of a show to one host pay for a lookup at most once per period. A lookup that outlasts the wait
// runs on in the background and fills the cache when it ends; a name being looked up is looked up
// once however many callers ask. Any thread; blocks for at most `wait`.
#pragma once

#include <asio/ip/address_v4.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/result.h"

namespace pelmoran::osc {

class HostResolver {
 public:
  using Clock = std::chrono::steady_clock;
  // Blocking name lookup; runs on a thread of its own.
  using Lookup = std::function<Result<asio::ip::address_v4>(const std::string& host)>;

  HostResolver(Lookup lookup, Clock::duration wait, Clock::duration keep);

  // A dotted IPv4 address is taken as it is; the empty name is refused.
  Result<asio::ip::address_v4> resolve(const std::string& host);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The system's resolver (getaddrinfo), first IPv4 answer.
Result<asio::ip::address_v4> lookup_ipv4(const std::string& host);

// The resolver of "send_osc_message": 250 ms wait, answers kept for 10 s.
HostResolver& osc_host_resolver();

}  // namespace pelmoran::osc
