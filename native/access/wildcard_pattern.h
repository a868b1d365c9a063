// Shell-style wildcard patterns for window and webview labels and remote URLs: "*" matches any
// run of characters (including "/"), "?" one character, "[...]" a set. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace pelmoran::access {

class WildcardPattern {
 public:
  explicit WildcardPattern(std::string pattern) : pattern_(std::move(pattern)) {}

  const std::string& text() const { return pattern_; }
  bool matches(std::string_view candidate) const;

  bool operator==(const WildcardPattern&) const = default;

 private:
  std::string pattern_;
};

}  // namespace pelmoran::access
