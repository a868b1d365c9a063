#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console_output.h"

// Standard error stands for both streams here: GoogleTest reports on standard output.
namespace pelmoran::console {
namespace {

using namespace std::chrono_literals;

struct Notes {
  std::mutex lock;
  std::vector<StallNote> seen;
  std::vector<StallNote> take() {
    std::lock_guard guard(lock);
    return std::exchange(seen, {});
  }
};

Notes& notes() {
  static Notes* instance = [] {
    auto* n = new Notes;
    set_stall_listener([n](const StallNote& note) {
      std::lock_guard guard(n->lock);
      n->seen.push_back(note);
    });
    return n;
  }();
  return *instance;
}

// Puts `fd` in place of standard error while it lives; every queued line is written (or dropped)
// before the swap back.
class ErrorStreamSwap {
 public:
  explicit ErrorStreamSwap(int fd) : saved_(::dup(STDERR_FILENO)) {
    EXPECT_TRUE(drain(5s));
    ::dup2(fd, STDERR_FILENO);
  }
  ~ErrorStreamSwap() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    (void)drain(5s);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int saved_;
};

std::string read_some(int fd) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Prints on another thread, so a print that blocks fails the test instead of hanging it.
bool prints_return(int count, const std::string& prefix) {
  auto done = std::async(std::launch::async, [&] {
    for (int i = 0; i < count; ++i) print_failure_line(prefix + std::to_string(i));
  });
  return done.wait_for(30s) == std::future_status::ready;
}

TEST(ConsoleOutput, AnUnreadPipeHoldsNoCallerAndTheDroppedLinesAreCountedUntilItIsReadAgain) {
  notes().take();
  // Closed on every path, so a failed check cannot leave the writer blocked for the next test.
  struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe() {
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
    }
  } pipe;
  ASSERT_EQ(::pipe(pipe.fds), 0);
  const int(&pipe_fds)[2] = pipe.fds;
  ErrorStreamSwap swap(pipe_fds[1]);

  // Far more than the pipe and the queue hold together.
  constexpr int kLines = 20000;
  const std::string prefix = "status line with some width to fill the pipe and the queue quickly, number ";
  const auto dropped_before = dropped_lines(Stream::Error);
  ASSERT_TRUE(prints_return(kLines, prefix)) << "a print waited for the unread pipe";
  const auto dropped = dropped_lines(Stream::Error) - dropped_before;
  EXPECT_GT(dropped, 0U);
  EXPECT_LT(dropped, static_cast<std::uint64_t>(kLines));
  auto began = notes().take();
  ASSERT_EQ(began.size(), 1U);
  EXPECT_EQ(began[0].phase, StallNote::Phase::Began);
  EXPECT_EQ(began[0].stream, Stream::Error);
  EXPECT_EQ(began[0].reason, "it is not taking lines as fast as they come");

  // Reading again lets the writer go on: every line it kept arrives whole and in order.
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (bool written = false; !written && std::chrono::steady_clock::now() < deadline;) {
    const std::string chunk = read_some(pipe_fds[0]);
    received += chunk;
    if (chunk.empty()) written = drain(10ms);
  }
  swap.restore();
  for (std::string chunk; !(chunk = read_some(pipe_fds[0])).empty();) received += chunk;

  std::vector<int> numbers;
  for (std::size_t at = 0; at < received.size();) {
    const auto end = received.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a cut line";
    const std::string line = received.substr(at, end - at);
    ASSERT_EQ(line.rfind(prefix, 0), 0U) << line;
    numbers.push_back(std::stoi(line.substr(prefix.size())));
    at = end + 1;
  }
  ASSERT_FALSE(numbers.empty());
  for (std::size_t i = 1; i < numbers.size(); ++i) ASSERT_LT(numbers[i - 1], numbers[i]);
  EXPECT_EQ(numbers.size() + dropped, static_cast<std::size_t>(kLines));

  auto ended = notes().take();
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.back().phase, StallNote::Phase::Ended);
  EXPECT_EQ(ended.back().dropped, dropped);
}

TEST(ConsoleOutput, AStreamThatRefusesEveryWriteCostsTheLinesNotTheProcess) {
  struct Case {
    const char* what;
    int (*open_stream)();
    const char* reason;
  };
  const Case cases[] = {
      {"a full device", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, "No space left on device"},
      // Without its own handling, the writer would die of SIGPIPE and take the process with it.
      {"a pipe whose reader has gone",
       [] {
         int fds[2];
         if (::pipe(fds) != 0) return -1;
         ::close(fds[0]);
         return fds[1];
       },
       "Broken pipe"},
  };
  for (const auto& c : cases) {
    notes().take();
    const int fd = c.open_stream();
    ASSERT_GE(fd, 0) << c.what;
    const auto dropped_before = dropped_lines(Stream::Error);
    {
      ErrorStreamSwap swap(fd);
      ASSERT_TRUE(prints_return(5, "refused ")) << c.what;
      EXPECT_TRUE(drain(5s)) << c.what;
    }
    ::close(fd);
    EXPECT_EQ(dropped_lines(Stream::Error) - dropped_before, 5U) << c.what;
    // Back on a working stream, the next line ends the stall.
    print_failure_line("the stream works again");
    EXPECT_TRUE(drain(5s));
    const auto seen = notes().take();
    ASSERT_GE(seen.size(), 2U) << c.what;
    EXPECT_EQ(seen.front().phase, StallNote::Phase::Began) << c.what;
    EXPECT_EQ(seen.front().reason, c.reason) << c.what;
    EXPECT_EQ(seen.back().phase, StallNote::Phase::Ended) << c.what;
    EXPECT_EQ(seen.back().dropped, 5U) << c.what;
  }
}

}  // namespace
}  // namespace pelmoran::console
