/*
 * Tests load_project_file and save_project_file against real files in a temporary folder that is
 * made fresh for each test. A load must either return the file's bytes unchanged or return an
 * error that names the cause. A save must replace the whole file, write through a symbolic link,
 * keep the permission bits, create no folders and leave no extra file behind, even when a write
 * fails part-way. The fixture names the folder after the process id and the test name, so separate
 * test processes never share files. Helpers write and read raw bytes and count the folder's
 * entries.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/project_files.h"

namespace pelmoran::lib {
namespace {

namespace fs = std::filesystem;

class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pelmoran-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears a folder left by an earlier run with the same process id and test
    // name, so entries() counts only this test's files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode avoids newline translation; the temporary stream is destroyed at the end of the
  // full expression, so the bytes are flushed and closed before the caller reads them.
  static void write(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts every entry at the top level only, whether file, folder or link, so any temporary file
  // left beside the target raises the count.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  fs::path dir_;
};

TEST_F(ProjectFiles, LoadsTheWholeTextUnchanged) {
  struct Case { const char* name; std::string bytes; };
  // The loader neither parses nor strips anything: an empty file, text that is not JSON and text
  // with multi-byte characters all come back exactly as written.
  const Case cases[] = {
      {"empty.pelmp", ""},
      {"bom.pelmp", "\xEF\xBB\xBF{\"version\": \"1.0.0\"}"},
      {"not-json.pelmp", "this is not json"},
      {"accents.pelmp", "{\"name\": \"Sc\xC3\xA8ne \xE2\x99\xAA \xF0\x9F\x8E\xB5\"}"},
  };
  for (const auto& c : cases) {
    write(path(c.name), c.bytes);
    auto loaded = load_project_file(path(c.name));
    // ASSERT rather than EXPECT, because the dereference on the next line needs a successful
    // result.
    ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
    EXPECT_EQ(*loaded, c.bytes) << c.name;
  }
}

TEST_F(ProjectFiles, LoadFailuresNameTheCause) {
  // All three files hold bytes that are not valid UTF-8, and all three give the same message, so
  // the error does not say which rule failed.
  write(path("latin1.pelmp"), "{\"name\": \"caf\xE9\"}");
  write(path("surrogate.pelmp"), "\xED\xA0\x80");
  write(path("overlong.pelmp"), "\xC0\xAF");
  fs::create_directories(dir_ / "folder.pelmp");
  struct Case { const char* name; const char* error; };
  // Each error is compared whole: a fixed prefix, then either the system's text with its errno or
  // the fixed UTF-8 message, so any change of wording breaks this test.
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
  // The 4096-byte original is longer than anything saved after it, so a save that only overwrote
  // in place would leave the original's tail behind.
  write(target, std::string(4096, 'x'));
  ASSERT_TRUE(save_project_file(target, "{\"a\": 1}").ok());
  EXPECT_EQ(read(target), "{\"a\": 1}");
  // Saving an empty text must shrink the file to zero bytes, not leave the previous content.
  ASSERT_TRUE(save_project_file(target, "").ok());
  EXPECT_EQ(read(target), "");
  const std::string text = "{\"name\": \"\xE2\x99\xAA Ren\xC3\xA9" "e\"}";
  ASSERT_TRUE(save_project_file(target, text).ok());
  EXPECT_EQ(*load_project_file(target), text);
  // Three saves must still leave exactly one entry, so any temporary file a save uses must be
  // renamed over the target or removed.
  EXPECT_EQ(entries(), 1U) << "no temporary file may remain";
}

TEST_F(ProjectFiles, SaveKeepsPermissionBitsAndSymbolicLinks) {
  const std::string real = path("real.pelmp");
  const std::string link = path("link.pelmp");
  write(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, link);
  // Saving through the link must write the file it points to, keep the link as a link, and keep
  // the 0640 mode instead of a default one.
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
  // The failed save must not create the missing parent folder.
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
  fs::create_directories(dir_ / "a-folder.pelmp");
  // A path that names a folder fails with errno 21 instead of replacing the folder.
  EXPECT_EQ(save_project_file(path("a-folder.pelmp"), "x").error(),
            "Failed to save project: Is a directory (os error 21)");
}

TEST_F(ProjectFiles, AFailedWriteKeepsTheOriginalShow) {
  const std::string target = path("show.pelmp");
  write(target, "the show as it was");
  // A file-size limit makes the write fail part-way, as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  // The old limit is read first and restored right after the save, so later tests get the normal
  // limit back; ignoring SIGXFSZ makes an over-limit write return an error instead of killing the
  // process.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // A 1 MiB text against a 4096-byte limit: the write stops part-way, so the save must report
  // errno 27 and leave the old content whole.
  auto saved = save_project_file(target, std::string(1 << 20, 'y'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to save project: File too large (os error 27)");
  EXPECT_EQ(read(target), "the show as it was");
  EXPECT_EQ(entries(), 1U) << "the temporary file is removed";
}

}  // namespace
}  // namespace pelmoran::lib
