// Whole-file reading and writing of show documents for the page. The text is opaque here.
// Called on the main thread; blocks it for the file access.
#pragma once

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

}  // namespace pelmoran::show_files
