#include "updater/semantic_version.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace pelmoran::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Without leading zeros (parse checked that), the longer number is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto invalid = [&] { return make_error(fmt::format("\"{}\" is not a semantic version", text)); };
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == 'v') rest.remove_prefix(1);

  SemanticVersion v;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    for (auto id : split(v.build, '.'))
      if (!is_identifier(id)) return invalid();
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      std::uint64_t unused = 0;
      if (!is_identifier(id) || (is_digits(id) && !parse_number(id, unused))) return invalid();
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return invalid();
  return v;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; std::is_neq(c)) return c;
  if (auto c = a.minor <=> b.minor; std::is_neq(c)) return c;
  if (auto c = a.patch <=> b.patch; std::is_neq(c)) return c;
  bool a_release = a.prerelease.empty();
  bool b_release = b.prerelease.empty();
  if (a_release || b_release) {
    if (a_release && b_release) return std::strong_ordering::equal;
    return a_release ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); std::is_neq(c)) return c;
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace pelmoran::updater
