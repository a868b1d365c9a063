// The reference serialiser for OSC tests: liblo's bytes for the same message.
#pragma once

#include <lo/lo.h>

#include <cstdlib>
#include <memory>
#include <type_traits>
#include <vector>

#include "osc/osc_encoder.h"

namespace pelmoran::osc {

inline std::vector<std::uint8_t> liblo_bytes(const OscMessage& message) {
  // The message is released by lo_message_free when m leaves scope.
  std::unique_ptr<std::remove_pointer_t<lo_message>, decltype(&lo_message_free)> m(lo_message_new(), lo_message_free);
  // Each OscValue alternative goes to the matching liblo adder; whatever is not an int, float or
  // string is the bool.
  for (const auto& arg : message.args) {
    if (const auto* i = std::get_if<std::int32_t>(&arg))
      lo_message_add_int32(m.get(), *i);
    else if (const auto* f = std::get_if<float>(&arg))
      lo_message_add_float(m.get(), *f);
    else if (const auto* s = std::get_if<std::string>(&arg))
      lo_message_add_string(m.get(), s->c_str());
    else if (std::get<bool>(arg))
      lo_message_add_true(m.get());
    else
      lo_message_add_false(m.get());
  }
  std::size_t size = 0;
  // With a null destination the serialiser allocates the buffer and reports its length in size;
  // the bytes are copied out and the buffer is released with std::free.
  void* raw = lo_message_serialise(m.get(), message.address.c_str(), nullptr, &size);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(raw), static_cast<std::uint8_t*>(raw) + size);
  std::free(raw);
  return bytes;
}

}  // namespace pelmoran::osc
