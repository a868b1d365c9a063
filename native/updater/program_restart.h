// The running program's path and its restart. resolve_executable_path must run at start-up:
// once an update has replaced the file, /proc/self/exe names the deleted old one.
// restart_program replaces the calling process (execv) and returns only on failure; the caller
// finishes what must be finished (flush logs) before it. Any thread; the process image goes away.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::updater {

Result<std::filesystem::path> resolve_executable_path();

// argv: the arguments the program was started with, argv[0] included (empty: just the path).
Result<void> restart_program(const std::filesystem::path& executable, const std::vector<std::string>& argv);

}  // namespace pelmoran::updater
