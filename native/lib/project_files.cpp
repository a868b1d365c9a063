/*
 * Reads a file whole and accepts it only as valid UTF-8. Saves by writing a temporary file beside
 * the target, flushing it to disk and renaming it over the target. A symlinked target is resolved
 * first, so the link stays and the file behind it is replaced. An existing file's permission bits
 * carry over to the new one. Every error becomes the read or save prefix followed by the OS error
 * text.
 */
#include "lib/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>

#include "lib/os_error.h"

namespace pelmoran::lib {
namespace {

constexpr const char* kReadFailed = "Failed to read project: ";
constexpr const char* kSaveFailed = "Failed to save project: ";

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { if (fd >= 0) ::close(fd); }
};

// Besides bad lead and continuation bytes, it rejects overlong forms, values above 0x10FFFF and
// surrogates. For example, C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is
// refused.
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
    // A sequence cut off by the end of the text is invalid.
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

// Interrupted writes are retried and partial writes continue from where they stopped. A zero-byte
// write is reported as EIO so the loop cannot spin.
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

// A link is kept: the real file it points to is the one replaced.
std::filesystem::path resolve_target(const std::string& path) {
  std::filesystem::path target(path);
  std::error_code ec;
  // symlink_status does not follow the link. weakly_canonical resolves it even when the final file
  // is missing, and on error the path is used unchanged.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
    auto real = std::filesystem::weakly_canonical(target, ec);
    if (!ec) return real;
  }
  return target;
}

std::filesystem::path temp_path_beside(const std::filesystem::path& target) {
  // One generator per thread, so threads saving at once need no lock. O_EXCL below refuses a name
  // that already exists.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  auto name = "." + target.filename().string() + "." + std::to_string(rng() % 1000000000ULL) + ".tmp";
  return target.parent_path() / name;
}

}  // namespace

Result<std::string> load_project_file(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return make_error(kReadFailed + os_error_text(errno));
  std::string bytes;
  struct stat info {};
  // The size is only a reservation hint. A file reporting size 0 is still read in full by the
  // loop.
  if (::fstat(file.fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(kReadFailed + os_error_text(errno));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // An empty file passes the check and loads as empty text.
  if (!valid_utf8(bytes)) return make_error(std::string(kReadFailed) + "stream did not contain valid UTF-8");
  return bytes;
}

Result<void> save_project_file(const std::string& path, const std::string& contents) {
  const auto target = resolve_target(path);
  auto fail = [](int error) { return make_error(kSaveFailed + os_error_text(error)); };

  // The same refusals as writing into the file itself: a folder, a read-only file, no right.
  std::optional<mode_t> keep_mode;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    // Opening for writing gives the same refusals a direct write would, such as EISDIR for a
    // folder or EACCES without permission. O_NONBLOCK keeps the probe from blocking on special
    // files.
    Fd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
    if (probe.fd < 0) return fail(errno);
    keep_mode = existing.st_mode & 07777;
  }

  const auto temp = temp_path_beside(target);
  // A new file gets 0666 minus the umask. An existing file's mode is restored by the fchmod below.
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.fd < 0) return fail(errno);
  int error = 0;
  bool ok = write_all(out.fd, contents, error);
  if (ok && keep_mode && ::fchmod(out.fd, *keep_mode) != 0) { error = errno; ok = false; }
  if (ok && ::fsync(out.fd) != 0) { error = errno; ok = false; }
  // close is checked because write errors can surface there. The exchange stops Fd from closing
  // the descriptor a second time.
  if (ok && ::close(std::exchange(out.fd, -1)) != 0) { error = errno; ok = false; }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) { error = errno; ok = false; }
  // On any failure the temporary file is removed and the target has not been touched.
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(error);
  }
  // Make the rename itself durable; the save has succeeded either way.
  auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // An empty parent, a bare file name, means the current directory. A failure to open or sync the
  // folder is ignored.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

}  // namespace pelmoran::lib
