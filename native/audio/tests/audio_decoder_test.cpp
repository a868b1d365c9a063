/*
 * Checks the decoding path end to end. Fixtures write sound files with libsndfile into a temporary
 * folder. `decode` opens each file with `AudioFile::open`, wraps it with `AudioDecoder::open` and
 * reads every sample as interleaved int16, so each test compares what comes back with what was
 * written. The tests cover float-to-int16 rounding, bit-exact lossless formats, lossy formats
 * within an RMS bound, and the clamping of lossy samples above full scale. They also cover
 * detection by content rather than by file name, and the exact error text `AudioFile::open` gives
 * for missing paths and for anything but a regular file.
 */
#include "audio/audio_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "audio_fixtures.h"

namespace pelmoran::audio {
namespace {

using testing::TempDir;

// Everything `decode` collects; `total_frames` is kept exactly as the decoder reports it, so tests
// can also compare its presence.
struct Decoded {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint64_t> total_frames;
  std::vector<std::int16_t> samples;
};

// Returns the first error of either open step unchanged. It reads in chunks of 1000 frames (1000 ×
// channels samples) until `read` returns 0. Only the first `got` entries are appended, because the
// last chunk is usually only partly filled.
Result<Decoded> decode(const std::string& path) {
  auto file = AudioFile::open(path);
  if (!file.ok()) return std::move(file).take_error();
  auto decoder = AudioDecoder::open(std::move(file).value());
  if (!decoder.ok()) return std::move(decoder).take_error();
  Decoded out{decoder->channels(), decoder->sample_rate(), decoder->total_frames(), {}};
  std::vector<std::int16_t> chunk(1000 * decoder->channels());
  while (const std::size_t got = decoder->read(chunk))
    out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + got);
  return out;
}

// The expected values show the rule: scale by 32768, round half away from zero, then clamp. For
// example, 1.5/32768 gives 1.5, which becomes 2; −1.5 becomes −2; 1.4 becomes 1. 1.0 gives 32768,
// which clamps to 32767, and 0.5 gives 16384. NaN becomes 0, and the infinities clamp to the ends.
TEST(FloatToInt16, ScalesClampsAndRoundsToNearest) {
  struct Case {
    float in;
    std::int16_t out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0f, 0},           {1.0f, 32767},
      {-1.0f, -32768},     {1.5f, 32767},
      {-1.5f, -32768},     {inf, 32767},
      {-inf, -32768},      {0.5f, 16384},
      {1.4f / 32768, 1},   {1.5f / 32768, 2},
      {-1.5f / 32768, -2}, {-1.4f / 32768, -1},
      {std::nanf(""), 0},  {32766.5f / 32768, 32767},
  };
  // Streaming `c.in` names the failing input in the message.
  for (const auto& c : cases) EXPECT_EQ(float_to_int16(c.in), c.out) << c.in;
}

TEST(AudioDecoder, IntegerPcmComesOutExactlyAsStored) {
  // The fixed seed gives the same 20000 random samples on every run; the extremes, 0 and ±1 are
  // added explicitly so they are always covered.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<std::int16_t> samples{-32768, 32767, 0, -1, 1};
  for (int i = 0; i < 20000; ++i) samples.push_back(static_cast<std::int16_t>(any(random)));
  // 8-bit sources come out scaled by 256, as 16-bit values.
  std::vector<std::int16_t> bytes;
  // Clearing the low byte gives what an 8-bit file can hold: 0x1234 becomes 0x1200, and −1 becomes
  // −256.
  for (const auto s : samples) bytes.push_back(static_cast<std::int16_t>(s & ~0xFF));

  struct Case {
    const char* name;
    int format;
    const std::vector<std::int16_t>* expected;
  };
  const Case cases[] = {
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, &samples},
      {"pcm16x.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, &samples},
      {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, &samples},
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, &bytes},
      {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, &samples},
      {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, &samples},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Mono at 44100 Hz. The 24-bit cases expect the very same 16-bit values back, so widening on
    // write and narrowing on read must be exact.
    testing::write_sound(dir.file(c.name), c.format, 1, 44100, std::span<const std::int16_t>(*c.expected));
    auto decoded = decode(dir.file(c.name));
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error();
    EXPECT_EQ(decoded->channels, 1) << c.name;
    EXPECT_EQ(decoded->sample_rate, 44100u) << c.name;
    // Frames equal samples here only because every case is mono.
    EXPECT_EQ(decoded->total_frames, c.expected->size()) << c.name;
    // `EXPECT_TRUE` on `==` reports a mismatch without printing both 20005-element vectors.
    EXPECT_TRUE(decoded->samples == *c.expected) << c.name;
  }
}

TEST(AudioDecoder, LossyFormatsDecodeToTheSignalWithinCodecError) {
  const int rate = 44100;
  // One second of a 440 Hz stereo sine at half scale (88200 samples); the reference goes through
  // the same `float_to_int16`, so only codec error remains.
  const auto signal = testing::sine(rate, 2, rate, 440, 0.5);
  const auto reference = testing::to_int16(signal);
  struct Case {
    const char* name;
    int format;
    double max_rms;
  };
  const Case cases[] = {
      {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.01},
      {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.01},
  };
  TempDir dir;
  for (const auto& c : cases) {
    testing::write_sound(dir.file(c.name), c.format, 2, rate, std::span<const float>(signal));
    auto decoded = decode(dir.file(c.name));
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error();
    EXPECT_EQ(decoded->channels, 2) << c.name;
    EXPECT_EQ(decoded->sample_rate, 44100u) << c.name;
    // Allows the length to differ by 4608 samples: two layer III frames of 1152 samples on each of
    // the two channels, to cover encoder delay and padding.
    EXPECT_NEAR(static_cast<double>(decoded->samples.size()), static_cast<double>(reference.size()), 2 * 1152 * 2)
        << c.name;
    // `max_rms` is on a full-scale-1 range, so 0.01 is about 328 int16 steps.
    EXPECT_LT(testing::rms_difference(decoded->samples, reference), c.max_rms) << c.name;
  }
}

TEST(AudioDecoder, LossySamplesAboveFullScaleKeepTheirSign) {
  // Encoded at 1.5 times full scale: the decoder yields samples beyond ±1, which must clamp.
  const int rate = 44100;
  // Half a second of mono 220 Hz at 1.5 times full scale.
  const auto signal = testing::sine(rate / 2, 1, rate, 220, 1.5);
  for (const int format : {SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}) {
    TempDir dir;
    testing::write_sound(dir.file("loud"), format, 1, rate, std::span<const float>(signal));
    auto decoded = decode(dir.file("loud"));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const auto& samples = decoded->samples;
    // Exact extremes show clamping; a wrapped value would land near the opposite end instead.
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767) << format;
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768) << format;
    // Compare signs where the source is loud, allowing for a codec's delay of a few samples.
    std::size_t flipped = 0;
    // Only samples above 1.2 are counted, far from zero crossings, where a few samples of codec
    // delay could legitimately change the sign.
    for (std::size_t i = 0; i < std::min(samples.size(), signal.size()); ++i)
      if (std::abs(signal[i]) > 1.2f && (signal[i] > 0) != (samples[i] > 0)) ++flipped;
    EXPECT_EQ(flipped, 0u) << format;
  }
}

// Each file's content disagrees with its extension. Only the WAV content (named `.mp3`) decodes,
// and it decodes exactly. AIFF, Opus, AU, CAF, text and empty files all give "Unrecognized
// format", whatever their names.
TEST(AudioDecoder, RecognisesContentNotNames) {
  TempDir dir;
  const std::vector<std::int16_t> samples(4800, 1000);
  testing::write_sound(dir.file("wave.mp3"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000,
                       std::span<const std::int16_t>(samples));
  testing::write_sound(dir.file("aiff.wav"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 48000,
                       std::span<const std::int16_t>(samples));
  testing::write_sound(dir.file("opus.ogg"), SF_FORMAT_OGG | SF_FORMAT_OPUS, 1, 48000,
                       std::span<const std::int16_t>(samples));
  testing::write_sound(dir.file("au.wav"), SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 48000,
                       std::span<const std::int16_t>(samples));
  testing::write_sound(dir.file("caf.flac"), SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, 48000,
                       std::span<const std::int16_t>(samples));
  testing::write_text(dir.file("text.wav"), "This is not a sound file, whatever its name says.\n");
  testing::write_text(dir.file("empty.wav"), "");

  auto wave = decode(dir.file("wave.mp3"));
  ASSERT_TRUE(wave.ok()) << wave.error();
  EXPECT_EQ(wave->samples, samples);
  for (const char* name : {"aiff.wav", "opus.ogg", "au.wav", "caf.flac", "text.wav", "empty.wav"})
    EXPECT_EQ(decode(dir.file(name)).error(), "Unrecognized format") << name;
}

TEST(AudioFile, OpenFailuresGiveTheSystemsText) {
  TempDir dir;
  // Both a missing file and a missing parent folder give the system's text followed by the errno
  // value.
  EXPECT_EQ(AudioFile::open(dir.file("missing.wav")).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(AudioFile::open(dir.file("missing/deeper.wav")).error(), "No such file or directory (os error 2)");
  testing::write_text(dir.file("plain"), "x");
  // Using a regular file as if it were a folder gives ENOTDIR (20).
  EXPECT_EQ(AudioFile::open(dir.file("plain/inner.wav")).error(), "Not a directory (os error 20)");
  auto file = AudioFile::open(dir.file("plain"));
  ASSERT_TRUE(file.ok());
  // `size` is in bytes: the one "x" written above.
  EXPECT_EQ(file->size(), 1u);
}

// Opening a FIFO for reading would wait for a writer that never comes: these answer at once
// (a fault shows as this test hanging).
TEST(AudioFile, AnythingButARegularFileIsRefusedWithoutWaiting) {
  // Builds one of each kind of non-regular entry: a FIFO, a symlink to it (followed and reported
  // as the pipe), a bound UNIX socket and a folder; `/dev/zero` serves as the device.
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.file("socket.wav");
  // `sun_path` has a fixed length. The path must leave room for the terminator, which the
  // zero-initialised `address` already supplies after the copy.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  // `bind` creates the socket entry at `socket_path`, which is what `AudioFile::open` then meets.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink(dir.file("pipe.wav").c_str(), dir.file("link-to-pipe.wav").c_str()), 0);
  std::filesystem::create_directory(dir.file("folder.wav"));
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("pipe.wav"), "Not a regular file: a named pipe"},
      {dir.file("link-to-pipe.wav"), "Not a regular file: a named pipe"},
      {socket_path, "Not a regular file: a socket"},
      {"/dev/zero", "Not a regular file: a device"},
      {dir.file("folder.wav"), "Is a directory (os error 21)"},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(AudioFile::open(path).error(), text) << path;
  // The socket entry on disk goes away with `dir`; only the descriptor needs closing.
  close(sock);
}

}  // namespace
}  // namespace pelmoran::audio
