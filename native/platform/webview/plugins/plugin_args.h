// Argument readers of the framework's commands, with the framework's refusal texts. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json.h"
#include "platform/core/result.h"

namespace pelmoran::webview {

// Not present (or null) is an error for these.
Result<std::string> arg_text(const Json& args, std::string_view key, std::string_view command);
Result<bool> arg_bool(const Json& args, std::string_view key, std::string_view command);
Result<std::uint64_t> arg_u64(const Json& args, std::string_view key, std::string_view command);
// Absent or null gives nullopt.
Result<std::optional<std::string>> arg_optional_text(const Json& args, std::string_view key, std::string_view command);
Result<std::optional<std::int32_t>> arg_optional_i32(const Json& args, std::string_view key, std::string_view command);
// The value itself (null when absent).
Json arg_value(const Json& args, std::string_view key);

}  // namespace pelmoran::webview
