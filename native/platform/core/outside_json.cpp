#include "platform/core/outside_json.h"

#include <fmt/format.h>

namespace pelmoran {

Result<Json> parse_outside_json(std::string_view text) {
  // The parser itself keeps its nesting on the heap; the callback drops every container past the
  // limit before it is built, so nothing deep ever exists as a value.
  bool too_deep = false;
  auto limit_depth = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxOutsideJsonDepth) too_deep = true;
    return !too_deep;
  };
  Json value = Json::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (too_deep) return make_error(fmt::format("nested deeper than {} levels", kMaxOutsideJsonDepth));
  if (value.is_discarded()) return make_error("not valid JSON");
  return value;
}

}  // namespace pelmoran
