// Operating-system information for the page. Every answer is read on demand; main thread.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/webview/plugins/os_info.h"
#include "platform/webview/plugins/plugins.h"
#include "platform/webview/plugins/table_plugin.h"

namespace pelmoran::webview {

// The compile-time target decides first. Only on other architectures is uname's machine field
// read, with "unknown" if uname fails.
std::string os_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  struct utsname u {};
  return uname(&u) == 0 ? u.machine : "unknown";
#endif
}

// Only the first non-empty variable decides. For example, with LC_ALL unset, LC_MESSAGES "" and
// LANG "de_DE.UTF-8@euro", the result is "de-DE". A "C" or "POSIX" value gives nullopt without
// looking at the later variables.
std::optional<std::string> locale_from_environment(const char* lc_all, const char* lc_messages, const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    std::string text = value;
    // The text is cut at the first '.' or '@'. With neither, find_first_of gives npos and the
    // whole value is kept.
    text = text.substr(0, text.find_first_of(".@"));
    // An empty result covers values that start with the cut, such as ".UTF-8".
    if (text == "C" || text == "POSIX" || text.empty()) return std::nullopt;
    for (char& c : text)
      if (c == '_') c = '-';
    return text;
  }
  return std::nullopt;
}

std::string os_version() {
  std::ifstream release("/etc/os-release");
  std::string line;
  while (std::getline(release, line)) {
    if (!line.starts_with("VERSION_ID=")) continue;
    // 11 is the length of "VERSION_ID=". One pair of surrounding double quotes is then stripped.
    // An empty value keeps searching later lines before falling back to the kernel release.
    std::string value = line.substr(11);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  struct utsname u {};
  return uname(&u) == 0 ? u.release : "unknown";
}

std::string os_hostname() {
  char name[256] = {};
  // Passing one byte less than the buffer keeps its last zero, so the name stays terminated even
  // if it is cut short. A failure answers an empty string.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

namespace {

// family, os_type, platform and exe_extension answer constants. The other bodies read the system
// again on every call.
void arch(AppRuntime&, std::string_view, Invocation& call) { reply(call, Json(os_arch())); }
void exe_extension(AppRuntime&, std::string_view, Invocation& call) { reply(call, Json("")); }
void family(AppRuntime&, std::string_view, Invocation& call) { reply(call, Json("unix")); }
void hostname(AppRuntime&, std::string_view, Invocation& call) { reply(call, Json(os_hostname())); }
void locale(AppRuntime&, std::string_view, Invocation& call) {
  // A missing locale reaches the page as JSON null.
  auto value = locale_from_environment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  reply(call, value ? Json(*value) : Json(nullptr));
}
void os_type(AppRuntime&, std::string_view, Invocation& call) { reply(call, Json("linux")); }
void platform(AppRuntime&, std::string_view, Invocation& call) { reply(call, Json("linux")); }
void version(AppRuntime&, std::string_view, Invocation& call) { reply(call, Json(os_version())); }

}  // namespace

// The command names are string_views over literals, which outlive the plugin's rows.
PluginPtr make_os_plugin() {
  return std::make_unique<TablePlugin>("os", std::vector<TablePlugin::Row>{{"arch", arch},
                                                                           {"exe_extension", exe_extension},
                                                                           {"family", family},
                                                                           {"hostname", hostname},
                                                                           {"locale", locale},
                                                                           {"os_type", os_type},
                                                                           {"platform", platform},
                                                                           {"version", version}});
}

}  // namespace pelmoran::webview
