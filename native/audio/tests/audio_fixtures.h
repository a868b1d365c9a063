// Test fixtures for the analysis tests: sound files written with libsndfile into a temporary
// folder, synthetic signals, and a window that records the events it is given.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/app_handle.h"
#include "platform/core/json.h"

namespace pelmoran::audio::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes interleaved samples in a libsndfile format (major | subtype); fails the test on error.
void write_sound(const std::string& path, int format, int channels, int rate, std::span<const std::int16_t> samples);
void write_sound(const std::string& path, int format, int channels, int rate, std::span<const float> samples);
void write_text(const std::string& path, const std::string& text);

// A sine of `frequency` Hz at `amplitude` (full scale 1) on every channel, interleaved.
std::vector<float> sine(std::size_t frames, int channels, int rate, double frequency, double amplitude);
std::vector<std::int16_t> to_int16(std::span<const float> samples);

// Root-mean-square difference of a and b over their common length, full scale 1.
double rms_difference(std::span<const std::int16_t> a, std::span<const std::int16_t> b);

class RecordingWindow : public AppHandle {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  std::vector<Event> events() const;
  // The "progress" values of the "audio-progress" events for `id`, in order.
  std::vector<double> progress(const std::string& id) const;
  // Called (outside the recorder's lock) with every payload, on the emitting thread.
  void on_emit(std::function<void(const Json&)> hook) { hook_ = std::move(hook); }

 protected:
  void emit_impl(std::string_view name, const Json& payload) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::function<void(const Json&)> hook_;
};

}  // namespace pelmoran::audio::testing
