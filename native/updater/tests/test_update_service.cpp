#include "test_update_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelmoran::updater::test_support {
namespace fs = std::filesystem;

namespace {

pid_t spawn(const std::vector<std::string>& argv, const fs::path& log) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out >= 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
  }
  int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  ::execv(raw[0], raw.data());
  ::_exit(127);
}

}  // namespace

int run_command(const std::vector<std::string>& argv, const fs::path& log) {
  pid_t pid = spawn(argv, log);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "pelmoran-updater-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  return pattern;
}

TestUpdateService::TestUpdateService() : dir_(make_temp_dir()), root_(dir_ / "www"), ca_file_(dir_ / "ca.pem") {
  fs::create_directories(root_);
  const fs::path log = dir_ / "setup.log";
  auto ok = [&](const std::vector<std::string>& argv) {
    if (run_command(argv, log) == 0) return true;
    ADD_FAILURE() << "failed: " << argv[0] << " " << argv[1] << "\n" << read_file(log);
    return false;
  };
  const std::string openssl = PELMORAN_OPENSSL;
  const std::string minisign = PELMORAN_MINISIGN;
  write_file(dir_ / "server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  bool made =
      ok({openssl,
          "req",
          "-x509",
          "-newkey",
          "ec",
          "-pkeyopt",
          "ec_paramgen_curve:prime256v1",
          "-nodes",
          "-keyout",
          (dir_ / "ca.key").string(),
          "-out",
          ca_file_.string(),
          "-days",
          "2",
          "-subj",
          "/CN=Pelmoran Test CA",
          "-addext",
          "basicConstraints=critical,CA:TRUE",
          "-addext",
          "keyUsage=critical,keyCertSign,cRLSign"}) &&
      ok({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          (dir_ / "server.key").string(), "-out", (dir_ / "server.csr").string(), "-subj", "/CN=127.0.0.1"}) &&
      ok({openssl, "x509", "-req", "-in", (dir_ / "server.csr").string(), "-CA", ca_file_.string(), "-CAkey",
          (dir_ / "ca.key").string(), "-CAcreateserial", "-out", (dir_ / "server.pem").string(), "-days", "2",
          "-extfile", (dir_ / "server.ext").string()}) &&
      ok({minisign, "-G", "-W", "-p", (dir_ / "trusted.pub").string(), "-s", (dir_ / "trusted.key").string()}) &&
      ok({minisign, "-G", "-W", "-p", (dir_ / "stranger.pub").string(), "-s", (dir_ / "stranger.key").string()});
  if (!made) return;

  const fs::path port_file = dir_ / "port";
  pid_ = spawn(
      {PELMORAN_PYTHON3, PELMORAN_HTTPS_SERVER_SCRIPT, "--root", root_.string(), "--cert",
       (dir_ / "server.pem").string(), "--key", (dir_ / "server.key").string(), "--port-file", port_file.string()},
      dir_ / "server.log");
  // Generous: a loaded 2-core machine can take seconds to start Python.
  for (int i = 0; i < 300 && !fs::exists(port_file); ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (fs::exists(port_file)) port_ = std::stoi(read_file(port_file));
  if (!running()) ADD_FAILURE() << "the HTTPS server did not start\n" << read_file(dir_ / "server.log");
}

TestUpdateService::~TestUpdateService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TestUpdateService::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TestUpdateService::pubkey_setting(SigningKey key) const {
  return base64(read_file(dir_ / (key == SigningKey::Trusted ? "trusted.pub" : "stranger.pub")));
}

void TestUpdateService::put(const std::string& path, const std::string& bytes) const {
  write_file(root_ / path.substr(1), bytes);
}
void TestUpdateService::put_status(const std::string& path, int status) const {
  write_file(root_ / (path.substr(1) + ".status"), std::to_string(status));
}
void TestUpdateService::put_redirect(const std::string& path, const std::string& location) const {
  write_file(root_ / (path.substr(1) + ".redirect"), location);
}
void TestUpdateService::serve_chunked(const std::string& path) const {
  write_file(root_ / (path.substr(1) + ".chunked"), "");
}

void TestUpdateService::serve_trickle(const std::string& path, int bytes_per_second) const {
  write_file(root_ / (path.substr(1) + ".trickle"), std::to_string(bytes_per_second));
}

void TestUpdateService::clear_markers(const std::string& path) const {
  for (const char* marker : {".status", ".redirect", ".chunked", ".trickle"})
    fs::remove(root_ / (path.substr(1) + marker));
}

std::string TestUpdateService::sign(const std::string& bytes, const SignOptions& options) const {
  const fs::path file = dir_ / "to-sign";
  const fs::path sig = dir_ / "to-sign.minisig";
  write_file(file, bytes);
  fs::remove(sig);
  std::vector<std::string> argv = {
      PELMORAN_MINISIGN,
      "-S",
      "-s",
      (dir_ / (options.key == SigningKey::Trusted ? "trusted.key" : "stranger.key")).string(),
      "-m",
      file.string(),
      "-x",
      sig.string()};
  if (options.legacy) argv.push_back("-l");
  if (!options.trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(options.trusted_comment);
  }
  if (run_command(argv, dir_ / "sign.log") != 0)
    ADD_FAILURE() << "minisign -S failed\n" << read_file(dir_ / "sign.log");
  return read_file(sig);
}

std::string TestUpdateService::base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::vector<std::string> TestUpdateService::requested_paths() const {
  std::vector<std::string> paths;
  std::istringstream lines(read_file(root_ / "requests.log"));
  for (std::string line; std::getline(lines, line);) paths.push_back(Json::parse(line).at("path"));
  return paths;
}

Json TestUpdateService::last_request_headers(const std::string& path) const {
  Json headers = nullptr;
  std::istringstream lines(read_file(root_ / "requests.log"));
  for (std::string line; std::getline(lines, line);) {
    Json request = Json::parse(line);
    if (request.at("path") == path) headers = request.at("headers");
  }
  return headers;
}

}  // namespace pelmoran::updater::test_support
