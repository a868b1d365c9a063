// Whole-file reading and writing of show documents for the page. The text is opaque here.
// Called on the main thread; blocks it for the file access.
#pragma once

#include <string>

#include "platform/core/result.h"

namespace pelmoran::lib {

// The whole file as text, or "Failed to read project: {}".
Result<std::string> load_project_file(const std::string& path);

// Replaces the file with `contents`, or "Failed to save project: {}". The new text is written
// beside the target and renamed over it, so a failed save leaves the old file as it was.
Result<void> save_project_file(const std::string& path, const std::string& contents);

}  // namespace pelmoran::lib
