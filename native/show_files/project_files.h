// Whole-file reading and writing of show documents for the page. The text is opaque here.
// Called on the dispatcher's file thread (any thread will do); blocks it for the file access.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace pelmoran::show_files {

// What failed, at the start of each command's error text.
inline constexpr std::string_view kLoadFailed = "Failed to read project";
inline constexpr std::string_view kSaveFailed = "Failed to save project";

// The whole text of a regular file of at most 256 MiB, or "Failed to read project: {}". Never
// waits on a pipe or device.
Result<std::string> load_project_file(const std::string& path);

// Replaces the file with `contents`, or "Failed to save project: {}". The new text is written
// beside the target and renamed over it, so a failed save leaves the old file as it was, and other
// hard links to it keep the old text; a link is followed (a dangling one gets its target created)
// and kept; the old owner, group and mode are kept where permitted, and the new file is never
// open to more users than the old one was. Only in a folder that takes no new file is the target
// written in place, after its space has been reserved, so a full disk changes nothing there either.
Result<void> save_project_file(const std::string& path, const std::string& contents);

// At the program's end, on the thread that ends it: waits up to `limit` for the saves in progress
// to finish, then removes the temporary file of any still running, so no hidden copy of a show is
// left beside it. A save asked for afterwards fails with "Failed to save project: the program is
// ending".
void finish_saves_at_exit(std::chrono::milliseconds limit);

}  // namespace pelmoran::show_files
