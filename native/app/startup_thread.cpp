/*
 * Starts a pthread with the requested stack size, names it from inside the thread, runs the body
 * there and joins it. The start record lives on the caller's stack, which is why the join must
 * come before returning.
 */
#include "app/startup_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace pelmoran::app {
namespace {

struct ThreadStart {
  const char* name;
  std::function<void()> body;
};

void* thread_main(void* data) {
  auto* start = static_cast<ThreadStart*>(data);
  pthread_setname_np(pthread_self(), start->name);
  start->body();
  return nullptr;
}

}  // namespace

Result<void> run_on_named_thread(const char* name, std::size_t stack_bytes, std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadStart start{name, std::move(body)};
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  // A stack size the platform rejects skips pthread_create, so the body never runs.
  if (rc != 0) return make_error(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace pelmoran::app
