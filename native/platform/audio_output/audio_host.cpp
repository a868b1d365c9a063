/*
 * Keeps the host's device list and one warm output per device. A listing runs on a detached thread
 * and is shared through a Listing record that callers wait on until a deadline fixed when it
 * began. A successful listing replaces the kept list, stamped with the connection-loss count read
 * before it, and then opens the listed outputs. devices() reuses the kept list while that count is
 * unchanged. Each device's output lives in a slot found by host_output under a short lock and is
 * opened under that slot's own mutex.
 */
#include "platform/audio_output/audio_host.h"

#include <condition_variable>
#include <exception>
#include <thread>

#include "platform/logging/log.h"

namespace pelmoran::audio_output {
namespace {
// Silence ahead of the first voice of a new stream: the server drops its first few hundred frames.
constexpr unsigned kLeadInFrames = 480;
constexpr std::string_view kLogTarget = "pelmoran::audio_output";
using Clock = std::chrono::steady_clock;
}  // namespace

struct AudioHost::Listing {
  // Fixed at creation, so a caller that joins late waits only for what is left of kListingLimit.
  const Clock::time_point deadline = Clock::now() + kListingLimit;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;                                                           // under mutex
  // Starts as the timeout error, which is what a waiter gets if the deadline passes before done is
  // set.
  Result<std::vector<AudioDeviceInfo>> result = make_error(kListingTimedOut);  // under mutex
};

Result<std::vector<AudioDeviceInfo>> AudioHost::devices() {
  {
    std::lock_guard lock(list_lock_);
    if (devices_ && devices_losses_ == connection_losses_impl()) return *devices_;
  }
  return rescan();
}

Result<std::vector<AudioDeviceInfo>> AudioHost::rescan() {
  const auto listing = join_listing();
  // Null only when the listing thread could not be created.
  if (!listing) return make_error("the device listing could not be started");
  std::unique_lock lock(listing->mutex);
  listing->finished.wait_until(lock, listing->deadline, [&] { return listing->done; });
  return listing->result;
}

void AudioHost::list_in_background() { (void)join_listing(); }

std::shared_ptr<AudioHost::Listing> AudioHost::join_listing() {
  std::lock_guard lock(list_lock_);
  if (listing_) return listing_;
  auto listing = std::make_shared<Listing>();
  try {
    // The thread holds its own shared_ptr, so the Listing outlives callers that gave up at the
    // deadline.
    std::thread([this, listing] { run_listing(listing); }).detach();
  } catch (const std::exception& e) {
    logging::error(kLogTarget, "the device listing could not be started: {}", e.what());
    return nullptr;
  }
  // Set while list_lock_ is still held; run_listing takes the same lock before it clears listing_,
  // so that reset can never come first.
  listing_ = listing;
  return listing;
}

void AudioHost::run_listing(const std::shared_ptr<Listing>& listing) {
  try {
    // Read before listing: a loss during the listing leaves the stamp behind, so the next
    // devices() lists again.
    const std::uint64_t losses = connection_losses_impl();
    auto listed = list_devices_impl();
    {
      std::lock_guard lock(list_lock_);
      if (listed) {
        devices_ = *listed;
        devices_losses_ = losses;
      }
      // Cleared so the next rescan starts a new listing instead of joining a finished one.
      listing_.reset();
    }
    {
      std::lock_guard lock(listing->mutex);
      listing->result = listed;
      listing->done = true;
    }
    listing->finished.notify_all();
    // Outputs open only after the waiters are released, so no caller waits on stream opening.
    if (listed) open_outputs(*listed);
  } catch (const std::exception& e) {
    logging::error(kLogTarget, "the device listing failed: {}", e.what());
    // Clears listing_ only if it is still this listing; this listing's waiters get the timeout
    // error at the deadline.
    std::lock_guard lock(list_lock_);
    if (listing_ == listing) listing_.reset();
  }
}

void AudioHost::open_outputs(const std::vector<AudioDeviceInfo>& devices) {
  for (const auto& numbered : numbered_outputs(devices)) {
    if (!numbered.device.name) continue;
    // acquire_output returns an open, unfailed output as it is, so only missing or failed outputs
    // are opened here; a failure is only logged.
    if (auto output = acquire_output(numbered.device); !output)
      logging::warn(kLogTarget, "the output of \"{}\" could not be opened: {}", *numbered.device.name, output.error());
  }
}

std::optional<AudioDeviceInfo> AudioHost::find_output(std::string_view id) {
  const auto named_output = [id](const Result<std::vector<AudioDeviceInfo>>& listed) -> std::optional<AudioDeviceInfo> {
    if (!listed) return std::nullopt;
    auto device = find_output_device(*listed, id);
    if (!device || !device->name) return std::nullopt;
    return device;
  };
  if (auto device = named_output(devices())) return device;
  // A miss in the kept list may be a device added since then, so one fresh listing is tried.
  return named_output(rescan());
}

Result<std::shared_ptr<DeviceOutput>> AudioHost::acquire_output(const AudioDeviceInfo& device) {
  if (!device.name) return make_error("the output device has no name");
  std::shared_ptr<OutputSlot> slot;
  {
    std::lock_guard lock(outputs_lock_);
    auto& kept = outputs_[device.host_output];
    if (!kept) kept = std::make_shared<OutputSlot>();
    slot = kept;
  }
  std::lock_guard opening(slot->opening);
  if (slot->output && !slot->output->failed()) return slot->output;
  slot->output.reset();  // players still on a failed output keep it until they are released
  const unsigned channels = device.output_channels;
  const unsigned rate = device.preferred_sample_rate != 0 ? device.preferred_sample_rate : kFallbackRate;
  // The mixer is made first and passed to the stream as its renderer. If the open fails, the mixer
  // is destroyed and the slot stays empty, so the next acquire tries again.
  auto mixer = std::make_unique<Mixer>(channels, OutputStream::kQueuedFrames, kLeadInFrames);
  auto stream = open_stream_impl(device, channels, rate, *mixer);
  if (!stream) return std::move(stream).take_error();
  slot->output = std::make_shared<DeviceOutput>(std::move(mixer), std::move(*stream));
  return slot->output;
}

}  // namespace pelmoran::audio_output
