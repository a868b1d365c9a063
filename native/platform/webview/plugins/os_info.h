// The operating-system facts the os plugin answers. Any thread; reads the environment and files.
#pragma once

#include <optional>
#include <string>

namespace pelmoran::webview {

std::string os_arch();
// BCP-47 from the first set of LC_ALL, LC_MESSAGES, LANG ("en_US.UTF-8" -> "en-US"); none for C/POSIX.
std::optional<std::string> locale_from_environment(const char* lc_all, const char* lc_messages, const char* lang);
// VERSION_ID of /etc/os-release, else the kernel release.
std::string os_version();
std::string os_hostname();

}  // namespace pelmoran::webview
