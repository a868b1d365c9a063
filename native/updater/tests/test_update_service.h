// A real update service for the tests: a test CA and a server certificate for 127.0.0.1 made with
// openssl, two minisign key pairs (the trusted one and a stranger's), and an HTTPS file server
// (https_file_server.py) on 127.0.0.1 serving a folder the test fills. Started and stopped by
// the test process itself, by PID.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/json.h"

namespace pelmoran::updater::test_support {

// Runs argv (no shell), output to a log file; returns the exit status, -1 when it did not run.
int run_command(const std::vector<std::string>& argv, const std::filesystem::path& log);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::filesystem::path make_temp_dir();

enum class SigningKey { Trusted, Stranger };

struct SignOptions {
  SigningKey key = SigningKey::Trusted;
  bool legacy = false;          // minisign's legacy "Ed" form instead of the prehashed "ED"
  std::string trusted_comment;  // minisign's -t
};

class TestUpdateService {
 public:
  TestUpdateService();  // fails the test (ADD_FAILURE) when something cannot start
  ~TestUpdateService();
  TestUpdateService(const TestUpdateService&) = delete;
  TestUpdateService& operator=(const TestUpdateService&) = delete;

  bool running() const { return pid_ > 0 && port_ > 0; }
  std::string url(const std::string& path) const;  // https://127.0.0.1:{port}{path}
  int port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  std::string pubkey_setting(SigningKey key) const;  // base64 of the public-key file

  void put(const std::string& path, const std::string& bytes) const;
  void put_status(const std::string& path, int status) const;
  void put_redirect(const std::string& path, const std::string& location) const;
  void serve_chunked(const std::string& path) const;
  void serve_trickle(const std::string& path, int bytes_per_second) const;
  void clear_markers(const std::string& path) const;  // back to serving the plain file

  // The signature file's text for the bytes, as minisign writes it.
  std::string sign(const std::string& bytes, const SignOptions& options) const;
  static std::string base64(const std::string& bytes);

  // Paths requested so far, in order, and the headers of the last request of one path.
  std::vector<std::string> requested_paths() const;
  Json last_request_headers(const std::string& path) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path root_;
  std::filesystem::path ca_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace pelmoran::updater::test_support
