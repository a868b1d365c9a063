// JSON text nested to a chosen depth, for the parsers of outside text. Arrays `[[...0...]]` or
// objects `{"a":{"a":...0...}}`; `depth` counts the containers.
#pragma once

#include <string>

namespace pelmoran::test_support {

enum class Nesting { Arrays, Objects };

inline std::string nested_json(int depth, Nesting nesting, const std::string& inner = "0") {
  const std::string open = nesting == Nesting::Arrays ? "[" : "{\"a\":";
  const std::string close = nesting == Nesting::Arrays ? "]" : "}";
  std::string text;
  text.reserve(static_cast<std::size_t>(depth) * (open.size() + close.size()) + inner.size());
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

}  // namespace pelmoran::test_support
