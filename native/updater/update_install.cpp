/*
 * Downloads, verifies and installs a pending update so that the installed program is replaced only
 * after every check passes. download_and_install first requires HTTPS, then parses the key and
 * signature, verifies the signature header, and matches the versions. Next it stats the program
 * and creates a staged file beside it. Each downloaded chunk is fed both to a MinisignVerifier and
 * to that file. Once the whole file is verified, StagedFile::install_over renames it over the
 * program. StagedFile owns the temporary file, and its destructor unlinks it on every early
 * return. download_event_json turns progress events into the messages for the page's channel.
 */
#include "updater/update_install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/core/os_error.h"
#include "platform/core/result_macros.h"
#include "platform/logging/log.h"
#include "updater/download_log.h"
#include "updater/https_get.h"
#include "updater/minisign.h"
#include "updater/semantic_version.h"

namespace pelmoran::updater {
namespace {

constexpr std::string_view kLog = "pelmoran::updater";

// The "version:" token of a trusted comment such as "timestamp:1700000000 file:pelmoran-play version:0.2.0".
std::optional<std::string> signed_version(const std::string& trusted_comment) {
  // Splits on whitespace and returns the first word that starts with "version:", minus that
  // 8-character prefix: "version:0.2.0" gives "0.2.0". A comment without such a word gives
  // nullopt.
  std::istringstream words(trusted_comment);
  for (std::string word; words >> word;)
    if (word.starts_with("version:")) return word.substr(8);
  return std::nullopt;
}

Result<void> check_versions(const PendingUpdate& update, const MinisignSignature& sig) {
  PELMORAN_TRY(auto current, parse_semantic_version(update.current_version));
  PELMORAN_TRY(auto offered, parse_semantic_version(update.version));
  // The offered version must be strictly newer; a reinstall of the same version is refused here as
  // well.
  if (std::is_lteq(compare_versions(offered, current)))
    return make_error(fmt::format("Refusing to install version {}: it is not newer than the running version {}",
                                  update.version, update.current_version));
  auto named = signed_version(sig.trusted_comment);
  if (!named) return make_error("Update signature does not name the version it was made for");
  auto signed_semver = parse_semantic_version(*named);
  // Versions are compared as parsed semantic versions, and a named version that does not parse is
  // refused like one that differs.
  if (!signed_semver.ok() || std::is_neq(compare_versions(*signed_semver, offered)))
    return make_error(fmt::format("Update signature was made for version {}, not for the offered version {}", *named,
                                  update.version));
  return {};
}

// The key is returned through an out-parameter because the MinisignVerifier built later in
// download_and_install needs it as well as the signature.
Result<MinisignSignature> checked_signature(const PendingUpdate& update, const UpdaterSettings& settings,
                                            MinisignPublicKey& key) {
  auto key_text = decode_base64_text(settings.pubkey);
  if (!key_text.ok()) return make_error("Invalid update public key: not valid base64");
  PELMORAN_TRY(key, parse_minisign_public_key(*key_text));
  auto sig_text = decode_base64_text(update.signature);
  if (!sig_text.ok()) return make_error("Invalid update signature: not valid base64");
  PELMORAN_TRY(auto sig, parse_minisign_signature(*sig_text));
  // The key ID and trusted comment are verified before any byte is downloaded; only the file
  // signature waits until the download ends.
  if (auto header = verify_minisign_header(key, sig); !header.ok()) return std::move(header).take_error();
  if (auto versions = check_versions(update, sig); !versions.ok()) return std::move(versions).take_error();
  return sig;
}

// The new program while it is written beside the old one; removed unless installed.
class StagedFile {
 public:
  // path_ is cleared once the rename succeeds, so the destructor removes only a file that was
  // never installed.
  ~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Result<void> create_beside(const std::filesystem::path& program) {
    // The hidden name sits in the program's own folder, so the later rename stays on one
    // filesystem and replaces the program in a single step.
    std::string pattern = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
    // mkostemp replaces XXXXXX with a unique suffix in place and creates the file; O_CLOEXEC keeps
    // the descriptor out of any program exec'd later.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0)
      return make_error(fmt::format("Cannot install the update: the folder {} is not writable ({})",
                                    program.parent_path().string(), os_error_description(errno)));
    // pattern now holds the real file name that mkostemp chose.
    path_ = pattern;
    return {};
  }

  Result<void> write(std::span<const std::uint8_t> bytes) {
    // write may store fewer bytes than asked, so the loop advances past what was written; writes
    // interrupted by a signal (EINTR) are retried.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(fmt::format("Cannot write the update: {}", os_error_description(errno)));
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Same mode as the program, on disk, then atomically in its place.
  Result<void> install_over(const std::filesystem::path& program, mode_t mode) {
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
      return make_error(fmt::format("Cannot write the update: {}", os_error_description(errno)));
    // fd_ is cleared before close so the destructor never closes it twice; path_ stays set, so a
    // failed close still unlinks the file.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return make_error(fmt::format("Cannot write the update: {}", os_error_description(errno)));
    if (::rename(path_.c_str(), program.c_str()) != 0)
      return make_error(fmt::format("Cannot replace {}: {}", program.string(), os_error_description(errno)));
    // From here on, the file at path_ is the installed program, so the destructor must not unlink
    // it.
    path_.clear();
    // The rename itself must reach the disk, or a crash could bring the old program back.
    int dir = ::open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failure to open or fsync the folder is ignored, because the rename has already replaced the
    // program.
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace

Json download_event_json(const DownloadEvent& event) {
  Json message = Json::object();
  switch (event.kind) {
    case DownloadEvent::Kind::Started:
      message["event"] = "Started";
      // contentLength is null when the server announced no length.
      message["data"] = {{"contentLength", event.content_length ? Json(*event.content_length) : Json(nullptr)}};
      break;
    case DownloadEvent::Kind::Progress:
      message["event"] = "Progress";
      message["data"] = {{"chunkLength", event.chunk_length}};
      break;
    case DownloadEvent::Kind::Finished:
      message["event"] = "Finished";
      break;
  }
  return message;
}

Result<void> download_and_install(const PendingUpdate& update, const UpdaterSettings& settings,
                                  const std::filesystem::path& installed_program, const ProgressCallback& progress,
                                  const TransportOptions& options) {
  // A non-HTTPS address is refused before the key or signature is even parsed.
  if (auto https = require_https(update.download_url); !https.ok())
    return make_error(fmt::format("Download refused: {}", https.error()));
  MinisignPublicKey key;
  // key is filled by this step, and key and sig together feed the verifier below.
  PELMORAN_TRY(auto sig, checked_signature(update, settings, key));

  struct stat program_stat {};
  // The path must name an existing regular file; its mode is reused for the new program at install
  // time.
  if (::stat(installed_program.c_str(), &program_stat) != 0 || !S_ISREG(program_stat.st_mode))
    return make_error(
        fmt::format("Cannot install the update: {} is not the installed program", installed_program.string()));
  StagedFile staged;
  // The staged file is created before the download, so a folder that is not writable fails without
  // any network traffic.
  if (auto created = staged.create_beside(installed_program); !created.ok()) return created;

  HttpsRequest request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.max_bytes = options.max_download_bytes;
  request.ca_file = options.ca_file;
  request.connect_timeout_seconds = options.connect_timeout_seconds;
  request.stall_timeout_seconds = options.stall_timeout_seconds;
  request.time_limit = options.download_time_limit;

  // The verifier sees exactly the bytes written to the staged file, in the same order.
  MinisignVerifier verifier(key, sig);
  auto on_headers = [&](const HttpsResponse& response) -> Result<void> {
    // on_headers runs before any chunk, so a status other than 200 aborts the download before
    // anything is written.
    if (response.status != 200) return make_error(fmt::format("the update service answered HTTP {}", response.status));
    if (progress) progress({DownloadEvent::Kind::Started, response.content_length, 0});
    return {};
  };
  auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> Result<void> {
    // A write error returned here aborts https_get, and the destructor removes the partial file.
    verifier.update(chunk);
    if (auto written = staged.write(chunk); !written.ok()) return written;
    if (progress) progress({DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
    return {};
  };
  auto downloaded = https_get(request, on_headers, on_chunk);
  if (!downloaded.ok()) return make_error(fmt::format("Download failed: {}", downloaded.error()));
  // Finished is reported before the signature is checked, so the page can see Finished for an
  // update that is then refused.
  if (progress) progress({DownloadEvent::Kind::Finished, std::nullopt, 0});

  // On a bad signature the staged file is left to the destructor, and the installed program is
  // untouched.
  if (auto verified = verifier.finish(); !verified.ok()) {
    logging::warn(kLog, "refused update {} from {}: {}", update.version, address_for_log(update.download_url),
                  verified.error());
    return verified;
  }
  // The mask 07777 keeps the permission bits, plus setuid, setgid and sticky, and drops the
  // file-type bits from st_mode.
  if (auto installed = staged.install_over(installed_program, program_stat.st_mode & 07777); !installed.ok())
    return installed;
  logging::info(kLog, "installed version {} over {}", update.version, installed_program.string());
  return {};
}

}  // namespace pelmoran::updater
