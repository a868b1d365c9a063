/*
 * Logs the command and the reason of the exception being handled, and returns the error text
 * "{what_failed}: {reason}".
 */
#include "dispatch/command_guard.h"

#include <fmt/format.h>

#include "platform/core/exception_text.h"
#include "platform/logging/log.h"

namespace pelmoran::dispatch {

Error failure_from_current_exception(std::string_view command, std::string_view what_failed) {
  const std::string reason = current_exception_text();
  logging::error("pelmoran::dispatch", "{} failed with an exception: {}", command, reason);
  return make_error(fmt::format("{}: {}", what_failed, reason));
}

}  // namespace pelmoran::dispatch
