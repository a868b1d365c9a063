#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "show_files/project_files.h"

namespace pelmoran::lib {
namespace {

namespace fs = std::filesystem;

class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelmoran-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(ProjectFiles, LoadsTheWholeTextUnchanged) {
  struct Case { const char* name; std::string bytes; };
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
  write(path("latin1.pelmp"), "{\"name\": \"caf\xE9\"}");
  write(path("surrogate.pelmp"), "\xED\xA0\x80");
  write(path("overlong.pelmp"), "\xC0\xAF");
  fs::create_directories(dir_ / "folder.pelmp");
  struct Case { const char* name; const char* error; };
  const Case cases[] = {
      {"missing.pelmp", "Failed to read project: No such file or directory (os error 2)"},
      {"folder.pelmp", "Failed to read project: Is a directory (os error 21)"},
      {"latin1.pelmp", "Failed to read project: stream did not contain valid UTF-8"},
      {"surrogate.pelmp", "Failed to read project: stream did not contain valid UTF-8"},
      {"overlong.pelmp", "Failed to read project: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_project_file(path(c.name)).error(), c.error) << c.name;
}

TEST_F(ProjectFiles, SaveReplacesTheWholeFileAndLeavesNothingBehind) {
  const std::string target = path("show.pelmp");
  write(target, std::string(4096, 'x'));
  ASSERT_TRUE(save_project_file(target, "{\"a\": 1}").ok());
  EXPECT_EQ(read(target), "{\"a\": 1}");
  ASSERT_TRUE(save_project_file(target, "").ok());
  EXPECT_EQ(read(target), "");
  const std::string text = "{\"name\": \"\xE2\x99\xAA Ren\xC3\xA9" "e\"}";
  ASSERT_TRUE(save_project_file(target, text).ok());
  EXPECT_EQ(*load_project_file(target), text);
  EXPECT_EQ(entries(), 1U) << "no temporary file may remain";
}

TEST_F(ProjectFiles, SaveKeepsPermissionBitsAndSymbolicLinks) {
  const std::string real = path("real.pelmp");
  const std::string link = path("link.pelmp");
  write(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, link);
  ASSERT_TRUE(save_project_file(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(real), "new");
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
}

TEST_F(ProjectFiles, SaveIntoAMissingFolderCreatesNothing) {
  const std::string target = path("no-such-folder/show.pelmp");
  EXPECT_EQ(save_project_file(target, "x").error(), "Failed to save project: No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
  fs::create_directories(dir_ / "a-folder.pelmp");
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
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = save_project_file(target, std::string(1 << 20, 'y'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to save project: File too large (os error 27)");
  EXPECT_EQ(read(target), "the show as it was");
  EXPECT_EQ(entries(), 1U) << "the temporary file is removed";
}

TEST_F(ProjectFiles, LoadRefusesAtOnceWhatIsNotARegularFileOrTooLarge) {
  ASSERT_EQ(::mkfifo(path("pipe.pelmp").c_str(), 0644), 0);
  { std::ofstream create(path("sparse.pelmp")); }
  fs::resize_file(path("sparse.pelmp"), 3ULL << 30);  // 3 GiB that cost no disk
  struct Case { std::string path; const char* error; };
  const Case cases[] = {
      // A pipe with no writer: opening or reading it would wait for one for ever.
      {path("pipe.pelmp"), "Failed to read project: not a regular file"},
      {"/dev/zero", "Failed to read project: not a regular file"},
      {"/dev/null", "Failed to read project: not a regular file"},
      {path("sparse.pelmp"), "Failed to read project: the file is larger than 256 MiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_project_file(c.path).error(), c.error) << c.path;
}

TEST_F(ProjectFiles, SaveRefusesALinkLoopAndSpecialFilesAndKeepsThem) {
  fs::create_symlink(path("b.pelmp"), path("a.pelmp"));
  fs::create_symlink(path("a.pelmp"), path("b.pelmp"));
  ASSERT_EQ(::mkfifo(path("pipe.pelmp").c_str(), 0644), 0);
  struct Case { std::string path; const char* error; };
  const Case cases[] = {
      {path("a.pelmp"), "Failed to save project: Too many levels of symbolic links (os error 40)"},
      {path("a.pelmp/show.pelmp"), "Failed to save project: Too many levels of symbolic links (os error 40)"},
      {path("pipe.pelmp"), "Failed to save project: not a regular file"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_project_file(c.path, "x").error(), c.error) << c.path;
  EXPECT_TRUE(fs::is_symlink(path("a.pelmp")));
  EXPECT_TRUE(fs::is_symlink(path("b.pelmp")));
  EXPECT_TRUE(fs::is_fifo(path("pipe.pelmp")));
  EXPECT_EQ(entries(), 3U);
}

TEST_F(ProjectFiles, SaveWritesAFileWithOtherHardLinksInPlace) {
  const std::string show = path("show.pelmp");
  write(show, "old");
  fs::create_hard_link(show, path("backup-link.pelmp"));
  struct stat before {};
  ASSERT_EQ(::stat(show.c_str(), &before), 0);
  ASSERT_TRUE(save_project_file(show, "new").ok());
  EXPECT_EQ(read(path("backup-link.pelmp")), "new");
  struct stat after {};
  ASSERT_EQ(::stat(show.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2U);
}

TEST_F(ProjectFiles, SaveRemovesTheTemporaryFilesOfAnEarlierCrashedSave) {
  const std::string show = path("show.pelmp");
  write(show, "old");
  for (const char* name : {".show.pelmp.123456789.tmp", ".show.pelmp.7.tmp", ".show.pelmp.notes.tmp",
                           ".other.pelmp.123.tmp", "show.pelmp.123.tmp"})
    write(path(name), "left over");
  fs::create_symlink(path("show.pelmp"), path(".show.pelmp.42.tmp"));  // not a file a save makes
  ASSERT_TRUE(save_project_file(show, "new").ok());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.pelmp.123.tmp", ".show.pelmp.42.tmp", ".show.pelmp.notes.tmp",
                                            "show.pelmp", "show.pelmp.123.tmp"}));
}

// Runs `body` as the unprivileged user "nobody" in a forked child (as root, permissions would
// not apply); its exit code is whether every check held.
constexpr uid_t kNobody = 65534;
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
  ASSERT_EQ(::chown(show.c_str(), kNobody, kNobody), 0);
  ASSERT_TRUE(save_project_file(show, "new").ok());
  struct stat info {};
  ASSERT_EQ(::stat(show.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);

  // A user who may not give the file away still saves it, as its own.
  fs::permissions(dir_, fs::perms::all);
  ASSERT_EQ(::chown(show.c_str(), 0, 0), 0);
  ::chmod(show.c_str(), 0666);
  as_nobody([&] { return save_project_file(show, "by nobody").ok(); });
  EXPECT_EQ(read(show), "by nobody");
}

TEST_F(ProjectFiles, SaveWritesInPlaceWhereTheFolderTakesNoNewFile) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string show = path("show.pelmp");
  write(show, "old");
  ASSERT_EQ(::chown(show.c_str(), kNobody, kNobody), 0);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  as_nobody([&] {
    return save_project_file(show, "saved in place").ok() &&
           save_project_file(path("new.pelmp"), "x").error() == "Failed to save project: Permission denied (os error 13)";
  });
  EXPECT_EQ(read(show), "saved in place");
  EXPECT_EQ(entries(), 1U);
}

}  // namespace
}  // namespace pelmoran::lib
