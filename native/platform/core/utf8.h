// UTF-8 checks for text from outside the process (show files, the bridge's answers). Pure
// functions, any thread; they run at memory speed on mostly-ASCII text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pelmoran {

// How many UTF-16 code units the text takes once decoded (a script's string length), or nothing
// when the bytes are not valid UTF-8 (overlong forms, surrogates and code points past U+10FFFF
// are not).
std::optional<std::size_t> utf16_length(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return utf16_length(bytes).has_value(); }

}  // namespace pelmoran
