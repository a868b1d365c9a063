// Runs one function on a dedicated, named thread with a stack of a given size and waits for it.
// Start-up uses it to build the application context on an 8 MiB stack whatever the default
// thread stack is. Blocks the caller until the function returns.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/core/result.h"

namespace pelmoran::app {

inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// An error only when the thread cannot be started; `body` then never runs.
Result<void> run_on_named_thread(const char* name, std::size_t stack_bytes, std::function<void()> body);

}  // namespace pelmoran::app
