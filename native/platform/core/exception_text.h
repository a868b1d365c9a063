// The text of the exception being handled, for turning it into an error answer. Call only inside
// a catch handler; any thread.
#pragma once

#include <exception>
#include <new>
#include <string>

namespace pelmoran {

inline std::string current_exception_text() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace pelmoran
