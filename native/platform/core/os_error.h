// The text of an operating-system error as the program words every failure it reports: its
// description, then " (os error N)". Any thread.
#pragma once

#include <string>
#include <system_error>

namespace pelmoran {

// "No such file or directory"
inline std::string os_error_description(int error_number) { return std::system_category().message(error_number); }

// "No such file or directory (os error 2)"
inline std::string os_error_text(int error_number) {
  return os_error_description(error_number) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pelmoran
