#include "audio/audio_decoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/core/os_error.h"
#include "platform/runtime/blocking_pool.h"

namespace pelmoran::audio {
namespace {

constexpr std::size_t kReadBufferBytes = 8192;

std::string not_a_regular_file(mode_t mode) {
  const char* kind = S_ISFIFO(mode) ? "a named pipe" : S_ISSOCK(mode) ? "a socket" : "a device";
  return std::string(kNotARegularFile) + ": " + kind;
}

// libsndfile reads through these, so it sees only the bytes, never the file's name.
// Every file access may wait on a slow or hung file system: marked, so a stalled read frees its
// place in the analysis pool.
sf_count_t vio_length(void* user) {
  const runtime::OutsideWait waiting;
  struct stat info {};
  if (fstat(fileno(static_cast<std::FILE*>(user)), &info) != 0) return -1;
  return info.st_size;
}
sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  const runtime::OutsideWait waiting;
  auto* file = static_cast<std::FILE*>(user);
  if (fseeko(file, offset, whence) != 0) return -1;
  return ftello(file);
}
sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
  const runtime::OutsideWait waiting;
  return static_cast<sf_count_t>(std::fread(ptr, 1, static_cast<std::size_t>(count), static_cast<std::FILE*>(user)));
}
sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return ftello(static_cast<std::FILE*>(user)); }

SF_VIRTUAL_IO kVirtualIo{vio_length, vio_seek, vio_read, vio_write, vio_tell};

// libsndfile reads many more kinds; the program plays only these four.
bool accepted_format(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  const int sub = format & SF_FORMAT_SUBMASK;
  switch (major) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_MPEG:
      return true;
    case SF_FORMAT_OGG:
      return sub == SF_FORMAT_VORBIS;
    default:
      return false;
  }
}

}  // namespace

Result<AudioFile> AudioFile::open(const std::string& path) {
  const runtime::OutsideWait waiting;
  // Opening a FIFO for reading waits for a writer, and a device or socket never ends: anything
  // but a regular file is refused before it is opened, and again on what was opened (O_NONBLOCK
  // keeps that open from waiting), in case the path was swapped in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return make_error(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return make_error(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_error(not_a_regular_file(info.st_mode));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // A regular file that another holds a lease on (a file server breaking an oplock) refuses a
  // non-blocking open; it is worth waiting for, as for any slow read.
  if (fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return make_error(os_error_text(errno));
  if (::fstat(fd, &info) != 0) {
    const int code = errno;
    ::close(fd);
    return make_error(os_error_text(code));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return make_error(not_a_regular_file(info.st_mode));
  }
  // Blocking again: reads of a regular file wait for their data rather than fail.
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int code = errno;
    ::close(fd);
    return make_error(os_error_text(code));
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int code = errno;
    ::close(fd);
    return make_error(os_error_text(code));
  }
  AudioFile opened(file);
  std::setvbuf(file, nullptr, _IOFBF, kReadBufferBytes);
  return opened;
}

std::optional<std::uint64_t> AudioFile::size() const {
  const sf_count_t length = vio_length(file_.get());
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

struct AudioDecoder::State {
  explicit State(AudioFile opened) : file(std::move(opened)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (sndfile != nullptr) sf_close(sndfile);
  }
  AudioFile file;
  SNDFILE* sndfile = nullptr;
  std::vector<float> buffer;
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioDecoder::AudioDecoder(AudioDecoder&&) noexcept = default;
AudioDecoder& AudioDecoder::operator=(AudioDecoder&&) noexcept = default;
AudioDecoder::~AudioDecoder() = default;

Result<AudioDecoder> AudioDecoder::open(AudioFile file) {
  auto state = std::make_unique<State>(std::move(file));
  SF_INFO info{};
  state->sndfile = sf_open_virtual(&kVirtualIo, SFM_READ, &info, state->file.file_.get());
  if (state->sndfile == nullptr) {
    // Error state of a failed open is process-wide in libsndfile; read it before anything else.
    const int code = sf_error(nullptr);
    if (code == SF_ERR_UNRECOGNISED_FORMAT) return make_error(kUnrecognizedFormat);
    return make_error(sf_error_number(code));
  }
  if (!accepted_format(info.format) || info.channels < 1 || info.channels > UINT16_MAX || info.samplerate < 1)
    return make_error(kUnrecognizedFormat);

  AudioDecoder decoder(std::move(state));
  decoder.channels_ = static_cast<std::uint16_t>(info.channels);
  decoder.sample_rate_ = static_cast<std::uint32_t>(info.samplerate);
  if (info.frames >= 0 && info.frames != SF_COUNT_MAX) decoder.total_frames_ = static_cast<std::uint64_t>(info.frames);
  return decoder;
}

std::size_t AudioDecoder::read(std::span<std::int16_t> out) {
  const std::size_t frames = out.size() / channels_;
  std::vector<float>& buffer = state_->buffer;
  if (buffer.size() < frames * channels_) buffer.resize(frames * channels_);
  // Floats, not libsndfile's 16-bit read: that one wraps lossy samples above full scale into
  // the opposite sign.
  const sf_count_t got = sf_readf_float(state_->sndfile, buffer.data(), static_cast<sf_count_t>(frames));
  const std::size_t samples = got > 0 ? static_cast<std::size_t>(got) * channels_ : 0;
  for (std::size_t i = 0; i < samples; ++i) out[i] = float_to_int16(buffer[i]);
  return samples;
}

}  // namespace pelmoran::audio
