// Parsing JSON text that comes from outside the process: the page's bridge messages, the update
// service's release manifest. Nesting is bounded, because copying, comparing and writing a JSON
// value recurse once per level: a value nested a few ten thousand deep would overflow the stack of
// whichever thread touches it next. Pure function, any thread, does not block.
#pragma once

#include <string_view>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran {

// Arrays and objects may nest this deep; a lone `[]` is one level.
inline constexpr int kMaxOutsideJsonDepth = 128;

// Errors: "not valid JSON", "nested deeper than 128 levels".
Result<Json> parse_outside_json(std::string_view text);

}  // namespace pelmoran
