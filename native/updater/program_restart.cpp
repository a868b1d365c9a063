#include "updater/program_restart.h"

#include <fmt/format.h>
#include <unistd.h>

#include <system_error>

namespace pelmoran::updater {

Result<std::filesystem::path> resolve_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(fmt::format("Cannot find the program's path: {}", ec.message()));
  return path;
}

Result<void> restart_program(const std::filesystem::path& executable, const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv.empty() ? std::vector<std::string>{executable.string()} : argv;
  std::vector<char*> raw;
  raw.reserve(args.size() + 1);
  for (auto& arg : args) raw.push_back(arg.data());
  raw.push_back(nullptr);
  ::execv(executable.c_str(), raw.data());
  return make_error(
      fmt::format("Failed to restart {}: {}", executable.string(), std::system_category().message(errno)));
}

}  // namespace pelmoran::updater
