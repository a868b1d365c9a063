#include "updater/download_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmoran::updater {
namespace {

using namespace std::chrono_literals;

TEST(DownloadLogTest, AddressesAreLoggedWithoutQueryFragmentOrUser) {
  struct Case {
    const char* url;
    const char* logged;
  };
  const Case cases[] = {
      {"https://cdn.example/releases/pelmoran-0.2.0?X-Signature=secret&expires=1",
       "https://cdn.example/releases/pelmoran-0.2.0"},
      {"https://cdn.example/a#token=secret", "https://cdn.example/a"},
      {"https://user:secret@cdn.example/a?b", "https://cdn.example/a"},
      {"https://cdn.example?token=secret", "https://cdn.example"},
      {"https://cdn.example/mail@host/a", "https://cdn.example/mail@host/a"},
      {"http://127.0.0.1:8443/plain", "http://127.0.0.1:8443/plain"},
      {"not an address?token", "not an address"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_for_log(c.url), c.logged) << c.url;
}

TEST(DownloadLogTest, ProgressIsLoggedAtMostTwiceASecondWithTheBytesSoFar) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  std::vector<std::string> records;
  DownloadProgressLog log(
      "__CHANNEL__:7", [&](const std::string& r) { records.push_back(r); }, [&] { return now; });
  log(Json{{"event", "Started"}, {"data", {{"contentLength", 40000}}}});
  for (int chunk = 0; chunk < 10000; ++chunk) {
    log(Json{{"event", "Progress"}, {"data", {{"chunkLength", 4}}}});
    now += 100us;  // the whole download takes one second
  }
  log(Json{{"event", "Finished"}});
  EXPECT_EQ(records,
            (std::vector<std::string>{
                R"(progress for __CHANNEL__:7 (no handler): {"event":"Started","data":{"contentLength":40000}})",
                "progress for __CHANNEL__:7 (no handler): 20004 bytes so far",
                R"(progress for __CHANNEL__:7 (no handler): {"event":"Finished"})",
            }));
}

}  // namespace
}  // namespace pelmoran::updater
