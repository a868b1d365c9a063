/*
 * Raises or lowers the calling thread's scheduling priority on Linux. Elsewhere both functions
 * leave the thread as it is, and a raise reports Normal.
 */
#include "platform/runtime/thread_priority.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pelmoran::runtime {
namespace {

#if defined(__linux__)
// Linux keeps a nice value per thread, so this changes the calling thread only.
bool set_thread_nice(int nice) noexcept { return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0; }
#endif

}  // namespace

ThreadPriority raise_thread_priority(int realtime_priority, int raised_nice) noexcept {
#if defined(__linux__)
  sched_param parameter{};
  parameter.sched_priority = realtime_priority;
  // A nonzero return is the refusal. Only then is a nice value tried, so a thread granted
  // real-time keeps its nice unchanged.
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) == 0) return ThreadPriority::RealTime;
  if (set_thread_nice(raised_nice)) return ThreadPriority::Raised;
#else
  (void)realtime_priority;
  (void)raised_nice;
#endif
  return ThreadPriority::Normal;
}

void lower_thread_priority() noexcept {
#if defined(__linux__)
  // A positive nice lowers the thread's priority.
  constexpr int kBackgroundNice = 10;
  (void)set_thread_nice(kBackgroundNice);
#endif
}

}  // namespace pelmoran::runtime
