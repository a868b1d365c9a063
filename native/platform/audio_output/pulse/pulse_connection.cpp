/*
 * Keeps one lazily made PulseAudio context on a threaded main loop and answers requests on it
 * synchronously. connect starts the loop once, reuses a ready context, replaces a dropped one and
 * waits under the loop lock until the new one settles. The state callback counts losses and wakes
 * that wait. await_answer and find_sink wait the same way, for an operation's callback to set a
 * flag and signal.
 */
#include "platform/audio_output/pulse/pulse_connection.h"

#include <mutex>

namespace pelmoran::audio_output {
namespace {

constexpr const char* kClientName = "Pelmoran Play";

// Ends connect's wait on ready or on any failed or terminated state, which PA_CONTEXT_IS_GOOD
// rejects.
bool settled(pa_context_state_t state) { return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state); }

}  // namespace

std::string pulse_error_text(pa_context* context) {
  return context != nullptr ? pa_strerror(pa_context_errno(context)) : "no connection to the sound server";
}

void PulseConnection::on_context_state(pa_context* context, void* self) {
  auto* me = static_cast<PulseConnection*>(self);
  // A context still connecting is not yet context_, so a failed attempt adds no loss. The signal
  // goes out on every change, so connect's loop rechecks the state.
  if (context == me->context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) ++me->losses_;
  me->signal();
}

PulseConnection& PulseConnection::instance() {
  static auto* connection = new PulseConnection();  // NOLINT: never destroyed, see the header
  return *connection;
}

Result<void> PulseConnection::start_loop() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return make_error("the sound server's event loop could not be made");
  pa_threaded_mainloop_set_name(loop_, "pelmoran-audio");
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return make_error("the sound server's event loop could not be started");
  }
  return {};
}

Result<pa_context*> PulseConnection::connect() {
  // Shared by all callers, so concurrent first uses start the loop only once and never make two
  // contexts.
  static std::mutex connecting;  // one connection attempt at a time
  std::lock_guard once(connecting);
  if (loop_ == nullptr)
    if (auto started = start_loop(); !started) return std::move(started).take_error();
  MainLoopLock lock(loop_);
  if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
  if (context_ != nullptr) {  // dropped by the server: streams on it have failed already
    // The callback is unhooked first: while this context is still context_, disconnecting it would
    // otherwise count as one more loss.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
  if (context == nullptr) return make_error("the sound server connection could not be made");
  pa_context_set_state_callback(context, &on_context_state, this);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::string text = pulse_error_text(context);
    pa_context_unref(context);
    return make_error(text);
  }
  while (!settled(pa_context_get_state(context))) wait();
  if (pa_context_get_state(context) != PA_CONTEXT_READY) {
    std::string text = pulse_error_text(context);
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    return make_error(text);
  }
  context_ = context;
  return context_;
}

Result<void> PulseConnection::await_answer(pa_operation* operation, const bool& answered) {
  if (operation == nullptr) return make_error(pulse_error_text(context_));
  while (!answered && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) wait();
  pa_operation_unref(operation);
  if (!answered) return make_error(pulse_error_text(context_));
  return {};
}

Result<std::optional<PulseSink>> PulseConnection::find_sink(const std::string& name) {
  auto context = connect();
  if (!context) return std::move(context).take_error();
  struct Lookup {
    PulseConnection* connection;
    std::optional<PulseSink> sink;
    bool answered = false;
  } lookup{this, std::nullopt, false};
  MainLoopLock lock(loop_);
  pa_operation* operation = pa_context_get_sink_info_by_name(
      *context, name.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* into = static_cast<Lookup*>(data);
        // Called once per matching sink, then once more with eol set; only that last call marks
        // the answer and wakes the waiter.
        if (eol == 0 && info != nullptr) {
          into->sink = PulseSink{info->name, info->channel_map};
          return;
        }
        into->answered = true;  // also when the server has no such sink (eol < 0)
        into->connection->signal();
      },
      &lookup);
  if (auto answered = await_answer(operation, lookup.answered); !answered) return std::move(answered).take_error();
  return std::move(lookup.sink);
}

}  // namespace pelmoran::audio_output
