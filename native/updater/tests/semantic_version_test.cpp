#include "updater/semantic_version.h"

#include <gtest/gtest.h>

namespace pelmoran::updater {
namespace {

int order(const char* a, const char* b) {
  auto c = compare_versions(parse_semantic_version(a).value(), parse_semantic_version(b).value());
  return std::is_lt(c) ? -1 : (std::is_gt(c) ? 1 : 0);
}

TEST(SemanticVersion, OrdersByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"0.1.21", "0.1.21", 0},
      {"0.1.21", "0.1.3", 1},  // numbers, not text
      {"0.2.0", "0.1.99", 1},
      {"1.0.0", "0.99.99", 1},
      {"v0.2.0", "0.2.0", 0},
      {"0.2.0+build.7", "0.2.0+build.8", 0},  // build metadata does not count
      {"0.2.0-rc.1", "0.2.0", -1},            // a pre-release comes before its release
      {"0.2.0-rc.1", "0.1.21", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"10.0.0", "9.0.0", 1},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(SemanticVersion, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3+", "1.2.-3",
                           "18446744073709551616.0.0", " 1.2.3", "1.2.3-01", "-1.2.3"})
    EXPECT_FALSE(parse_semantic_version(text).ok()) << '"' << text << '"';
  EXPECT_EQ(parse_semantic_version("v1.2.3-rc.1+b5").value().text(), "1.2.3-rc.1+b5");
  EXPECT_EQ(parse_semantic_version("10.0.3-beta.1+build.7").value(),
            (SemanticVersion{10, 0, 3, {"beta", "1"}, "build.7"}));
}

}  // namespace
}  // namespace pelmoran::updater
