#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "osc/host_resolver.h"

namespace pelmoran::osc {
namespace {

using namespace std::chrono_literals;
using Answer = Result<asio::ip::address_v4>;

Answer address(const char* text) { return asio::ip::make_address_v4(text); }

// A name server the test answers for: each lookup is counted and waits until the test gives it
// an answer. Lookups may outlive a test, so what they touch is shared with them.
struct FakeNameServer {
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    int lookups = 0;
    std::deque<Answer> answers;  // one per lookup, in order
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  HostResolver::Lookup lookup() const {
    return [shared = shared](const std::string&) {
      std::unique_lock guard(shared->lock);
      ++shared->lookups;
      shared->changed.notify_all();
      shared->changed.wait(guard, [&] { return !shared->answers.empty(); });
      Answer answer = shared->answers.front();
      shared->answers.pop_front();
      if (!answer.ok() && answer.error() == "throw") throw std::runtime_error("the resolver library failed");
      return answer;
    };
  }
  int lookups() const {
    std::lock_guard guard(shared->lock);
    return shared->lookups;
  }
  bool wait_for_lookups(int count) const {
    std::unique_lock guard(shared->lock);
    return shared->changed.wait_for(guard, 5s, [&] { return shared->lookups >= count; });
  }
  void answer(Answer a) const {
    std::lock_guard guard(shared->lock);
    shared->answers.push_back(std::move(a));
    shared->changed.notify_all();
  }
};

// Polls until the resolver's answer is `expected` (a lookup ends on its own thread).
bool becomes(HostResolver& resolver, const std::string& host, const std::string& expected) {
  for (int i = 0; i < 500; ++i) {
    auto got = resolver.resolve(host);
    if (got.ok() && got->to_string() == expected) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(HostResolver, AFirstLookupIsWaitedForOnlyUntilItsWaitIsOverAndThenFillsTheEntry) {
  FakeNameServer server;
  HostResolver resolver(server.lookup(), {50ms, 10s, 1s});
  auto slow = resolver.resolve("desk.local");
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), "looking up desk.local took longer than 50 ms");
  // The same lookup, its wait already spent: a second caller is answered at once, no new lookup.
  EXPECT_FALSE(resolver.resolve("desk.local").ok());
  ASSERT_TRUE(server.wait_for_lookups(1));
  EXPECT_EQ(server.lookups(), 1);

  server.answer(address("127.0.0.9"));
  ASSERT_TRUE(becomes(resolver, "desk.local", "127.0.0.9"));
  EXPECT_EQ(server.lookups(), 1);
}

TEST(HostResolver, AnExpiredAnswerServesAtOnceWhileTheRefreshRunsAndAFailedRefreshKeepsIt) {
  FakeNameServer server;
  server.answer(address("10.0.0.1"));
  HostResolver resolver(server.lookup(), {1s, 50ms, 50ms});
  ASSERT_TRUE(becomes(resolver, "desk.local", "10.0.0.1"));

  std::this_thread::sleep_for(80ms);  // the answer is now due for a refresh
  // The refresh hangs (no answer given yet): callers still get the address, and only one refresh runs.
  for (int i = 0; i < 5; ++i) {
    auto served = resolver.resolve("desk.local");
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->to_string(), "10.0.0.1");
  }
  ASSERT_TRUE(server.wait_for_lookups(2));
  EXPECT_EQ(server.lookups(), 2);

  server.answer(make_error("Host not found (authoritative)"));
  std::this_thread::sleep_for(80ms);  // the failure's retry time is over: the next call refreshes again
  auto kept = resolver.resolve("desk.local");
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->to_string(), "10.0.0.1");
  ASSERT_TRUE(server.wait_for_lookups(3));

  server.answer(address("10.0.0.2"));  // the host moved: its new address takes over
  EXPECT_TRUE(becomes(resolver, "desk.local", "10.0.0.2"));
}

TEST(HostResolver, AFailedFirstLookupStandsOnlyForItsRetryTime) {
  struct Case {
    const char* what;
    Answer answer;
    const char* error;
  };
  const Case cases[] = {
      {"not found", make_error("Host not found (authoritative)"), "Host not found (authoritative)"},
      {"the lookup throws", make_error("throw"), "the resolver library failed"},
  };
  for (const auto& c : cases) {
    FakeNameServer server;
    server.answer(c.answer);
    HostResolver resolver(server.lookup(), {1s, 10s, 100ms});
    for (int i = 0; i < 3; ++i) {
      auto failed = resolver.resolve("gone.invalid");
      ASSERT_FALSE(failed.ok()) << c.what;
      EXPECT_EQ(failed.error(), c.error) << c.what;
    }
    EXPECT_EQ(server.lookups(), 1) << c.what;
    std::this_thread::sleep_for(150ms);
    server.answer(address("10.0.0.3"));
    EXPECT_TRUE(becomes(resolver, "gone.invalid", "10.0.0.3")) << c.what;
    EXPECT_EQ(server.lookups(), 2) << c.what;
  }
}

TEST(HostResolver, OnlyFourDecimalPartsAreAnAddressAsWritten) {
  struct Case {
    const char* text;
    const char* address;  // nullptr: a name
  };
  const Case cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"192.168.001.010", "192.168.1.10"},  // decimal, whatever the zeros
      {"1.2.3", nullptr},
      {"127.1", nullptr},
      {"2130706433", nullptr},
      {"0x7f.0.0.1", nullptr},
      {"1.2.3.256", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3.0004", nullptr},
      {"1.2.3.4 ", nullptr},
      {" 1.2.3.4", nullptr},
      {"1..2.3", nullptr},
      {"1.2.3.", nullptr},
      {"+1.2.3.4", nullptr},
      {"desk.local", nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = dotted_quad(c.text);
    if (c.address == nullptr) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed->to_string(), c.address) << c.text;
    }
  }

  FakeNameServer server;
  server.answer(make_error("Host not found (authoritative)"));
  HostResolver resolver(server.lookup(), {1s, 10s, 1s});
  EXPECT_EQ(resolver.resolve("192.168.001.010")->to_string(), "192.168.1.10");
  EXPECT_EQ(server.lookups(), 0);
  EXPECT_FALSE(resolver.resolve("1.2.3").ok());
  EXPECT_EQ(server.lookups(), 1) << "1.2.3 is a name to look up";
  auto empty = resolver.resolve("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the host name is empty");

  // The system resolver would read these as numbers; as names nobody holds them.
  EXPECT_EQ(lookup_ipv4("1.2.3.010")->to_string(), "1.2.3.10") << "decimal, not octal";
  for (const char* loose : {"1.2.3", "127.1", "0x7f.0.0.1", "2130706433", "1.2.3.0x10"}) {
    auto looked_up = lookup_ipv4(loose);
    ASSERT_FALSE(looked_up.ok()) << loose << " became " << looked_up->to_string();
    EXPECT_EQ(looked_up.error(), "Host not found (authoritative)") << loose;
  }
}

TEST(HostResolver, RefusesNewNamesWhileTooManyLookupsHang) {
  FakeNameServer server;
  HostResolver resolver(server.lookup(), {1ms, 10s, 1s});
  for (std::size_t i = 0; i < kMaxPendingLookups; ++i) EXPECT_FALSE(resolver.resolve("host-" + std::to_string(i)).ok());
  auto refused = resolver.resolve("one-more");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "too many host names are being looked up");
  for (std::size_t i = 0; i <= kMaxPendingLookups; ++i) server.answer(address("10.0.0.4"));
  EXPECT_TRUE(becomes(resolver, "one-more", "10.0.0.4"));
}

}  // namespace
}  // namespace pelmoran::osc
