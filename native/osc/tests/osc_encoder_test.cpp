/*
 * Checks the encoder against liblo's serialiser byte for byte. The edge cases cover an empty
 * address, a 4-byte address, INT32_MIN, -0.0f, empty and 4-byte strings, multi-byte UTF-8,
 * booleans between integers and an address that is never validated. A second test checks that NULs
 * inside strings are refused.
 */
#include <gtest/gtest.h>
#include <limits>

#include "osc/osc_encoder.h"
#include "osc/tests/liblo_reference.h"

namespace pelmoran::osc {
namespace {

TEST(OscEncoder, MatchesLibloByteForByte) {
  const OscMessage messages[] = {
      {"/a", {}},
      {"", {}},
      {"/abc", {std::int32_t{1}}},  // a 4-byte address needs a whole word of padding
      {"/cue/go", {std::int32_t{-1}, std::numeric_limits<std::int32_t>::min(), 0.1f, -0.0f}},
      {"/text", {std::string(""), std::string("abc"), std::string("abcd"), std::string("ümlaut")}},
      {"/flags", {true, false, std::int32_t{7}, true}},
      {"not/validated *?", {1.0f, std::string("x"), false}},
  };
  for (const auto& message : messages) {
    auto ours = encode_osc_message(message);
    ASSERT_TRUE(ours.ok()) << message.address;
    EXPECT_EQ(*ours, liblo_bytes(message)) << message.address;
    EXPECT_EQ(ours->size() % 4, 0U);
  }
}

TEST(OscEncoder, RefusesStringsWithANulByte) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL in the std::string; a plain literal would end there.
  for (const auto& message : {OscMessage{"/a\0b"s, {}}, OscMessage{"/a", {"x\0y"s}}}) {
    auto packet = encode_osc_message(message);
    ASSERT_FALSE(packet.ok());
    EXPECT_EQ(packet.error(), "string contains a NUL byte");
  }
}

}  // namespace
}  // namespace pelmoran::osc
