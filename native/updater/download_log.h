// What the log says of an update download. A signed download link carries its token in the query,
// and every record reaches the log file and the page: addresses are told without the query, the
// fragment or any user part. A download reports every chunk it takes (33,287 for one large file):
// its progress records come at most twice a second, each with the bytes taken so far.
// address_for_log may be called from any thread; a DownloadProgressLog from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/json.h"

namespace pelmoran::updater {

// "https://user:key@host/path?token#part" gives "https://host/path".
std::string address_for_log(std::string_view url);

class DownloadProgressLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Write = std::function<void(const std::string& record)>;
  static constexpr std::chrono::milliseconds kInterval{500};

  DownloadProgressLog(std::string channel, Write write, Clock clock = std::chrono::steady_clock::now);
  // One progress message of the download ({"event": "Started" | "Progress" | "Finished", "data"}).
  void operator()(const Json& message);

 private:
  std::string channel_;
  Write write_;
  Clock clock_;
  std::uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point last_written_{};
  bool written_ = false;
};

}  // namespace pelmoran::updater
