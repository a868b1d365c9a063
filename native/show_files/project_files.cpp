#include "show_files/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>

#include "platform/core/result_macros.h"
#include "show_files/os_error.h"

namespace pelmoran::lib {
namespace {

// A show document is a few MiB at most; anything far larger is not one and would only exhaust
// memory (a sparse file reports any size it likes).
constexpr off_t kMaxProjectBytes = off_t{256} << 20;
constexpr const char* kTooLarge = "the file is larger than 256 MiB";
constexpr const char* kNotRegular = "not a regular file";

Error read_failed(const std::string& reason) { return make_error(fmt::format("{}: {}", kLoadFailed, reason)); }
Error save_failed(const std::string& reason) { return make_error(fmt::format("{}: {}", kSaveFailed, reason)); }
Error save_failed(int error) { return save_failed(os_error_text(error)); }

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

bool valid_utf8(const std::string& bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) { ++i; continue; }
    std::size_t len = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1FU; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0FU; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07U; min = 0x10000; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3FU);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool write_all(int fd, const std::string& contents, int& error) {
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { error = errno; return false; }
    if (n == 0) { error = EIO; return false; }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A link is kept: the real file it points to is the one replaced. A link that loops is refused,
// since renaming onto it would replace the link itself.
Result<std::filesystem::path> resolve_target(const std::string& path) {
  std::filesystem::path target(path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ELOOP) return save_failed(ELOOP);
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
    auto real = std::filesystem::weakly_canonical(target, ec);
    if (ec) return save_failed(ec.value());
    return real;
  }
  return target;
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::string temp_prefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return target.parent_path() / (temp_prefix(target) + std::to_string(rng() % 1000000000ULL) + ".tmp");
}

// A save that crashed between writing its temporary file and renaming it left that file behind.
void remove_stale_temps(const std::filesystem::path& target) {
  const std::string prefix = temp_prefix(target);
  constexpr std::string_view suffix = ".tmp";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_of(target), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string_view number(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    ::unlink(entry.path().c_str());
  }
}

// The old file's owner and group where the process may set them, then its permission bits
// (after the owner: changing it clears set-id bits).
Result<void> keep_ownership(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // a member of the group may still keep it
  if (::fchmod(fd, old.st_mode & 07777) != 0) return save_failed(errno);
  return {};
}

// Truncates and writes the target itself: the only way to keep its other hard links, or to save
// at all where the folder cannot take a new file. A failed write can leave it partly written.
Result<void> write_in_place(const std::filesystem::path& target, const std::string& contents) {
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (out.fd < 0) return save_failed(errno);
  int error = 0;
  if (!write_all(out.fd, contents, error)) return save_failed(error);
  if (::fsync(out.fd) != 0) return save_failed(errno);
  if (::close(std::exchange(out.fd, -1)) != 0) return save_failed(errno);
  return {};
}

// Writes beside the target and renames over it, so a failed save leaves the old file whole.
// Gives nothing (no value) when the folder takes no new file, so the caller writes in place.
std::optional<Result<void>> write_by_rename(const std::filesystem::path& target, const std::string& contents,
                                            const std::optional<struct stat>& old) {
  const auto temp = temp_path_beside(target);
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.fd < 0 && (errno == EACCES || errno == EPERM)) return std::nullopt;
  if (out.fd < 0) return save_failed(errno);
  auto written = [&]() -> Result<void> {
    int error = 0;
    if (!write_all(out.fd, contents, error)) return save_failed(error);
    if (old) {
      auto kept = keep_ownership(out.fd, *old);
      if (!kept.ok()) return kept;
    }
    if (::fsync(out.fd) != 0) return save_failed(errno);
    if (::close(std::exchange(out.fd, -1)) != 0) return save_failed(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return save_failed(errno);
    return {};
  }();
  if (!written.ok()) {
    ::unlink(temp.c_str());
    return written;
  }
  // Make the rename itself durable; the save has succeeded either way.
  Fd dir(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
  return written;
}

}  // namespace

Result<std::string> load_project_file(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer and a device may wait for its line;
  // only a regular file is read at all.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd < 0) return read_failed(os_error_text(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return read_failed(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return read_failed(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return read_failed(kNotRegular);
  if (info.st_size > kMaxProjectBytes) return read_failed(kTooLarge);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read_failed(os_error_text(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may grow while it is read.
    if (bytes.size() > static_cast<std::size_t>(kMaxProjectBytes)) return read_failed(kTooLarge);
  }
  if (!valid_utf8(bytes)) return read_failed("stream did not contain valid UTF-8");
  return bytes;
}

Result<void> save_project_file(const std::string& path, const std::string& contents) {
  PELMORAN_TRY(const auto target, resolve_target(path));

  // The same refusals as writing into the file itself: a folder, a read-only file, no right; and
  // a device or pipe is never replaced by a file.
  std::optional<struct stat> old;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return save_failed(EISDIR);
    if (!S_ISREG(existing.st_mode)) return save_failed(kNotRegular);
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (probe.fd < 0) return save_failed(errno);
    old = existing;
  }
  remove_stale_temps(target);
  if (old && old->st_nlink > 1) return write_in_place(target, contents);
  if (auto renamed = write_by_rename(target, contents, old)) return *renamed;
  return write_in_place(target, contents);
}

}  // namespace pelmoran::lib
