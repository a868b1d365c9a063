// Test support: captures what this process writes to a file descriptor (1 or 2), from any
// thread, while the object lives. Not for two captures of one descriptor at once. The console's
// writers are drained at each step, so a line printed before a step is where it belongs. Link
// pelmoran_console.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/console/console_output.h"

namespace pelmoran::test_support {

class CapturedOutput {
 public:
  explicit CapturedOutput(int fd) : fd_(fd) {
    std::fflush(nullptr);
    (void)console::drain(kDrainLimit);
    char pattern[] = "/tmp/pelmoran-capture.XXXXXX";
    const int file = mkstemp(pattern);
    path_ = pattern;
    saved_ = dup(fd_);
    dup2(file, fd_);
    close(file);
  }
  ~CapturedOutput() {
    std::fflush(nullptr);
    (void)console::drain(kDrainLimit);
    dup2(saved_, fd_);
    close(saved_);
    std::remove(path_.c_str());
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string text() const {
    std::fflush(nullptr);
    (void)console::drain(kDrainLimit);
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // True once the captured text contains `needle`.
  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text().find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  static constexpr std::chrono::seconds kDrainLimit{5};
  int fd_;
  int saved_ = -1;
  std::string path_;
};

}  // namespace pelmoran::test_support
