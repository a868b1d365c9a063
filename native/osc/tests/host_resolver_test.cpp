#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "osc/host_resolver.h"

namespace pelmoran::osc {
namespace {

using namespace std::chrono_literals;

// A name server the test answers for: each lookup is counted and waits until `released` is set.
// Lookups may outlive a test, so what they touch is shared with them.
struct FakeNameServer {
  struct Shared {
    std::atomic<int> lookups{0};
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    Result<asio::ip::address_v4> answer = asio::ip::make_address_v4("127.0.0.9");
  };
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();

  HostResolver::Lookup lookup() const {
    return [shared = shared](const std::string&) {
      ++shared->lookups;
      shared->release.wait();
      return shared->answer;
    };
  }
  int lookups() const { return shared->lookups; }
  void release() const { shared->released.set_value(); }
};

TEST(HostResolver, AnswersWithinTheWaitAndKeepsTheLateAnswer) {
  FakeNameServer server;
  HostResolver resolver(server.lookup(), 50ms, 10s);
  auto slow = resolver.resolve("desk.local");
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), "looking up desk.local took longer than 50 ms");
  // Still being looked up: a second caller waits for the same lookup, not a new one.
  EXPECT_FALSE(resolver.resolve("desk.local").ok());
  EXPECT_EQ(server.lookups(), 1);

  server.release();
  for (int i = 0; i < 100 && !resolver.resolve("desk.local").ok(); ++i) std::this_thread::sleep_for(10ms);
  auto kept = resolver.resolve("desk.local");
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->to_string(), "127.0.0.9");
  EXPECT_EQ(server.lookups(), 1);
}

TEST(HostResolver, KeepsFailuresTooAndLooksUpAgainOnceTheyExpire) {
  FakeNameServer server;
  server.shared->answer = make_error("Host not found (authoritative)");
  server.release();
  HostResolver resolver(server.lookup(), 1s, 100ms);
  for (int i = 0; i < 3; ++i) {
    auto failed = resolver.resolve("gone.invalid");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Host not found (authoritative)");
  }
  EXPECT_EQ(server.lookups(), 1);
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(resolver.resolve("gone.invalid").ok());
  EXPECT_EQ(server.lookups(), 2);
}

TEST(HostResolver, TakesAddressesAsTheyAreAndRefusesTheEmptyName) {
  FakeNameServer server;
  HostResolver resolver(server.lookup(), 1s, 10s);
  auto literal = resolver.resolve("192.0.2.7");
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(literal->to_string(), "192.0.2.7");
  auto empty = resolver.resolve("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the host name is empty");
  EXPECT_EQ(server.lookups(), 0);
}

TEST(HostResolver, RefusesNewNamesWhileTooManyLookupsHang) {
  FakeNameServer server;
  HostResolver resolver(server.lookup(), 1ms, 10s);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(resolver.resolve("host-" + std::to_string(i)).ok());
  auto refused = resolver.resolve("one-more");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "too many host names are being looked up");
  server.release();
}

}  // namespace
}  // namespace pelmoran::osc
