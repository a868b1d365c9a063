// Sound-file decoding for analysis, on libsndfile. A file is opened through an 8192-byte buffered
// reader and recognised by its content only (never by its name); exactly WAV, FLAC, Ogg Vorbis and
// MP3 are accepted. Samples come out interleaved as signed 16-bit integers. Any thread (one
// decoder per thread); every call may block on file reads, each marked as an outside wait.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace pelmoran::audio {

inline constexpr const char* kUnrecognizedFormat = "Unrecognized format";
inline constexpr const char* kNotARegularFile = "Not a regular file";

// An open file read through a stdio buffer of 8192 bytes.
class AudioFile {
 public:
  // Fails with the system's text: "No such file or directory (os error 2)", "Is a directory
  // (os error 21)"; at once, without waiting on it, with "Not a regular file: a named pipe" (or
  // ": a socket", ": a device").
  static Result<AudioFile> open(const std::string& path);

  // The size in bytes, or nullopt when it cannot be read.
  std::optional<std::uint64_t> size() const;

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  friend class AudioDecoder;
  explicit AudioFile(std::FILE* file) : file_(file) {}
  std::unique_ptr<std::FILE, Close> file_;
};

class AudioDecoder {
 public:
  // Fails with "Unrecognized format" for data of any other kind, or with libsndfile's text when
  // an accepted container is damaged.
  static Result<AudioDecoder> open(AudioFile file);

  AudioDecoder(AudioDecoder&&) noexcept;
  AudioDecoder& operator=(AudioDecoder&&) noexcept;
  ~AudioDecoder();

  std::uint16_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  // The frame count that the container states (for MP3 without a length header, an estimate).
  std::optional<std::uint64_t> total_frames() const { return total_frames_; }

  // Decodes up to out.size() samples (whole frames; out must hold at least one frame) and gives
  // how many it wrote; 0 once the file is decoded. Values above full scale are clamped, not
  // wrapped; integer PCM comes out exactly as stored.
  std::size_t read(std::span<std::int16_t> out);

 private:
  struct State;
  explicit AudioDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  std::uint16_t channels_ = 0;
  std::uint32_t sample_rate_ = 0;
  std::optional<std::uint64_t> total_frames_;
};

// A float sample (full scale ±1) as a 16-bit integer: scaled by 32768, clamped to
// [-32768, 32767], rounded to nearest (halves away from zero); NaN gives 0.
inline std::int16_t float_to_int16(float value) {
  // Selects rather than branches, so that loops over whole buffers vectorise.
  float scaled = value == value ? value * 32768.0f : 0.0f;
  scaled = std::min(std::max(scaled, -32768.0f), 32767.0f);
  scaled += scaled < 0.0f ? -0.5f : 0.5f;
  return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

}  // namespace pelmoran::audio
