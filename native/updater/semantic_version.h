// Semantic versions (MAJOR.MINOR.PATCH, optional "-pre.release" and "+build") and their order of
// precedence, used to decide whether an offered release is newer than the running program.
// Pure functions, any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::updater {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // ignored by the order

  std::string text() const;
  bool operator==(const SemanticVersion&) const = default;  // field by field, build included
};

// Accepts an optional leading "v" ("v1.2.3"), as release tags are often written.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence order: build metadata is ignored; a pre-release sorts before its release;
// numeric identifiers compare as numbers and below alphanumeric ones.
std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace pelmoran::updater
