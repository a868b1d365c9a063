// The one JSON type of the native side. Insertion-ordered, because several answers and event
// payloads have a fixed key order; readers that need sorted keys sort them themselves.
#pragma once

#include <nlohmann/json.hpp>

namespace pelmoran {
using Json = nlohmann::ordered_json;
}  // namespace pelmoran
