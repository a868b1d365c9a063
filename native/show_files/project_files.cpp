#include "show_files/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "platform/core/os_error.h"
#include "platform/core/result_macros.h"
#include "platform/core/utf8.h"

namespace pelmoran::show_files {
namespace {

// A show document is a few MiB at most; anything far larger is not one and would only exhaust
// memory (a sparse file reports any size it likes).
constexpr off_t kMaxProjectBytes = off_t{256} << 20;
constexpr const char* kTooLarge = "the file is larger than 256 MiB";
constexpr const char* kNotRegular = "not a regular file";
constexpr const char* kEnding = "the program is ending";

Error read_failed(const std::string& reason) { return make_error(fmt::format("{}: {}", kLoadFailed, reason)); }
Error save_failed(const std::string& reason) { return make_error(fmt::format("{}: {}", kSaveFailed, reason)); }
Error save_failed(int error) { return save_failed(os_error_text(error)); }

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool write_all(int fd, const std::string& contents, int& error) {
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) {
      error = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The saves in progress and their temporary files, so that the program's end can wait for them
// and remove what one that is still running would leave beside its show.
class SavesInProgress {
 public:
  // False once the program is ending: no save starts then.
  bool begin() {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    ++running_;
    return true;
  }
  void end() {
    std::lock_guard lock(mutex_);
    --running_;
    idle_.notify_all();
  }
  void add_temp(const std::filesystem::path& temp) {
    std::lock_guard lock(mutex_);
    temps_.push_back(temp);
  }
  void remove_temp(const std::filesystem::path& temp) {
    std::lock_guard lock(mutex_);
    std::erase(temps_, temp);
  }
  void finish(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ending_ = true;
    if (idle_.wait_for(lock, limit, [this] { return running_ == 0; })) return;
    // The writer may still be inside write() or fsync(); its file goes, the show stays as it was.
    for (const auto& temp : temps_) ::unlink(temp.c_str());
    temps_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::filesystem::path> temps_;
  int running_ = 0;
  bool ending_ = false;
};

SavesInProgress& saves_in_progress() {
  static auto* saves = new SavesInProgress;  // never destroyed: the end waits on it
  return *saves;
}

// Counts one save as in progress for its whole length.
struct SaveScope {
  const bool started = saves_in_progress().begin();
  ~SaveScope() {
    if (started) saves_in_progress().end();
  }
};

// The same limit the kernel puts on links followed in one path.
constexpr int kMaxLinkHops = 40;

// Links are followed to the file they name, which is the one replaced: the link itself stays, and
// a dangling link gets its target created through it, as opening the path for writing would.
Result<std::filesystem::path> resolve_target(const std::string& path) {
  std::filesystem::path target(path);
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) {
      // Missing: a new file, or what a dangling link names. A missing folder fails later, as it would on open.
      if (errno == ENOENT) return target;
      return save_failed(errno);
    }
    if (!S_ISLNK(info.st_mode)) return target;
    if (hops == kMaxLinkHops) return save_failed(ELOOP);
    std::error_code ec;
    const auto next = std::filesystem::read_symlink(target, ec);
    if (ec) return save_failed(ec.value());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
}

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::string temp_prefix(const std::filesystem::path& target) { return "." + target.filename().string() + "."; }

std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return target.parent_path() / (temp_prefix(target) + std::to_string(rng() % 1000000000ULL) + ".tmp");
}

// A temporary file untouched this long belongs to a save that crashed: a save in progress keeps
// writing to its file, and even a slow disk finishes a show document in minutes. A younger one may
// be another instance's save, which must not lose its file.
constexpr std::chrono::seconds kStrayTempAge = std::chrono::hours(1);

bool is_stray(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;  // not a file a save makes
  return std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(info.st_mtime) >= kStrayTempAge;
}

// A save that crashed between writing its temporary file and renaming it left that file behind.
void remove_stray_temps(const std::filesystem::path& target) {
  const std::string prefix = temp_prefix(target);
  constexpr std::string_view suffix = ".tmp";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_of(target), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string_view number(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (is_stray(entry.path())) ::unlink(entry.path().c_str());
  }
}

// The mode the temporary file is created with: the old file's own bits where they cannot open it
// wider than the old file is. Its group is still the process's until `keep_ownership`, so a right
// the old mode gives only the group or only others is left out until then.
mode_t temp_mode(const std::optional<struct stat>& old) {
  if (!old) return 0666;  // a new file: what the umask leaves, as for any new file
  const mode_t group = (old->st_mode >> 3) & 07;
  const mode_t others = old->st_mode & 07;
  const mode_t both = group & others;
  return (old->st_mode & 0700) | (both << 3) | both;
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

// Claims the disk blocks for the new text before any old byte is overwritten, so a full disk
// fails the save while the old file is still whole. The file's length stays as it is until the
// text is written.
Result<void> reserve_space(int fd, std::size_t bytes) {
  if (bytes == 0) return {};
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return {};
  // A file system that cannot reserve (some network and user-space ones) can only be written as is.
  if (errno == EOPNOTSUPP) return {};
  return save_failed(errno);
}

// Writes the target itself: the only way to save where the folder takes no new file. The space
// is reserved first; only a failure during the write itself (an I/O error, a crash) can leave it
// partly written.
Result<void> write_in_place(const std::filesystem::path& target, const std::string& contents) {
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (out.fd < 0) return save_failed(errno);
  if (auto reserved = reserve_space(out.fd, contents.size()); !reserved.ok()) return reserved;
  int error = 0;
  if (!write_all(out.fd, contents, error)) return save_failed(error);
  if (::ftruncate(out.fd, static_cast<off_t>(contents.size())) != 0) return save_failed(errno);
  if (::fsync(out.fd) != 0) return save_failed(errno);
  if (::close(std::exchange(out.fd, -1)) != 0) return save_failed(errno);
  return {};
}

// Writes beside the target and renames over it, so a failed save leaves the old file whole, and
// other hard links to it keep the old text. Gives nothing (no value) when the folder takes no new
// file, so the caller writes in place.
std::optional<Result<void>> write_by_rename(const std::filesystem::path& target, const std::string& contents,
                                            const std::optional<struct stat>& old) {
  const auto temp = temp_path_beside(target);
  // Known before it exists, so an end that cannot wait for this save removes it.
  saves_in_progress().add_temp(temp);
  struct Forget {
    const std::filesystem::path& temp;
    ~Forget() { saves_in_progress().remove_temp(temp); }
  } forget{temp};
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, temp_mode(old)));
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
  if (!is_valid_utf8(bytes)) return read_failed("stream did not contain valid UTF-8");
  return bytes;
}

Result<void> save_project_file(const std::string& path, const std::string& contents) {
  const SaveScope scope;
  if (!scope.started) return save_failed(kEnding);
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
  remove_stray_temps(target);
  if (auto renamed = write_by_rename(target, contents, old)) return *renamed;
  return write_in_place(target, contents);
}

void finish_saves_at_exit(std::chrono::milliseconds limit) { saves_in_progress().finish(limit); }

}  // namespace pelmoran::show_files
