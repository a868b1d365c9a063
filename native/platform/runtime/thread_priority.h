// Scheduling priority of the calling thread: raised for a thread whose timing must hold on a busy
// machine (the DMX traffic loop), lowered for background work. Each call changes only the thread
// that makes it, never blocks, and makes system calls only (safe in a child after fork).
#pragma once

namespace pelmoran::runtime {

enum class ThreadPriority { Normal, Raised, RealTime };

// Real-time round-robin at `realtime_priority` where the system grants it (a privileged process,
// or an RLIMIT_RTPRIO at least that high); else the nice value `raised_nice` where RLIMIT_NICE
// allows it; else the thread stays as it was. A refusal is no error: the thread runs either way,
// and the answer says what it got.
ThreadPriority raise_thread_priority(int realtime_priority, int raised_nice) noexcept;

// Lowers the calling thread's priority for good (a nice value of its own); a refusal leaves it.
void lower_thread_priority() noexcept;

}  // namespace pelmoran::runtime
