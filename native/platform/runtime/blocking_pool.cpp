#include "platform/runtime/blocking_pool.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace pelmoran::runtime {

void lower_thread_priority() noexcept {
#if defined(__linux__)
  // Linux keeps a nice value per thread: this changes this thread only. A failure leaves the
  // thread at its priority, which is harmless.
  constexpr int kBackgroundNice = 10;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice);
#endif
}

}  // namespace pelmoran::runtime
