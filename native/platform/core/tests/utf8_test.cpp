#include <gtest/gtest.h>

#include <string>

#include "platform/core/utf8.h"

namespace pelmoran {
namespace {

TEST(Utf8, CountsUtf16UnitsOfValidText) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  const std::string long_ascii(1000, 'a');
  for (const Case& c : std::initializer_list<Case>{
           {"", 0},
           {"abc", 3},
           {long_ascii + "\xc3\xa9" + long_ascii, 2001},  // a multi-byte character between two ASCII runs
           {"\xef\xbb\xbf{}", 3},                         // a byte-order mark is one unit
           {"\xf0\x9f\x8e\xb5", 2},                       // past the BMP: a surrogate pair
           {std::string("a\0b", 3), 3},
           {"\xf4\x8f\xbf\xbf", 2},  // U+10FFFF
       })
    EXPECT_EQ(utf16_length(c.text), c.units) << c.text;
}

TEST(Utf8, RefusesWhatIsNotUtf8) {
  const std::string ascii_run(20, 'x');
  for (const std::string& bad : {
           std::string("\xe9"),                  // Latin-1
           std::string("\xed\xa0\x80"),          // a surrogate
           std::string("\xc0\xaf"),              // overlong
           std::string("\xf4\x90\x80\x80"),      // past U+10FFFF
           std::string("\xe2\x82"),              // cut short at the end
           ascii_run + "\x80" + ascii_run,       // a lone continuation byte inside an ASCII run
           std::string("\xf8\x88\x80\x80\x80"),  // a five-byte form
       }) {
    EXPECT_FALSE(utf16_length(bad).has_value()) << bad.size();
    EXPECT_FALSE(is_valid_utf8(bad));
  }
}

}  // namespace
}  // namespace pelmoran
