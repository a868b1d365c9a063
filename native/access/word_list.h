// Splits the whitespace-separated word lists in which the permission and capability tables are
// written. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmoran::access {

inline std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  constexpr std::string_view kSpace = " \t\n";
  for (auto start = text.find_first_not_of(kSpace); start != std::string_view::npos;) {
    const auto end = text.find_first_of(kSpace, start);
    words.emplace_back(text.substr(start, end - start));
    start = end == std::string_view::npos ? end : text.find_first_not_of(kSpace, end);
  }
  return words;
}

}  // namespace pelmoran::access
