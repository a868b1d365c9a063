/*
 * Checks that run_guarded and run_guarded_async turn each kind of thrown value into the command's
 * failure text. The kinds are exhausted memory, a runtime error, a JSON parse error and a thrown
 * int. The asynchronous cases throw only after a suspension and run on a runtime worker that
 * answers through a promise. A ten-second wait stands for a hang.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <new>
#include <stdexcept>

#include "dispatch/command_guard.h"
#include "platform/core/result_macros.h"

namespace pelmoran::dispatch {
namespace {

using namespace std::chrono_literals;

struct Thrown {
  const char* name;
  void (*raise)();
  const char* answer;
};
const Thrown kThrown[] = {
    {"bad_alloc", [] { throw std::bad_alloc(); }, "Failed to read project: out of memory"},
    {"runtime_error", [] { throw std::runtime_error("disk on fire"); }, "Failed to read project: disk on fire"},
    {"json", [] { [[maybe_unused]] Json never = Json::parse("{"); }, nullptr},
    {"not an exception", [] { throw 7; }, "Failed to read project: unknown error"},
};

TEST(CommandGuard, AnExceptionFromASyncBodyIsTheCommandsFailure) {
  for (const auto& t : kThrown) {
    auto r = run_guarded("load_project_file", "Failed to read project", [&]() -> Result<Json> {
      t.raise();
      return Json("unreached");
    });
    // ASSERT stops the test at the first kind that does not turn into a failure.
    ASSERT_FALSE(r.ok()) << t.name;
    if (t.answer != nullptr)
      EXPECT_EQ(r.error(), t.answer) << t.name;
    else
      EXPECT_TRUE(r.error().starts_with("Failed to read project: [json.exception.parse_error")) << r.error();
  }
  // A body that returns normally has its value passed through unchanged.
  EXPECT_EQ(*run_guarded("greet", "Failed to greet", [] { return Result<Json>(Json(1)); }), Json(1));
}

runtime::Task<Result<Json>> throws_after_a_suspension(void (*raise)()) {
  co_await runtime::sleep_for(1ms);
  raise();
  co_return Json("unreached");
}

runtime::Task<Result<Json>> tried(Result<int> first) {
  PELMORAN_CO_TRY(const int value, first);
  co_return Json(value + 1);
}

template <class Body>
runtime::Task<> deliver(std::shared_ptr<std::promise<Result<Json>>> answer, Body body) {
  answer->set_value(co_await run_guarded_async("send_dmx", "Failed to send DMX", std::move(body)));
}

template <class Body>
Result<Json> run_on_worker(Body body) {
  // The promise is shared so it outlives run_on_worker if the wait gives up while the task still
  // runs.
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  auto future = answer->get_future();
  runtime::spawn(deliver(answer, std::move(body)));
  // A body that never answers shows up as an error instead of blocking the test.
  if (future.wait_for(10s) != std::future_status::ready) return make_error("never answered");
  return future.get();
}

TEST(CommandGuard, AnExceptionFromAnAsyncBodyIsTheCommandsFailure) {
  for (const auto& t : kThrown) {
    auto r = run_on_worker([&] { return throws_after_a_suspension(t.raise); });
    ASSERT_FALSE(r.ok()) << t.name;
    EXPECT_TRUE(r.error().starts_with("Failed to send DMX: ")) << r.error();
  }
  EXPECT_EQ(run_on_worker([] { return throws_after_a_suspension([] { throw std::bad_alloc(); }); }).error(),
            "Failed to send DMX: out of memory");
  // The coroutine try: a failure returns it, a value goes on.
  EXPECT_EQ(run_on_worker([] { return tried(make_error("no port")); }).error(), "no port");
  EXPECT_EQ(*run_on_worker([] { return tried(41); }), Json(42));
}

}  // namespace
}  // namespace pelmoran::dispatch
