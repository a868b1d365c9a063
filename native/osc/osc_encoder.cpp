/*
 * Writes an OSC packet in three parts: the address string, then a type-tag string of "," plus one
 * letter per argument, then each argument's data in order. Booleans contribute only their T or F
 * tag.
 */
#include "osc/osc_encoder.h"

#include <bit>
#include <string_view>

namespace pelmoran::osc {
namespace {

Result<void> put_string(std::vector<std::uint8_t>& out, std::string_view text) {
  // An OSC string ends at its first NUL, so one inside the text would shift every later field.
  if (text.find('\0') != std::string_view::npos) return make_error("string contains a NUL byte");
  out.insert(out.end(), text.begin(), text.end());
  // A length that is already a multiple of 4 gets four NULs: "/abc" takes 8 bytes, while "/a"
  // takes 4.
  const std::size_t padding = 4 - text.size() % 4;  // at least one NUL terminates the string
  out.insert(out.end(), padding, 0);
  return {};
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Big-endian: the most significant byte goes first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

char type_tag(const OscValue& value) {
  struct Tag {
    char operator()(std::int32_t) const { return 'i'; }
    char operator()(float) const { return 'f'; }
    char operator()(const std::string&) const { return 's'; }
    char operator()(bool b) const { return b ? 'T' : 'F'; }
  };
  return std::visit(Tag{}, value);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_osc_message(const OscMessage& message) {
  std::vector<std::uint8_t> out;
  if (auto r = put_string(out, message.address); !r) return std::move(r).take_error();

  std::string tags(",");
  for (const auto& arg : message.args) tags.push_back(type_tag(arg));
  (void)put_string(out, tags);  // tags are plain letters

  // Booleans match no branch, because their tag already carries the value.
  for (const auto& arg : message.args) {
    if (const auto* i = std::get_if<std::int32_t>(&arg)) {
      put_u32(out, static_cast<std::uint32_t>(*i));
    } else if (const auto* f = std::get_if<float>(&arg)) {
      // The float's IEEE bits are written unchanged, so -0.0f keeps its sign bit.
      put_u32(out, std::bit_cast<std::uint32_t>(*f));
    } else if (const auto* s = std::get_if<std::string>(&arg)) {
      if (auto r = put_string(out, *s); !r) return std::move(r).take_error();
    }
  }
  return out;
}

}  // namespace pelmoran::osc
