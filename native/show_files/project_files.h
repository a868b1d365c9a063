// Whole-file reading and writing of show documents for the page. The text is opaque here.
// Called on the main thread; blocks it for the file access.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace pelmoran::lib {

// What failed, at the start of each command's error text.
inline constexpr std::string_view kLoadFailed = "Failed to read project";
inline constexpr std::string_view kSaveFailed = "Failed to save project";

// The whole text of a regular file of at most 256 MiB, or "Failed to read project: {}". Never
// waits on a pipe or device.
Result<std::string> load_project_file(const std::string& path);

// Replaces the file with `contents`, or "Failed to save project: {}". The new text is written
// beside the target and renamed over it, so a failed save leaves the old file as it was; a link
// is followed and kept, the old owner, group and mode are kept where permitted. A file with other
// hard links, or in a folder that takes no new file, is written in place instead.
Result<void> save_project_file(const std::string& path, const std::string& contents);

}  // namespace pelmoran::lib
