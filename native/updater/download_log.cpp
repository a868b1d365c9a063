#include "updater/download_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace pelmoran::updater {

std::string address_for_log(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t host_start = scheme_end + 3;
  const std::size_t path_start = std::min(url.find('/', host_start), url.size());
  const std::size_t at = url.rfind('@', path_start);
  if (at == std::string_view::npos || at < host_start) return std::string(url);
  return fmt::format("{}{}", url.substr(0, host_start), url.substr(at + 1));
}

DownloadProgressLog::DownloadProgressLog(std::string channel, Write write, Clock clock)
    : channel_(std::move(channel)), write_(std::move(write)), clock_(std::move(clock)) {}

void DownloadProgressLog::operator()(const Json& message) {
  const bool progress = message.value("event", "") == "Progress";
  if (progress) {
    const auto data = message.find("data");
    if (data != message.end() && data->is_object()) bytes_ += data->value("chunkLength", std::uint64_t{0});
  }
  const auto now = clock_();
  if (progress && written_ && now - last_written_ < kInterval) return;
  written_ = true;
  last_written_ = now;
  write_(progress ? fmt::format("progress for {} (no handler): {} bytes so far", channel_, bytes_)
                  : fmt::format("progress for {} (no handler): {}", channel_, message.dump()));
}

}  // namespace pelmoran::updater
