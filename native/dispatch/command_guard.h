// Runs one command body so that an exception it throws becomes the command's failure answer
// ("{what failed}: {reason}", "out of memory" for exhausted memory) and a log record, never an
// abort of the process. The dispatcher calls these on the thread that runs the body.
#pragma once

#include <string_view>
#include <utility>

#include "platform/core/json.h"
#include "platform/core/result.h"
#include "platform/runtime/runtime.h"

namespace pelmoran::dispatch {

// Only inside a catch handler: the exception being handled, as the command's failure.
Error failure_from_current_exception(std::string_view command, std::string_view what_failed);

template <class Body>
Result<Json> run_guarded(std::string_view command, std::string_view what_failed, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure_from_current_exception(command, what_failed);
  }
}

// The same for an asynchronous body; the exception may come from any of its suspensions.
template <class Body>
runtime::Task<Result<Json>> run_guarded_async(std::string_view command, std::string_view what_failed, Body body) {
  Result<Json> result = Json();
  try {
    result = co_await body();
  } catch (...) {
    result = failure_from_current_exception(command, what_failed);
  }
  co_return result;
}

}  // namespace pelmoran::dispatch
