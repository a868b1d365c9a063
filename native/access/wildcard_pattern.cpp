#include "access/wildcard_pattern.h"

#include <fnmatch.h>

#include <string>

namespace pelmoran::access {

bool WildcardPattern::matches(std::string_view candidate) const {
  // fnmatch stops at a NUL, so a label holding one could pass for its prefix: it never matches.
  if (candidate.find('\0') != std::string_view::npos) return false;
  const std::string text(candidate);
  return fnmatch(pattern_.c_str(), text.c_str(), 0) == 0;
}

}  // namespace pelmoran::access
