/*
 * Checks that a Result holds either a value or error text, including the void form, and that
 * ManagedState keeps one shared value per type.
 */
#include <gtest/gtest.h>

#include "platform/core/managed_state.h"
#include "platform/core/result.h"

namespace pelmoran {
namespace {

TEST(Result, CarriesValueOrErrorText) {
  Result<int> good = 7;
  Result<int> bad = make_error("Mutex poisoned");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Mutex poisoned");
  Result<void> done;
  Result<void> failed = make_error("Not recording.");
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(failed.error(), "Not recording.");
}

TEST(ManagedState, HoldsOneValuePerTypeAndKeepsTheFirst) {
  struct Recorder {
    int id;
  };
  ManagedState state;
  EXPECT_EQ(state.get<Recorder>(), nullptr);
  EXPECT_TRUE(state.manage(std::make_shared<Recorder>(Recorder{1})));
  // A second manage for the same type returns false and keeps the first value, as the next line
  // checks.
  EXPECT_FALSE(state.manage(std::make_shared<Recorder>(Recorder{2})));
  EXPECT_EQ(state.get<Recorder>()->id, 1);
}

}  // namespace
}  // namespace pelmoran
