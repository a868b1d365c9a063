// The text of an operating-system error: its description, then " (os error N)".
#pragma once

#include <cstring>
#include <string>

namespace pelmoran::lib {

inline std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace pelmoran::lib
