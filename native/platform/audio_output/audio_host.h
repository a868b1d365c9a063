// The process's audio host: its kept device list (in the numbering of device_list.h) and one
// warm output per device, shared by every player on it. The backend supplies listing and
// stream opening through the `*_impl` members; backend.h chooses it.
//
// Threads: any control thread, never the audio thread. devices() answers from the kept list;
// rescan() and a lookup that misses wait for a listing, at most kListingLimit after it began (one
// listing runs at a time, on a thread of its own, and every caller meanwhile shares its answer);
// an acquire blocks while that device's output is opened, never for another device.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio_output/device_list.h"
#include "platform/audio_output/mixer.h"
#include "platform/audio_output/output_stream.h"
#include "platform/core/result.h"

namespace pelmoran::audio_output {

// One device's running output: its stream and the mixer the stream renders.
class DeviceOutput {
 public:
  DeviceOutput(std::unique_ptr<Mixer> mixer, std::unique_ptr<OutputStream> stream)
      : mixer_(std::move(mixer)), stream_(std::move(stream)) {}
  Mixer& mixer() { return *mixer_; }
  unsigned channels() const { return stream_->channels(); }
  unsigned sample_rate() const { return stream_->sample_rate(); }
  bool failed() const { return stream_->failed(); }
  // Hands the source to the voice (Mixer::start), to be heard the stream's kStartLatency after
  // `asked_at`, and wakes the stream to place it.
  void start(Mixer::Voice voice, std::unique_ptr<SourceAdapter> source, Mixer::Clock::time_point asked_at) {
    mixer_->start(voice, std::move(source), asked_at + OutputStream::kStartLatency);
    stream_->wake();
  }
  // Gives the voice back (Mixer::release), cut kStartLatency from now, and wakes the stream.
  void release(Mixer::Voice voice) {
    mixer_->release(voice, Mixer::Clock::now() + OutputStream::kStartLatency);
    stream_->wake();
  }

 private:
  std::unique_ptr<Mixer> mixer_;  // declared first: outlives the stream that calls it
  std::unique_ptr<OutputStream> stream_;
};

class AudioHost {
 public:
  static constexpr unsigned kFallbackRate = 48000;  // for a device that reports no preferred rate
  // How long after a listing began its callers wait for it (a frozen sound server never answers).
  static constexpr std::chrono::milliseconds kListingLimit{3000};
  static constexpr const char* kListingTimedOut = "the sound server did not list its devices in time";

  virtual ~AudioHost() = default;

  // The kept list; lists the devices on first use, and again once the sound server went away
  // since the kept list was made (the server that is there now may number its devices apart).
  Result<std::vector<AudioDeviceInfo>> devices();
  // Lists the devices again (or joins the listing that runs) and keeps the new list; a failed
  // listing keeps the old one. Each successful listing also opens the output of every listed
  // output device that has none yet, or whose output failed, so that a device's first cue finds
  // it open and settled.
  Result<std::vector<AudioDeviceInfo>> rescan();
  // Starts a listing without waiting for it (at start-up).
  void list_in_background();
  // The named output with this "audio-out-{}" id in the kept list, else in a fresh listing. A
  // device whose name cannot be read is none: it cannot be told from the server's default.
  std::optional<AudioDeviceInfo> find_output(std::string_view id);
  // The device's running output: opened on first use, and again once it failed (its sink went
  // away, or the server did). Fails with the backend's text.
  Result<std::shared_ptr<DeviceOutput>> acquire_output(const AudioDeviceInfo& device);

 protected:
  // May block for as long as the server takes; called on the listing's own thread.
  virtual Result<std::vector<AudioDeviceInfo>> list_devices_impl() = 0;
  // Opens, starts and settles a stream on the device's output (its host_output) that calls
  // `renderer` on its audio thread.
  virtual Result<std::unique_ptr<OutputStream>> open_stream_impl(const AudioDeviceInfo& device, unsigned channels,
                                                                 unsigned sample_rate, StreamRenderer& renderer) = 0;
  // How many times the connection to the sound server was lost so far; any thread, never blocks.
  virtual std::uint64_t connection_losses_impl() const { return 0; }

 private:
  struct Listing;
  struct OutputSlot {
    std::mutex opening;
    std::shared_ptr<DeviceOutput> output;  // under `opening`
  };
  std::shared_ptr<Listing> join_listing();  // the running listing, or a new one
  void run_listing(const std::shared_ptr<Listing>& listing);
  void open_outputs(const std::vector<AudioDeviceInfo>& devices);

  std::mutex list_lock_;  // held only to read or swap what follows, never while listing
  std::optional<std::vector<AudioDeviceInfo>> devices_;
  std::uint64_t devices_losses_ = 0;  // connection_losses_impl() when the listing of devices_ began
  std::shared_ptr<Listing> listing_;
  std::mutex outputs_lock_;                                     // held only to find a device's slot
  std::map<std::string, std::shared_ptr<OutputSlot>> outputs_;  // by host_output
};

}  // namespace pelmoran::audio_output
