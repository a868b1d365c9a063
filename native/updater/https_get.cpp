#include "updater/https_get.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

#include "updater/download_log.h"

namespace pelmoran::updater {
namespace {

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const HttpsRequest* request = nullptr;
  const OnHeaders* on_headers = nullptr;
  const OnChunk* on_chunk = nullptr;
  CURL* curl = nullptr;
  bool headers_done = false;
  std::uint64_t received = 0;
  std::optional<Error> abort_reason;
};

bool begin_body(Transfer& t) {
  if (t.headers_done) return true;
  t.headers_done = true;
  HttpsResponse response;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &response.status);
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0) response.content_length = static_cast<std::uint64_t>(length);
  if (response.content_length && *response.content_length > t.request->max_bytes) {
    t.abort_reason = make_error(fmt::format("the download is larger than the limit of {} bytes", t.request->max_bytes));
    return false;
  }
  if (*t.on_headers) {
    auto ok = (*t.on_headers)(response);
    if (!ok.ok()) {
      t.abort_reason = std::move(ok).take_error();
      return false;
    }
  }
  return true;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (!begin_body(t)) return 0;
  t.received += n;
  if (t.received > t.request->max_bytes) {
    t.abort_reason = make_error(fmt::format("the download is larger than the limit of {} bytes", t.request->max_bytes));
    return 0;
  }
  auto ok = (*t.on_chunk)(std::span(reinterpret_cast<const std::uint8_t*>(data), n));
  if (!ok.ok()) {
    t.abort_reason = std::move(ok).take_error();
    return 0;
  }
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string describe_time_limit(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms % 60000 == 0) return fmt::format("{} minute{}", ms / 60000, ms == 60000 ? "" : "s");
  if (ms % 1000 == 0) return fmt::format("{} second{}", ms / 1000, ms == 1000 ? "" : "s");
  return fmt::format("{} ms", ms);
}

Result<void> require_https(const std::string& url) {
  // Case-insensitive, as URL schemes are.
  constexpr std::string_view scheme = "https://";
  bool https = url.size() > scheme.size();
  for (std::size_t i = 0; https && i < scheme.size(); ++i)
    https = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))) == scheme[i];
  if (!https) return make_error(fmt::format("{} is not an HTTPS address; only HTTPS is allowed", address_for_log(url)));
  return {};
}

Result<HttpsResponse> https_get(const HttpsRequest& request, const OnHeaders& on_headers, const OnChunk& on_chunk) {
  if (auto ok = require_https(request.url); !ok.ok()) return std::move(ok).take_error();
  ensure_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error("could not start an HTTPS transfer");
  curl_slist* list = nullptr;
  for (const auto& [name, value] : request.headers) {
    curl_slist* next = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
    if (!next) {
      curl_slist_free_all(list);
      return make_error("could not start an HTTPS transfer");
    }
    list = next;
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers(list);

  Transfer t;
  t.request = &request;
  t.on_headers = &on_headers;
  t.on_chunk = &on_chunk;
  t.curl = curl.get();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // other threads run beside us; no SIGALRM for DNS time-outs
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_seconds);
  if (request.time_limit.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  std::array<char, CURL_ERROR_SIZE> detail{};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail.data());

  const auto began = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(c);
  if (t.abort_reason) return std::move(*t.abort_reason);
  // curl words its overall time-out like its other ones ("Operation timed out after ..."); say
  // which limit it was.
  if (code == CURLE_OPERATION_TIMEDOUT && request.time_limit.count() > 0 &&
      std::chrono::steady_clock::now() - began + kTimeLimitSlack >= request.time_limit)
    return make_error(fmt::format("the transfer did not finish within {}", describe_time_limit(request.time_limit)));
  if (code == CURLE_FILESIZE_EXCEEDED)
    return make_error(fmt::format("the download is larger than the limit of {} bytes", request.max_bytes));
  if (code != CURLE_OK) return make_error(detail[0] != '\0' ? std::string(detail.data()) : curl_easy_strerror(code));
  // A body-less answer (204, or an empty 200) never reached the write callback.
  if (!begin_body(t)) return std::move(*t.abort_reason);
  HttpsResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.content_length = t.received;
  return response;
}

}  // namespace pelmoran::updater
