// The anchor of the press benchmark (press_spread.bench.js): a client that keeps one context
// connected to the sound server and, for each datagram on its UDP port, opens a new playback
// stream on the sink and writes 0.2 s of a constant level into it, the quickest way a sound can
// start on a connected context. Prints its port, then serves until its standard input closes.
//
// usage: stream_anchor SINK LEVEL
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = kRate / 5;

struct Anchor {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::string sink;
  std::vector<std::int16_t> samples;
};

struct Stream {
  Anchor* anchor;
  std::size_t written = 0;
};

void on_write(pa_stream* stream, std::size_t bytes, void* data) {
  auto* me = static_cast<Stream*>(data);
  const std::size_t left = (me->anchor->samples.size() - me->written) * sizeof(std::int16_t);
  const std::size_t n = std::min(bytes, left);
  if (n == 0) {
    // All written: the stream goes once the server has played it.
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_operation_unref(pa_stream_drain(
        stream,
        [](pa_stream* s, int, void* done) {
          pa_stream_disconnect(s);
          pa_stream_unref(s);
          delete static_cast<Stream*>(done);
        },
        me));
    return;
  }
  pa_stream_write(stream, me->anchor->samples.data() + me->written, n, nullptr, 0, PA_SEEK_RELATIVE);
  me->written += n / sizeof(std::int16_t);
}

void start_sound(Anchor& anchor) {
  pa_threaded_mainloop_lock(anchor.loop);
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 2};
  pa_stream* stream = pa_stream_new(anchor.context, "press anchor", &spec, nullptr);
  pa_stream_set_write_callback(stream, on_write, new Stream{&anchor});
  // A queue of 4096 frames, as the program's outputs keep: playing starts once it is full, which
  // the first write does.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = 4096 * 4;
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  pa_stream_connect_playback(stream, anchor.sink.c_str(), &attr, PA_STREAM_NOFLAGS, nullptr, nullptr);
  pa_threaded_mainloop_unlock(anchor.loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stream_anchor SINK LEVEL\n");
    return 2;
  }
  Anchor anchor;
  anchor.sink = argv[1];
  anchor.samples.assign(kFrames * 2, static_cast<std::int16_t>(std::atoi(argv[2])));
  anchor.loop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_start(anchor.loop);
  pa_threaded_mainloop_lock(anchor.loop);
  anchor.context = pa_context_new(pa_threaded_mainloop_get_api(anchor.loop), "press anchor");
  pa_context_set_state_callback(
      anchor.context,
      [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      anchor.loop);
  pa_context_connect(anchor.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  while (pa_context_get_state(anchor.context) != PA_CONTEXT_READY &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(anchor.context)))
    pa_threaded_mainloop_wait(anchor.loop);
  const bool ready = pa_context_get_state(anchor.context) == PA_CONTEXT_READY;
  pa_threaded_mainloop_unlock(anchor.loop);
  if (!ready) {
    std::fprintf(stderr, "stream_anchor: no sound server\n");
    return 1;
  }

  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("stream_anchor: socket");
    return 1;
  }
  std::printf("%u\n", ntohs(address.sin_port));
  std::fflush(stdout);

  pollfd fds[2] = {{sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    char datagram[512];
    if (::recv(sock, datagram, sizeof datagram, 0) >= 0) start_sound(anchor);
  }
  ::close(sock);
  pa_threaded_mainloop_lock(anchor.loop);
  pa_context_disconnect(anchor.context);
  pa_context_unref(anchor.context);
  pa_threaded_mainloop_unlock(anchor.loop);
  pa_threaded_mainloop_stop(anchor.loop);
  pa_threaded_mainloop_free(anchor.loop);
  return 0;
}
