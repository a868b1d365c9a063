/*
 * Implements the fixtures the audio tests share. `TempDir` makes a unique folder and deletes it
 * with its contents. `write_sound` sends interleaved int16 or float samples through one libsndfile
 * writer. `sine`, `to_int16` and `rms_difference` build and compare signals. `RecordingWindow`
 * stores each emitted event under a mutex and then calls an optional hook, so tests can read
 * events and progress values after, or during, the code under test.
 */
#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "audio/audio_analysis.h"
#include "audio/audio_decoder.h"

namespace pelmoran::audio::testing {
namespace {

// The writer is picked at compile time by sample type. `frames` is samples / channels, so any
// trailing partial frame is dropped. `ASSERT_NE` returns from this void function on failure, so
// nothing is written to a null handle.
template <class Sample>
void write_frames(const std::string& path, int format, int channels, int rate, std::span<const Sample> samples) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
  sf_count_t written = 0;
  if constexpr (std::is_same_v<Sample, float>)
    written = sf_writef_float(file, samples.data(), frames);
  else
    written = sf_writef_short(file, samples.data(), frames);
  EXPECT_EQ(written, frames) << sf_strerror(file);
  // Expects `sf_close` to return 0, so a failure while finishing the file also fails the test.
  EXPECT_EQ(sf_close(file), 0);
}

}  // namespace

TempDir::TempDir() {
  // `mkdtemp` overwrites the XXXXXX in place, so `pattern` must be a writable buffer; on success
  // it holds the created folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-audio-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The `error_code` overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ignored);
}

void write_sound(const std::string& path, int format, int channels, int rate, std::span<const std::int16_t> samples) {
  write_frames(path, format, channels, rate, samples);
}

void write_sound(const std::string& path, int format, int channels, int rate, std::span<const float> samples) {
  write_frames(path, format, channels, rate, samples);
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<float> sine(std::size_t frames, int channels, int rate, double frequency, double amplitude) {
  std::vector<float> samples;
  samples.reserve(frames * static_cast<std::size_t>(channels));
  for (std::size_t f = 0; f < frames; ++f) {
    // One value per frame, copied to every channel, so each frame is identical across channels (2
    // channels: L and R equal).
    const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(f) / rate);
    for (int c = 0; c < channels; ++c) samples.push_back(static_cast<float>(value));
  }
  return samples;
}

std::vector<std::int16_t> to_int16(std::span<const float> samples) {
  std::vector<std::int16_t> out;
  out.reserve(samples.size());
  for (const float s : samples) out.push_back(float_to_int16(s));
  return out;
}

double rms_difference(std::span<const std::int16_t> a, std::span<const std::int16_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  // An empty input on either side gives 0 instead of dividing by zero.
  if (n == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Dividing by 32768 puts the result on a full-scale-1 range; a constant difference of 328
    // gives about 0.01.
    const double d = (a[i] - b[i]) / 32768.0;
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

std::vector<RecordingWindow::Event> RecordingWindow::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<double> RecordingWindow::progress(const std::string& id) const {
  std::vector<double> values;
  // `events()` returns a copy taken under the lock, so this loop runs without holding it.
  for (const auto& event : events())
    if (event.name == kAudioProgressEvent && event.payload.at("id") == id)
      values.push_back(event.payload.at("progress").get<double>());
  return values;
}

void RecordingWindow::emit_impl(std::string_view name, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  if (hook_) hook_(payload);
}

}  // namespace pelmoran::audio::testing
