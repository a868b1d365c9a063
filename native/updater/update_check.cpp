/*
 * Checks for a newer release by asking each configured endpoint in order, all within one overall
 * deadline. check_for_update parses the running version, then gives each HTTPS endpoint the time
 * still left. ask_endpoint sends a GET that identifies version, target, architecture and bundle
 * type, and collects the body. It maps 204 to no update, maps any status other than 200 to an
 * error, and builds a PendingUpdate only for a newer manifest that carries this platform. The
 * first endpoint that answers ends the search, including an answer of no update.
 * update_record_json shapes a PendingUpdate into the record the page receives under its rid.
 */
#include "updater/update_check.h"

#include <fmt/format.h>

#include "platform/core/result_macros.h"
#include "platform/logging/log.h"
#include "updater/download_log.h"
#include "updater/https_get.h"
#include "updater/release_manifest.h"
#include "updater/semantic_version.h"

namespace pelmoran::updater {
namespace {

constexpr std::string_view kLog = "pelmoran::updater";

Result<std::optional<PendingUpdate>> ask_endpoint(const std::string& endpoint, const SemanticVersion& current,
                                                  std::string_view current_text, const Platform& platform,
                                                  const TransportOptions& options,
                                                  std::chrono::milliseconds time_limit) {
  HttpsRequest request;
  request.url = endpoint;
  request.headers = {{"Accept", "application/json"},
                     {"Pelmoran-Current-Version", std::string(current_text)},
                     {"Pelmoran-Target", platform.target},
                     {"Pelmoran-Arch", platform.arch}};
  // The bundle type header is sent only when the platform knows one; otherwise it is left out
  // rather than sent empty.
  if (!platform.bundle_type.empty()) request.headers.emplace_back("Pelmoran-Bundle-Type", platform.bundle_type);
  request.max_bytes = options.max_manifest_bytes;
  request.ca_file = options.ca_file;
  request.connect_timeout_seconds = options.connect_timeout_seconds;
  request.stall_timeout_seconds = options.stall_timeout_seconds;
  // The limit is what remains of the shared check deadline, so a slow first endpoint shortens the
  // time every later endpoint gets.
  request.time_limit = time_limit;

  std::string body;
  // The headers callback is empty, so the status is only checked after the whole body has arrived;
  // each chunk is appended to body, capped by max_manifest_bytes.
  PELMORAN_TRY(auto response, https_get(request, {}, [&](std::span<const std::uint8_t> chunk) -> Result<void> {
                 body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                 return {};
               }));
  // 204 means up to date: no body is parsed and the answer is an empty optional, not an error.
  if (response.status == 204) return std::optional<PendingUpdate>{};
  if (response.status != 200) return make_error(fmt::format("the update service answered HTTP {}", response.status));

  PELMORAN_TRY(auto manifest, parse_release_manifest(body));
  // An equal or older offer also counts as up to date: with 0.1.21 running, an offered 0.1.21
  // answers none.
  if (std::is_lteq(compare_versions(manifest.version, current))) {
    logging::debug(kLog, "offered version {} is not newer than {}", manifest.version.text(), current_text);
    return std::optional<PendingUpdate>{};
  }
  // A platform entry is looked for only once the offer is newer, so an old manifest that lacks
  // this platform is not an error.
  PELMORAN_TRY(auto release, select_platform_release(manifest, platform));
  PendingUpdate update;
  update.current_version = std::string(current_text);
  update.version = manifest.version.text();
  update.date = manifest.pub_date;
  update.body = manifest.notes;
  update.raw_json = std::move(manifest.raw);
  update.download_url = std::move(release.url);
  update.signature = std::move(release.signature);
  return std::optional<PendingUpdate>(std::move(update));
}

}  // namespace

Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings, std::string_view current_version,
                                                      const Platform& platform, const TransportOptions& options) {
  // A running version that does not parse fails the check before any request is made.
  auto current = parse_semantic_version(current_version);
  if (!current.ok()) return make_error(fmt::format("Update check failed: {}", current.error()));
  if (settings.endpoints.empty()) return make_error("Update check failed: no update endpoint is configured");

  const auto deadline = std::chrono::steady_clock::now() + options.check_time_limit;
  std::string last_error;
  for (const auto& endpoint : settings.endpoints) {
    // Rounding up means a leftover of 0.4 ms counts as 1 ms rather than 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Stop once the time left is no more than kTimeLimitSlack; an endpoint given a sliver of time
    // could not finish anyway.
    if (left <= kTimeLimitSlack) break;
    // A non-HTTPS endpoint fails only itself: its error is recorded and the next endpoint is still
    // tried.
    auto https = require_https(endpoint);
    auto answer = https.ok() ? ask_endpoint(endpoint, *current, current_version, platform, options, left)
                             : Result<std::optional<PendingUpdate>>(std::move(https).take_error());
    // Success ends the loop, whether or not a release was offered; later endpoints are not asked.
    if (answer.ok()) return answer;
    last_error = answer.error();
    logging::warn(kLog, "update check at {} failed: {}", address_for_log(endpoint), last_error);
  }
  // When the deadline is spent, or nearly spent, the answer is the timeout message rather than the
  // last endpoint's own error.
  if (std::chrono::steady_clock::now() + kTimeLimitSlack >= deadline)
    return make_error(fmt::format("Update check failed: the update service sent no complete answer within {}",
                                  describe_time_limit(options.check_time_limit)));
  // Otherwise every endpoint was tried and failed, and only the last failure is reported; earlier
  // ones appear only in the warning log.
  return make_error(fmt::format("Update check failed: {}", last_error));
}

Json update_record_json(std::uint32_t rid, const PendingUpdate& update) {
  Json record = Json::object();
  record["rid"] = rid;
  record["currentVersion"] = update.current_version;
  record["version"] = update.version;
  // A manifest without pub_date or notes gives JSON null here rather than an empty string.
  record["date"] = update.date ? Json(*update.date) : Json(nullptr);
  record["body"] = update.body ? Json(*update.body) : Json(nullptr);
  record["rawJson"] = update.raw_json;
  return record;
}

}  // namespace pelmoran::updater
