#include "osc/host_resolver.h"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <fmt/format.h>

#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace pelmoran::osc {
namespace {

using Answer = Result<asio::ip::address_v4>;

// Distinct names looked up at once; past that a call is refused rather than starting a thread
// for every name a page can make up.
constexpr std::size_t kMaxPendingLookups = 8;

}  // namespace

struct HostResolver::State {
  struct Entry {
    std::shared_future<Answer> answer;
    bool pending = true;
    Clock::time_point expires{};
  };

  Lookup lookup;
  Clock::duration wait;
  Clock::duration keep;
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  std::size_t pending = 0;

  void forget_expired(Clock::time_point now) {
    std::erase_if(entries, [now](const auto& item) { return !item.second.pending && item.second.expires <= now; });
  }
};

HostResolver::HostResolver(Lookup lookup, Clock::duration wait, Clock::duration keep)
    : state_(std::make_shared<State>()) {
  state_->lookup = std::move(lookup);
  state_->wait = wait;
  state_->keep = keep;
}

Result<asio::ip::address_v4> HostResolver::resolve(const std::string& host) {
  if (host.empty()) return make_error("the host name is empty");
  asio::error_code ec;
  const auto literal = asio::ip::make_address_v4(host, ec);
  if (!ec) return literal;

  std::shared_future<Answer> answer;
  {
    std::lock_guard lock(state_->mutex);
    const auto now = Clock::now();
    state_->forget_expired(now);
    auto found = state_->entries.find(host);
    if (found != state_->entries.end()) {
      answer = found->second.answer;
    } else {
      if (state_->pending >= kMaxPendingLookups) return make_error("too many host names are being looked up");
      auto promise = std::make_shared<std::promise<Answer>>();
      answer = promise->get_future().share();
      state_->entries.emplace(host, State::Entry{answer});
      ++state_->pending;
      try {
        std::thread([state = state_, host, promise] {
          Answer result = state->lookup(host);
          std::lock_guard done(state->mutex);
          promise->set_value(std::move(result));
          auto& entry = state->entries.at(host);
          entry.pending = false;
          entry.expires = Clock::now() + state->keep;
          --state->pending;
        }).detach();
      } catch (const std::system_error& e) {
        // A lookup that cannot start must not leave its name pending for ever.
        state_->entries.erase(host);
        --state_->pending;
        return make_error(fmt::format("the lookup of {} could not start: {}", host, e.what()));
      }
    }
  }
  if (answer.wait_for(state_->wait) != std::future_status::ready) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(state_->wait).count();
    return make_error(fmt::format("looking up {} took longer than {} ms", host, millis));
  }
  return answer.get();
}

Result<asio::ip::address_v4> lookup_ipv4(const std::string& host) {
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

HostResolver& osc_host_resolver() {
  using namespace std::chrono_literals;
  // Never destroyed: a lookup may still be running while the process exits.
  static auto* resolver = new HostResolver(lookup_ipv4, 250ms, 10s);
  return *resolver;
}

}  // namespace pelmoran::osc
