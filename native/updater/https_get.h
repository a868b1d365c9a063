// One HTTPS GET with libcurl: HTTPS only (redirects too), peer and host verification always on,
// a byte cap, an overall time limit, and the body handed over in chunks as it arrives. Blocks the calling thread for
// the whole transfer: call it from a worker thread, never from the GTK main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::updater {

struct HttpsRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::uint64_t max_bytes = 0;
  std::optional<std::filesystem::path> ca_file;  // replaces the system's trust store (tests only)
  long connect_timeout_seconds = 30;
  long stall_timeout_seconds = 60;          // aborts when less than 1 byte/s arrives for this long
  std::chrono::milliseconds time_limit{0};  // the whole transfer; none when zero
};

// curl ends a transfer at its time limit by its own millisecond clock, which can run up to a few
// milliseconds ahead of ours: an end this close to the limit is the limit's.
inline constexpr std::chrono::milliseconds kTimeLimitSlack{50};

// The text of a time limit as people say it: "20 seconds", "30 minutes", "1500 ms".
std::string describe_time_limit(std::chrono::milliseconds limit);

struct HttpsResponse {
  long status = 0;
  std::optional<std::uint64_t> content_length;
};

// Called once the status and headers are in, before the first chunk.
using OnHeaders = std::function<Result<void>(const HttpsResponse&)>;
// Called per chunk; an error aborts the transfer and becomes the answer.
using OnChunk = std::function<Result<void>(std::span<const std::uint8_t>)>;

// Refuses anything but https:// before any connection is made.
Result<void> require_https(const std::string& url);

Result<HttpsResponse> https_get(const HttpsRequest& request, const OnHeaders& on_headers, const OnChunk& on_chunk);

}  // namespace pelmoran::updater
