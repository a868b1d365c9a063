#include "platform/runtime/thread_priority.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace pelmoran::runtime {
namespace {

constexpr int kAsked = 3;
constexpr int kAskedNice = -10;
constexpr int kCannotSetUp = 77;

// Gives up CAP_SYS_NICE, the right to raise priorities past the limits, as an ordinary user has.
bool drop_sys_nice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1U << CAP_SYS_NICE);
  data[0].permitted &= ~(1U << CAP_SYS_NICE);
  return syscall(SYS_capset, &header, data) == 0;
}

// Without `privileged`, the child gives up CAP_SYS_NICE and lives within these limits.
struct Limits {
  bool privileged;
  rlim_t rtprio;
  rlim_t nice;  // the lowest nice value allowed is 20 - this
};

// In a forked child (system calls only): sets the limits, asks, and checks what the thread got.
// 0 when the answer and the thread's scheduling are as expected.
int ask_in_child(const Limits& limits, ThreadPriority expected) {
  errno = 0;
  const int nice_before = getpriority(PRIO_PROCESS, 0);
  if (!limits.privileged) {
    // Raising a hard limit takes CAP_SYS_RESOURCE, which a container may lack.
    const rlimit rtprio{limits.rtprio, limits.rtprio};
    const rlimit nice{limits.nice, limits.nice};
    if (setrlimit(RLIMIT_RTPRIO, &rtprio) != 0 || setrlimit(RLIMIT_NICE, &nice) != 0 || !drop_sys_nice())
      return kCannotSetUp;
  }
  const ThreadPriority got = raise_thread_priority(kAsked, kAskedNice);
  if (got != expected) return 1 + static_cast<int>(got);
  const int policy = sched_getscheduler(0);
  if (policy != (expected == ThreadPriority::RealTime ? SCHED_RR : SCHED_OTHER)) return 10;
  sched_param parameter{};
  if (expected == ThreadPriority::RealTime &&
      (sched_getparam(0, &parameter) != 0 || parameter.sched_priority != kAsked))
    return 11;
  const int nice_after = getpriority(PRIO_PROCESS, 0);
  if (nice_after != (expected == ThreadPriority::Raised ? kAskedNice : nice_before)) return 12;
  return 0;
}

int exit_code_of(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Whether the system grants real-time scheduling at all, privileges kept (a container may not).
bool realtime_exists() {
  const pid_t child = fork();
  if (child == 0) {
    sched_param parameter{};
    parameter.sched_priority = kAsked;
    _exit(sched_setscheduler(0, SCHED_RR, &parameter) == 0 ? 0 : 1);
  }
  return exit_code_of(child) == 0;
}

TEST(ThreadPriority, TakesRealTimeOrARaisedNiceWhereTheLimitsAllowAndElseLeavesTheThread) {
  struct Case {
    const char* name;
    Limits limits;
    ThreadPriority expected;
  };
  const Case cases[] = {
      {"privileged", {true, 0, 0}, ThreadPriority::RealTime},
      {"nothing allowed", {false, 0, 0}, ThreadPriority::Normal},
      {"a raised nice allowed", {false, 0, 20 - kAskedNice}, ThreadPriority::Raised},
      {"a nice short of the ask", {false, 0, 20 - kAskedNice - 1}, ThreadPriority::Normal},
      {"real-time allowed", {false, kAsked, 0}, ThreadPriority::RealTime},
      {"real-time short of the ask, nice allowed", {false, kAsked - 1, 20 - kAskedNice}, ThreadPriority::Raised},
  };
  const bool has_realtime = realtime_exists();
  std::string not_run;
  for (const auto& c : cases) {
    if (c.expected == ThreadPriority::RealTime && !has_realtime) {
      not_run += std::string(" \"") + c.name + "\" (no real-time scheduling here)";
      continue;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(ask_in_child(c.limits, c.expected));
    const int code = exit_code_of(child);
    if (code == kCannotSetUp) {
      not_run += std::string(" \"") + c.name + "\" (its limits cannot be set here)";
      continue;
    }
    EXPECT_EQ(code, 0) << c.name;
  }
  if (!not_run.empty()) std::printf("not run:%s\n", not_run.c_str());
}

}  // namespace
}  // namespace pelmoran::runtime
