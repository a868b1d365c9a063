/*
 * Simulates a DMX interface on a pseudo-terminal. A symlink in a temporary directory is the port
 * name the code under test opens. A reader thread cuts what that code writes into messages, while
 * `send` writes bytes for it to read. `unplug` and `plug_in` close the pty and recreate it behind
 * the same link. `lock_` guards `stop_`, `held_`, `pending_` and `messages_`.
 */
#include "enttec/testing/simulated_interface.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pelmoran::enttec::testing {
namespace {

constexpr std::uint8_t kStart = 0x7E;

}  // namespace

SimulatedInterface::SimulatedInterface() {
  // `mkdtemp` fills in the XXXXXX in place and creates the directory.
  char templ[] = "/tmp/simulated-dmx-XXXXXX";
  if (::mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  link_ = dir_ + "/ttyUSB0";
  // A new interface starts plugged in.
  plug_in();
}

SimulatedInterface::~SimulatedInterface() {
  // Unplugging first joins the reader thread and closes both ends before the link's directory is
  // removed.
  unplug();
  std::filesystem::remove_all(dir_);
}

void SimulatedInterface::plug_in() {
  // Plugging in while already plugged in does nothing.
  if (master_ >= 0) return;
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
  // The link is made under a temporary name and renamed over the old one, so `link_` is swapped in
  // one step and keeps the same name across plugs.
  const std::string temp = link_ + ".new";
  std::filesystem::remove(temp);
  std::filesystem::create_symlink(::ttyname(slave_), temp);
  std::filesystem::rename(temp, link_);
  {
    std::lock_guard guard(lock_);
    stop_ = false;
    // Partial bytes from the previous pty are dropped; `messages_` is kept.
    pending_.clear();
  }
  // Starts only after `stop_` is cleared, so the new thread does not exit at once.
  reader_ = std::thread([this] { read_output(); });
}

void SimulatedInterface::unplug() {
  if (master_ < 0) return;
  {
    std::lock_guard guard(lock_);
    // The reader checks `stop_` between polls of at most 5 ms, so the join below waits about that
    // long.
    stop_ = true;
  }
  reader_.join();
  ::close(master_);
  ::close(slave_);
  master_ = slave_ = -1;
}

// The length counts the status and start-code bytes, both sent as zero: channels {1, 2} give 7E 05
// 04 00 00 00 01 02 E7.
std::vector<std::uint8_t> SimulatedInterface::received_dmx(std::span<const std::uint8_t> channels) {
  const std::size_t length = channels.size() + 2;
  std::vector<std::uint8_t> message;
  message.reserve(length + 5);
  for (std::size_t header :
       {std::size_t{kStart}, std::size_t{0x05}, length & 0xFF, length >> 8, std::size_t{0}, std::size_t{0}})
    message.push_back(static_cast<std::uint8_t>(header));
  for (auto channel : channels) message.push_back(channel);
  message.push_back(0xE7);
  return message;
}

// Resumes after partial writes until every byte is written, and throws if a write fails.
void SimulatedInterface::send(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to the simulated line failed");
    done += static_cast<std::size_t>(n);
  }
}

// FIONREAD on the slave end counts the bytes waiting for the port side to read.
std::size_t SimulatedInterface::queued() const {
  int count = 0;
  ::ioctl(slave_, FIONREAD, &count);
  return static_cast<std::size_t>(count);
}

// Returns once the written bytes show as queued on the port side, or after 5 s.
void SimulatedInterface::send_queued(std::span<const std::uint8_t> bytes) {
  const std::size_t before = queued();
  send(bytes);
  // The pty hands bytes to the other side from a kernel work queue, a moment after the write.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (queued() < before + bytes.size() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// While held, the reader stops draining, so the port side's writes back up and eventually time
// out.
void SimulatedInterface::hold_output(bool held) {
  std::lock_guard guard(lock_);
  held_ = held;
}

std::vector<OutputMessage> SimulatedInterface::messages() const {
  std::lock_guard guard(lock_);
  return messages_;
}

bool SimulatedInterface::wait_for_messages(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  return arrived_.wait_for(guard, timeout, [&] { return messages_.size() >= count; });
}

// Each pass reads `stop_` and `held_` under the lock, then polls without it. It then appends what
// it read and, under the lock, cuts every complete message off the front.
void SimulatedInterface::read_output() {
  std::uint8_t chunk[4096];
  for (;;) {
    bool held = false;
    {
      std::lock_guard guard(lock_);
      if (stop_) return;
      held = held_;
    }
    if (held) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    pollfd p{master_, POLLIN, 0};
    // The 5 ms poll bounds how long a stop request waits to be seen.
    if (::poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) continue;
    const auto n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) continue;
    std::lock_guard guard(lock_);
    pending_.insert(pending_.end(), chunk, chunk + n);
    // Cut whole messages off the front; bytes before a start byte are noise.
    for (;;) {
      auto start = std::find(pending_.begin(), pending_.end(), kStart);
      pending_.erase(pending_.begin(), start);
      if (pending_.size() < 4) break;
      // Little-endian length of the data after the 4-byte header; a whole message is length + 5
      // bytes, 518 for an output frame of length 513.
      const std::size_t length = pending_[2] | (std::size_t{pending_[3]} << 8);
      if (pending_.size() < length + 5) break;
      OutputMessage message;
      message.label = pending_[1];
      // `data` starts at the start code for output frames, which is why `channels_of` drops byte
      // 0.
      message.data.assign(pending_.begin() + 4, pending_.begin() + 4 + static_cast<std::ptrdiff_t>(length));
      message.raw.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length + 5));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length + 5));
      messages_.push_back(std::move(message));
      // Wakes `wait_for_messages` once for each message cut off.
      arrived_.notify_all();
    }
  }
}

}  // namespace pelmoran::enttec::testing
