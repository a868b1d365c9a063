/*
 * Checks that a holder leaving by an exception poisons a lock for every later call. Also checks
 * that try_read returns at once, without a value, while a writer holds the lock or after
 * poisoning.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/sync/poisonable.h"

namespace pelmoran::sync {
namespace {

TEST(PoisonableMutex, AHolderThatThrowsPoisonsTheLockForGood) {
  PoisonableMutex<int> value(1);
  {
    auto guard = value.lock();
    ASSERT_TRUE(guard.ok());
    **guard = 2;
  }
  EXPECT_THROW(
      {
        auto guard = value.lock();
        **guard = 3;
        throw std::runtime_error("holder fails");
      },
      std::runtime_error);
  // Asked twice to show that the poison does not clear after being reported.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(value.lock().error(), "Mutex poisoned");
}

TEST(PoisonableRwLock, TryReadNeverWaitsForAWriter) {
  PoisonableRwLock<int> value(5);
  EXPECT_EQ(**value.try_read(), 5);
  {
    auto writer = value.write();
    ASSERT_TRUE(writer.ok());
    bool got = true;
    // Asked from another thread because this thread holds the exclusive lock.
    std::thread([&] { got = value.try_read().has_value(); }).join();
    EXPECT_FALSE(got);
    **writer = 6;
  }
  EXPECT_EQ(**value.read(), 6);
  EXPECT_THROW(
      {
        auto writer = value.write();
        throw std::runtime_error("writer fails");
      },
      std::runtime_error);
  // Poisoned with no writer holding the lock, try_read still gives nullopt.
  EXPECT_FALSE(value.try_read().has_value());
  EXPECT_EQ(value.read().error(), "Mutex poisoned");
}

}  // namespace
}  // namespace pelmoran::sync
