#include "osc/host_resolver.h"

#include <arpa/inet.h>

#include <fmt/format.h>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <algorithm>
#include <charconv>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/core/exception_text.h"
#include "platform/logging/log.h"

namespace pelmoran::osc {
namespace {

using Answer = Result<asio::ip::address_v4>;
using Clock = HostResolver::Clock;

constexpr std::string_view kLogTarget = "pelmoran::osc";
// Names kept at most; past it the least recently used idle name is forgotten, so a page that
// makes up names cannot grow the table without bound.
constexpr std::size_t kMaxKeptNames = 256;

long long millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

}  // namespace

struct HostResolver::State {
  struct Entry {
    std::optional<asio::ip::address_v4> address;  // the last good answer
    std::optional<std::string> failure;           // a failed first lookup, while no address
    Clock::time_point due{};                      // refresh due (address) or failure over (none)
    bool running = false;
    bool refresh_failing = false;
    Clock::time_point started{};
    Clock::time_point last_used{};
    std::shared_future<Answer> lookup;
  };

  Lookup lookup;
  Timing timing;
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  std::size_t pending = 0;

  void forget_idle(Clock::time_point now) {
    std::erase_if(entries, [now](const auto& item) {
      const Entry& e = item.second;
      return !e.running && !e.address && e.due <= now;
    });
    if (entries.size() <= kMaxKeptNames) return;
    auto oldest = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (!it->second.running && (oldest == entries.end() || it->second.last_used < oldest->second.last_used))
        oldest = it;
    if (oldest != entries.end()) entries.erase(oldest);
  }

  // Under the lock. An error when no lookup could start; the entry is then as it was.
  Result<void> start(const std::shared_ptr<State>& self, const std::string& host, Entry& entry, Clock::time_point now) {
    if (pending >= kMaxPendingLookups) return make_error("too many host names are being looked up");
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future().share();
    try {
      std::thread([self, host, promise] { self->run_lookup(host, *promise); }).detach();
    } catch (const std::system_error& e) {
      return make_error(fmt::format("the lookup of {} could not start: {}", host, e.what()));
    }
    entry.lookup = std::move(future);
    entry.running = true;
    entry.started = now;
    ++pending;
    return {};
  }

  // The lookup thread. Whatever happens, the entry stops running, so the name is never stuck.
  void run_lookup(const std::string& host, std::promise<Answer>& promise) noexcept {
    try {
      Answer answer = make_error("the lookup gave no answer");
      try {
        answer = lookup(host);
      } catch (...) {
        answer = make_error(current_exception_text());
      }
      finish(host, answer);
      promise.set_value(std::move(answer));
    } catch (...) {
      try {
        logging::error(kLogTarget, "The lookup of OSC host {} failed: {}", host, current_exception_text());
        std::lock_guard lock(mutex);
        if (auto it = entries.find(host); it != entries.end() && it->second.running) {
          it->second.running = false;
          --pending;
        }
      } catch (...) {
        // Nothing is left to do on this thread.
      }
    }
  }

  void finish(const std::string& host, const Answer& answer) {
    std::lock_guard lock(mutex);
    --pending;
    auto it = entries.find(host);
    if (it == entries.end()) return;
    Entry& e = it->second;
    e.running = false;
    const auto now = Clock::now();
    if (answer.ok()) {
      e.address = *answer;
      e.failure.reset();
      e.refresh_failing = false;
      e.due = now + timing.keep;
    } else if (e.address) {
      // The name server is slow or gone, not the host: cues go on to the address it last gave.
      if (!e.refresh_failing)
        logging::warn(kLogTarget, "OSC host {} could not be looked up again ({}); {} is kept", host, answer.error(),
                      e.address->to_string());
      e.refresh_failing = true;
      e.due = now + timing.retry;
    } else {
      e.failure = answer.error();
      e.due = now + timing.retry;
    }
  }
};

HostResolver::HostResolver(Lookup lookup, Timing timing) : state_(std::make_shared<State>()) {
  state_->lookup = std::move(lookup);
  state_->timing = timing;
}

Result<asio::ip::address_v4> HostResolver::resolve(const std::string& host) {
  if (host.empty()) return make_error("the host name is empty");
  if (auto literal = dotted_quad(host)) return *literal;

  std::shared_future<Answer> answer;
  Clock::time_point deadline;
  {
    std::lock_guard lock(state_->mutex);
    const auto now = Clock::now();
    state_->forget_idle(now);
    State::Entry& entry = state_->entries[host];
    entry.last_used = now;
    if (entry.address) {
      if (!entry.running && now >= entry.due) {
        // Refused (too many lookups, no thread): the address stands and a refresh is tried later.
        if (!state_->start(state_, host, entry, now).ok()) entry.due = now + state_->timing.retry;
      }
      return *entry.address;
    }
    if (!entry.running) {
      if (entry.failure && now < entry.due) return make_error(*entry.failure);
      if (auto started = state_->start(state_, host, entry, now); !started.ok()) {
        state_->entries.erase(host);
        return std::move(started).take_error();
      }
    }
    answer = entry.lookup;
    deadline = entry.started + state_->timing.wait;
  }
  if (answer.wait_until(deadline) != std::future_status::ready)
    return make_error(fmt::format("looking up {} took longer than {} ms", host, millis(state_->timing.wait)));
  return answer.get();
}

std::optional<asio::ip::address_v4> dotted_quad(std::string_view text) {
  asio::ip::address_v4::bytes_type bytes{};
  std::size_t part = 0;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (part < bytes.size()) {
    unsigned value = 0;
    const auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at || next - at > 3 || value > 255) return std::nullopt;
    bytes[part++] = static_cast<unsigned char>(value);
    at = next;
    if (part < bytes.size()) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
  }
  if (at != end) return std::nullopt;
  return asio::ip::address_v4(bytes);
}

Result<asio::ip::address_v4> lookup_ipv4(const std::string& host) {
  // The system's resolver reads numbers by inet_aton's rule ("1.2.3" is 1.2.0.3, "010" is
  // octal): a cue would go to an address nobody wrote. Four decimal parts are read as written.
  if (auto quad = dotted_quad(host)) return *quad;
  in_addr loose{};
  const bool numeric_looking = host.find_first_not_of("0123456789abcdefABCDEFxX.") == std::string::npos;
  if (numeric_looking && ::inet_aton(host.c_str(), &loose) != 0)
    return make_error(asio::error_code(asio::error::host_not_found).message());

  // The sending socket is IPv4, so only IPv4 answers can be reached from it ("localhost" often
  // resolves to ::1 first).
  asio::io_context io;
  asio::ip::udp::resolver resolver(io);
  asio::error_code ec;
  auto endpoints = resolver.resolve(asio::ip::udp::v4(), host, "", ec);
  if (!ec && endpoints.empty()) ec = asio::error::host_not_found;
  if (ec) return make_error(ec.message());
  return endpoints.begin()->endpoint().address().to_v4();
}

HostResolver::Timing osc_resolver_timing() {
  using namespace std::chrono_literals;
  // The wait holds the main thread, and only for a name that has never resolved: long enough for
  // a slow name server's first answer, short against a dead one (whose lookup then runs on).
  return HostResolver::Timing{500ms, 10s, 1s};
}

HostResolver& osc_host_resolver() {
  // Never destroyed: a lookup may still be running while the process exits.
  static auto* resolver = new HostResolver(lookup_ipv4, osc_resolver_timing());
  return *resolver;
}

}  // namespace pelmoran::osc
