/*
 * Exercises loading and saving show documents against real files in a fresh folder per test, named
 * from the process id and test name and removed afterwards. Load tests cover exact bytes, UTF-8
 * refusal, pipes, devices and oversized sparse files; save tests cover whole replacement, symbolic
 * and hard links, permission bits, stray temporary files, and failed or killed writes. Tests that
 * need root to chown, mount or switch user skip otherwise, and checks that must run as another
 * user or be killed run in a forked child through EXPECT_EXIT.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "show_files/project_files.h"

namespace pelmoran::show_files {
namespace {

namespace fs = std::filesystem;

class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and different tests apart; remove_all
    // first clears a folder left by an earlier crash.
    dir_ = fs::temp_directory_path() / ("pelmoran-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
  // disk before the next line.
  static void write(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts every entry, hidden dot files included, so a leftover temporary file shows up.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(ProjectFiles, LoadsTheWholeTextUnchanged) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each file comes back byte for byte: no leading bytes are stripped, no JSON is parsed, and any
  // valid UTF-8 passes.
  const Case cases[] = {
      {"empty.pelmp", ""},
      {"bom.pelmp", "\xEF\xBB\xBF{\"version\": \"1.0.0\"}"},
      {"not-json.pelmp", "this is not json"},
      {"accents.pelmp", "{\"name\": \"Sc\xC3\xA8ne \xE2\x99\xAA \xF0\x9F\x8E\xB5\"}"},
  };
  for (const auto& c : cases) {
    write(path(c.name), c.bytes);
    auto loaded = load_project_file(path(c.name));
    ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
    EXPECT_EQ(*loaded, c.bytes) << c.name;
  }
}

TEST_F(ProjectFiles, LoadFailuresNameTheCause) {
  // Three files whose bytes are not valid UTF-8, each refused with the same text.
  write(path("latin1.pelmp"), "{\"name\": \"caf\xE9\"}");
  write(path("surrogate.pelmp"), "\xED\xA0\x80");
  write(path("overlong.pelmp"), "\xC0\xAF");
  fs::create_directories(dir_ / "folder.pelmp");
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"missing.pelmp", "Failed to read project: No such file or directory (os error 2)"},
      {"folder.pelmp", "Failed to read project: Is a directory (os error 21)"},
      {"latin1.pelmp", "Failed to read project: stream did not contain valid UTF-8"},
      {"surrogate.pelmp", "Failed to read project: stream did not contain valid UTF-8"},
      {"overlong.pelmp", "Failed to read project: stream did not contain valid UTF-8"},
  };
  // Each OS failure reads as the strerror text followed by its errno, as os_error_text builds it.
  for (const auto& c : cases) EXPECT_EQ(load_project_file(path(c.name)).error(), c.error) << c.name;
}

TEST_F(ProjectFiles, SaveReplacesTheWholeFileAndLeavesNothingBehind) {
  const std::string target = path("show.pelmp");
  // A 4096-byte old file replaced by 8 bytes and then by nothing checks that no old tail survives.
  write(target, std::string(4096, 'x'));
  ASSERT_TRUE(save_project_file(target, "{\"a\": 1}").ok());
  EXPECT_EQ(read(target), "{\"a\": 1}");
  ASSERT_TRUE(save_project_file(target, "").ok());
  EXPECT_EQ(read(target), "");
  const std::string text =
      "{\"name\": \"\xE2\x99\xAA Ren\xC3\xA9"
      "e\"}";
  ASSERT_TRUE(save_project_file(target, text).ok());
  EXPECT_EQ(*load_project_file(target), text);
  // Only show.pelmp itself may remain after three saves.
  EXPECT_EQ(entries(), 1U) << "no temporary file may remain";
}

TEST_F(ProjectFiles, SaveKeepsPermissionBitsAndSymbolicLinks) {
  const std::string real = path("real.pelmp");
  const std::string link = path("link.pelmp");
  write(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, link);
  // Saving through the link replaces real.pelmp and leaves the link in place.
  ASSERT_TRUE(save_project_file(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "new");
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST_F(ProjectFiles, SaveIntoAMissingFolderCreatesNothing) {
  const std::string target = path("no-such-folder/show.pelmp");
  // resolve_target accepts the missing path, then the temporary file's open fails with ENOENT, so
  // no folder is ever created.
  EXPECT_EQ(save_project_file(target, "x").error(), "Failed to save project: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
  fs::create_directories(dir_ / "a-folder.pelmp");
  // A folder at the target is refused with EISDIR before any temporary file is made.
  EXPECT_EQ(save_project_file(path("a-folder.pelmp"), "x").error(),
            "Failed to save project: Is a directory (os error 21)");
}

TEST_F(ProjectFiles, AFailedWriteKeepsTheOriginalShow) {
  const std::string target = path("show.pelmp");
  write(target, "the show as it was");
  // A file-size limit makes the write fail part-way, as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // 4096 bytes is far below the 1 MiB text, so writing the temporary file fails part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = save_project_file(target, std::string(1 << 20, 'y'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to save project: File too large (os error 27)");
  EXPECT_EQ(read(target), "the show as it was");
  // The failed save unlinks its temporary file.
  EXPECT_EQ(entries(), 1U) << "the temporary file is removed";
}

TEST_F(ProjectFiles, LoadRefusesAtOnceWhatIsNotARegularFileOrTooLarge) {
  // Without a writer, opening this FIFO for reading would block unless it is opened non-blocking,
  // as load_project_file does.
  ASSERT_EQ(::mkfifo(path("pipe.pelmp").c_str(), 0644), 0);
  { std::ofstream create(path("sparse.pelmp")); }
  fs::resize_file(path("sparse.pelmp"), 3ULL << 30);  // 3 GiB that cost no disk
  struct Case {
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      // A pipe with no writer: opening or reading it would wait for one for ever.
      {path("pipe.pelmp"), "Failed to read project: not a regular file"},
      {"/dev/zero", "Failed to read project: not a regular file"},
      {"/dev/null", "Failed to read project: not a regular file"},
      {path("sparse.pelmp"), "Failed to read project: the file is larger than 256 MiB"},
  };
  // /dev/zero and /dev/null are character devices, refused before any read; the sparse file is
  // refused from its reported size alone.
  for (const auto& c : cases) EXPECT_EQ(load_project_file(c.path).error(), c.error) << c.path;
}

TEST_F(ProjectFiles, SaveRefusesALinkLoopAndSpecialFilesAndKeepsThem) {
  // a and b name each other, so following either never ends; resolve_target gives ELOOP after 40
  // hops.
  fs::create_symlink(path("b.pelmp"), path("a.pelmp"));
  fs::create_symlink(path("a.pelmp"), path("b.pelmp"));
  ASSERT_EQ(::mkfifo(path("pipe.pelmp").c_str(), 0644), 0);
  struct Case {
    std::string path;
    const char* error;
  };
  // The second path uses the loop as a folder, so its lstat fails with ELOOP from the kernel
  // itself.
  const Case cases[] = {
      {path("a.pelmp"), "Failed to save project: Too many levels of symbolic links (os error 40)"},
      {path("a.pelmp/show.pelmp"), "Failed to save project: Too many levels of symbolic links (os error 40)"},
      {path("pipe.pelmp"), "Failed to save project: not a regular file"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_project_file(c.path, "x").error(), c.error) << c.path;
  EXPECT_TRUE(fs::is_symlink(path("a.pelmp")));
  EXPECT_TRUE(fs::is_symlink(path("b.pelmp")));
  EXPECT_TRUE(fs::is_fifo(path("pipe.pelmp")));
  // The two links and the pipe, nothing more: no temporary file was made.
  EXPECT_EQ(entries(), 3U);
}

TEST_F(ProjectFiles, SaveReplacesAHardLinkedFileAndItsOtherLinksKeepTheOldShow) {
  const std::string show = path("show.pelmp");
  write(show, "old");
  fs::create_hard_link(show, path("backup-link.pelmp"));
  // The rename gives show.pelmp a new inode, so backup-link.pelmp alone keeps the old one and each
  // link count drops to 1.
  ASSERT_TRUE(save_project_file(show, "new").ok());
  EXPECT_EQ(read(show), "new");
  EXPECT_EQ(read(path("backup-link.pelmp")), "old");
  EXPECT_EQ(fs::hard_link_count(show), 1U);
  EXPECT_EQ(fs::hard_link_count(path("backup-link.pelmp")), 1U);
}

TEST_F(ProjectFiles, SaveFollowsLinksToTheFileTheyNameEvenWhenItIsMissing) {
  fs::create_directories(dir_ / "shows");
  write(path("shows/kept.pelmp"), "old");
  // A second link, named relative to its own folder.
  fs::create_symlink("chain-end.pelmp", path("shows/hop.pelmp"));
  struct Case {
    const char* link;
    std::string names;
    const char* saved;
  };
  // names is what each link holds, relative to the test folder unless absolute; saved is where the
  // text must land. chain.pelmp leads to shows/hop.pelmp, then to the missing
  // shows/chain-end.pelmp, which is created.
  const Case cases[] = {
      {"existing.pelmp", "shows/kept.pelmp", "shows/kept.pelmp"},
      {"dangling.pelmp", "shows/new.pelmp", "shows/new.pelmp"},
      {"absolute.pelmp", path("shows/absolute-new.pelmp"), "shows/absolute-new.pelmp"},
      {"chain.pelmp", "shows/hop.pelmp", "shows/chain-end.pelmp"},
  };
  for (const auto& c : cases) {
    fs::create_symlink(c.names, path(c.link));
    // Each case saves its own link's name as text, so the files are told apart.
    ASSERT_TRUE(save_project_file(path(c.link), c.link).ok()) << c.link;
    EXPECT_TRUE(fs::is_symlink(path(c.link))) << c.link;
    EXPECT_EQ(read(path(c.saved)), c.link) << c.link;
  }
}

// The save is killed while it writes (a file-size limit stands in for kill -9 at that moment), so
// its temporary file stays as it was then: the old show and its other link are whole, and the
// temporary file was never open to anyone the old file was not.
TEST_F(ProjectFiles, ASaveKilledWhileWritingLeavesTheOldShowWholeAndItsTextPrivate) {
  // temp_mode is the owner's bits plus only the rights group and others both had: for 0664 they
  // share 4, giving 0644; for 0640 and 0604 they share nothing, giving 0600.
  struct Case {
    mode_t old_mode;
    mode_t temp_mode;
  };
  const Case cases[] = {{0600, 0600}, {0640, 0600}, {0604, 0600}, {0664, 0644}, {0666, 0666}};
  const std::string show = path("show.pelmp");
  for (const auto& c : cases) {
    write(show, "the show as it was");
    ::chmod(show.c_str(), c.old_mode);
    fs::create_hard_link(show, path("link.pelmp"));
    const auto save_until_killed = [&] {
      ::umask(0);
      // With the default action, a write past the limit kills the child at once, before
      // keep_ownership or unlink, so the temporary file keeps its creation mode.
      std::signal(SIGXFSZ, SIG_DFL);
      const rlimit small{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &small);
      (void)save_project_file(show, std::string(1 << 20, 'y'));
      // Reached only if the save ends without the signal, which the death test then reports as the
      // wrong outcome.
      std::_Exit(0);
    };
    // The lambda runs in a child process, so the umask, the limit and the signal setting never
    // reach the parent.
    EXPECT_EXIT(save_until_killed(), ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_EQ(read(show), "the show as it was");
    EXPECT_EQ(read(path("link.pelmp")), "the show as it was");
    // The killed child's unlink never ran, so exactly one temporary file must remain.
    std::vector<fs::path> temps;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().starts_with(".show.pelmp.")) temps.push_back(entry.path());
    ASSERT_EQ(temps.size(), 1U) << std::oct << c.old_mode;
    struct stat info {};
    ASSERT_EQ(::stat(temps[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.temp_mode) << "old mode " << std::oct << c.old_mode;
    // Removed with the hard link so the next case starts again from a single file.
    fs::remove(temps[0]);
    fs::remove(path("link.pelmp"));
  }
}

// Only a temporary file old enough to be left by a crash goes: a young one may be the save of
// another instance, still in progress.
TEST_F(ProjectFiles, SaveRemovesOnlyTheStrayTemporaryFilesOfEarlierCrashedSaves) {
  const std::string show = path("show.pelmp");
  write(show, "old");
  // Only a name with the show's hidden prefix, then digits only, then .tmp is a candidate: notes
  // is not a number, the other file belongs to another show, and the last lacks the leading dot.
  for (const char* name : {".show.pelmp.123456789.tmp", ".show.pelmp.7.tmp", ".show.pelmp.notes.tmp",
                           ".other.pelmp.123.tmp", "show.pelmp.123.tmp"})
    write(path(name), "left over");
  fs::create_symlink(path("show.pelmp"), path(".show.pelmp.42.tmp"));  // not a file a save makes
  // Every plain file is dated two hours back, past the one-hour age at which a temporary file
  // counts as stray; the link is skipped so its target keeps its time.
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const auto& entry : fs::directory_iterator(dir_))
    if (!entry.is_symlink()) fs::last_write_time(entry.path(), two_hours_ago);
  // Written after the backdating, so it is young and must survive as another save in progress.
  write(path(".show.pelmp.555.tmp"), "another instance's save, being written");
  ASSERT_TRUE(save_project_file(show, "new").ok());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // Of all the candidates, only the two numeric backdated files are gone.
  EXPECT_EQ(left, (std::vector<std::string>{".other.pelmp.123.tmp", ".show.pelmp.42.tmp", ".show.pelmp.555.tmp",
                                            ".show.pelmp.notes.tmp", "show.pelmp", "show.pelmp.123.tmp"}));
  EXPECT_EQ(read(path(".show.pelmp.555.tmp")), "another instance's save, being written");
}

// Runs `body` as the unprivileged user "nobody" in a forked child (as root, permissions would
// not apply); its exit code is whether every check held.
constexpr uid_t kNobody = 65534;
// Exit code 2 means switching user failed; setgid comes first because once setuid drops root the
// group can no longer change.
void as_nobody(const std::function<bool()>& body) {
  EXPECT_EXIT(
      {
        if (::getuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) std::_Exit(2);
        std::_Exit(body() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProjectFiles, SaveKeepsTheOwnerAndGroupWherePermitted) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to own files for another user";
  const std::string show = path("show.pelmp");
  write(show, "old");
  // The process is root, so the temporary file starts as root's, and keep_ownership must hand it
  // back to nobody.
  ASSERT_EQ(::chown(show.c_str(), kNobody, kNobody), 0);
  ASSERT_TRUE(save_project_file(show, "new").ok());
  struct stat info {};
  ASSERT_EQ(::stat(show.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);

  // A user who may not give the file away still saves it, as its own.
  fs::permissions(dir_, fs::perms::all);
  // Root now owns the file and 0666 lets nobody pass the write check; nobody cannot give its
  // temporary file to root, both chown attempts fail quietly, and the save still succeeds with
  // nobody owning the new file.
  ASSERT_EQ(::chown(show.c_str(), 0, 0), 0);
  ::chmod(show.c_str(), 0666);
  as_nobody([&] { return save_project_file(show, "by nobody").ok(); });
  EXPECT_EQ(read(show), "by nobody");
}

// In a folder that takes no new file the target is written in place; on a full disk the save
// fails before any old byte is overwritten. A small file system of its own makes the disk full.
TEST_F(ProjectFiles, SaveWritesInPlaceWhereTheFolderTakesNoNewFileAndAFullDiskChangesNothing) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to mount a small file system and act as another user";
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  // A 64 KiB tmpfs with mode 0755 owned by root: nobody may write the existing file but cannot
  // create one in the folder, so saves fall back to writing in place.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
  struct Unmount {
    const fs::path& at;
    // Runs at the end of the test body, before TearDown removes the folder; MNT_DETACH lets the
    // unmount go ahead even while the mount is busy.
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};

  const std::string show = (small / "show.pelmp").string();
  // 20000 bytes fit in 64 KiB but 100000 do not, so reserving space fails with ENOSPC before any
  // old byte is touched.
  const std::string old_show(20000, 'o');
  write(show, old_show);
  ASSERT_EQ(::chown(show.c_str(), kNobody, kNobody), 0);
  as_nobody([&] {
    return save_project_file(show, std::string(100000, 'n')).error() ==
               "Failed to save project: No space left on device (os error 28)" &&
           read(show) == old_show;
  });
  EXPECT_EQ(read(show), old_show);
  // The short text is written in place and truncated to its length; a new file has no way in,
  // since both the temporary file and the target's own open are refused.
  as_nobody([&] {
    return save_project_file(show, "saved in place").ok() &&
           save_project_file((small / "new.pelmp").string(), "x").error() ==
               "Failed to save project: Permission denied (os error 13)";
  });
  EXPECT_EQ(read(show), "saved in place");
  // Only show.pelmp is there: neither save left a temporary file or created new.pelmp.
  EXPECT_EQ(std::distance(fs::directory_iterator(small), {}), 1);
}

}  // namespace
}  // namespace pelmoran::show_files
