// Host names of OSC targets, resolved to IPv4 addresses without holding the caller for long.
// "send_osc_message" calls it on the main thread, so a slow or dead name server must not hold the
// window, and a show's steady stream of cues to one host must not lose a cue to a lookup:
// - A name that resolved once keeps its address. Once the answer is older than `keep`, the next
//   call still gets that address at once and starts a refresh in the background; a failed refresh
//   keeps the address and is tried again `retry` later.
// - A name never resolved: its lookup is waited for at most `wait` from the lookup's start,
//   however many callers ask meanwhile; it runs on when the wait is over and fills the entry when
//   it ends. A failed first lookup is remembered for `retry`, then looked up again.
// - Only four decimal parts ("192.168.1.20") are an address as written; any other text is a name.
// Each lookup runs on a thread of its own, at most kMaxPendingLookups at once. Any thread.
#pragma once

#include <asio/ip/address_v4.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace pelmoran::osc {

class HostResolver {
 public:
  using Clock = std::chrono::steady_clock;
  // Blocking name lookup; runs on a thread of its own.
  using Lookup = std::function<Result<asio::ip::address_v4>(const std::string& host)>;

  struct Timing {
    Clock::duration wait;   // longest hold of a caller, for a name never resolved
    Clock::duration keep;   // an answer's age before a refresh is due
    Clock::duration retry;  // how long a failure (first lookup or refresh) stands
  };

  HostResolver(Lookup lookup, Timing timing);

  // Blocks for at most `wait`, and only while a name has no address yet. The empty name is refused.
  Result<asio::ip::address_v4> resolve(const std::string& host);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Distinct names being looked up at once; past that a new name is refused rather than starting a
// thread for every name a page can make up.
inline constexpr std::size_t kMaxPendingLookups = 8;

// Four decimal parts of 0 to 255 each; nothing else is an address as written.
std::optional<asio::ip::address_v4> dotted_quad(std::string_view text);

// The system's resolver (getaddrinfo), first IPv4 answer. Text that the system would read as an
// address by the old loose rule ("1.2.3", "0x7f.1", "2130706433") is no name anyone can hold: it
// is answered as not found instead of as a number.
Result<asio::ip::address_v4> lookup_ipv4(const std::string& host);

// The timing of "send_osc_message": a first lookup waited for 500 ms, answers refreshed after
// 10 s, failures standing for 1 s.
HostResolver::Timing osc_resolver_timing();
// The resolver of "send_osc_message", on the system's resolver.
HostResolver& osc_host_resolver();

}  // namespace pelmoran::osc
