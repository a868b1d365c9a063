// The audio host's device list over a backend that answers when the test lets it: a frozen
// sound server must hold no cue of a listed device, and its listings must not pile up.
#include "platform/audio_output/audio_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace pelmoran::audio_output {
namespace {

using namespace std::chrono_literals;

AudioDeviceInfo output(unsigned index, std::optional<std::string> name) {
  AudioDeviceInfo device;
  device.host_output = "sink-" + std::to_string(index);
  device.name = std::move(name);
  device.output_channels = 2;
  return device;
}

// Lists `devices`; once held, a listing waits until it is released, as with a frozen server.
class HeldBackHost final : public AudioHost {
 public:
  explicit HeldBackHost(std::vector<AudioDeviceInfo> devices) : devices_(std::move(devices)) {}
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  int listings() const { return listings_.load(); }

 protected:
  Result<std::vector<AudioDeviceInfo>> list_devices_impl() override {
    ++listings_;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !held_; });
    return devices_;
  }
  Result<std::unique_ptr<OutputStream>> open_stream_impl(const AudioDeviceInfo&, unsigned, unsigned,
                                                         StreamRenderer&) override {
    return make_error("no streams here");
  }

 private:
  std::vector<AudioDeviceInfo> devices_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  std::atomic<int> listings_{0};
};

// A host lives as long as the process, like the program's: its listing threads may outlast a test.
HeldBackHost& make_host(std::vector<AudioDeviceInfo> devices) {
  static auto* hosts = new std::vector<std::unique_ptr<HeldBackHost>>();
  return *hosts->emplace_back(std::make_unique<HeldBackHost>(std::move(devices)));
}

TEST(AudioHost, ANamelessOutputIsNotFoundLikeAMissingOne) {
  auto& host = make_host({output(0, std::nullopt), output(1, "Speakers")});
  EXPECT_FALSE(host.find_output("audio-out-0").has_value()) << "it would play on the server's default sink";
  ASSERT_TRUE(host.find_output("audio-out-1").has_value());
  EXPECT_EQ(host.find_output("audio-out-1")->name, "Speakers");
  EXPECT_FALSE(host.find_output("audio-out-2").has_value());
  EXPECT_FALSE(host.acquire_output(output(0, std::nullopt)).ok());
}

TEST(AudioHost, AFrozenListingHoldsNoCueOfAListedDeviceAndScansShareIt) {
  using Clock = std::chrono::steady_clock;
  auto& host = make_host({output(0, "Speakers")});
  ASSERT_TRUE(host.devices().ok());  // the kept list
  host.hold();
  const auto began = Clock::now();
  auto unknown = std::async(std::launch::async, [&] { return host.find_output("audio-out-7").has_value(); });
  while (host.listings() < 2) std::this_thread::sleep_for(1ms);  // the lookup's listing hangs

  // A cue of a listed device answers from the kept list, while the listing hangs.
  ASSERT_TRUE(host.find_output("audio-out-0").has_value());
  EXPECT_LT(Clock::now() - began, AudioHost::kListingLimit / 2);
  // Scans pressed again and again: they join the hanging listing and fail at its limit.
  std::vector<std::future<bool>> scans;
  for (int i = 0; i < 8; ++i) scans.push_back(std::async(std::launch::async, [&] { return host.rescan().ok(); }));
  for (auto& scan : scans) EXPECT_FALSE(scan.get());
  EXPECT_FALSE(unknown.get());
  EXPECT_LT(Clock::now() - began, 2 * AudioHost::kListingLimit) << "the scans waited one after another";
  EXPECT_EQ(host.listings(), 2) << "listings piled up behind the hanging one";

  // Once the server answers, a scan answers again (from the listing that hung, or a new one).
  host.release();
  bool listed = false;
  for (int i = 0; i < 200 && !listed; ++i) {
    listed = host.rescan().ok();
    if (!listed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace pelmoran::audio_output
