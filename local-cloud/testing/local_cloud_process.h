#pragma once
// Starts the local cloud binary for a test: a fresh temporary data folder (or a given one),
// an OS-chosen port, and the first stdout line read to learn the address. No sleeps.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>

namespace localcloud::testing {

struct HttpAnswer {
  int status = 0;  // 0: no answer (connection failed or dropped)
  std::string body;
  std::map<std::string, std::string> headers;
  nlohmann::json json() const;
};

// Thread-safety: one test thread drives it; request() may be called from several threads.
class LocalCloudProcess {
 public:
  // Starts the server on a new temporary folder, removed again by the destructor.
  LocalCloudProcess();
  // Starts the server on an existing folder, which is kept.
  explicit LocalCloudProcess(std::filesystem::path data_dir);
  ~LocalCloudProcess();
  LocalCloudProcess(const LocalCloudProcess&) = delete;
  LocalCloudProcess& operator=(const LocalCloudProcess&) = delete;

  // SIGTERM and wait; answers the exit code (or 128 + signal).
  int stop();
  // Stops and starts again on the same folder (a new port).
  void restart();

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string apiUrl() const { return baseUrl() + "/api/v1"; }
  const std::string& adminToken() const { return admin_token_; }
  const std::filesystem::path& dataDir() const { return data_dir_; }

  // One HTTP request to the server; `path` is absolute ("/api/v1/login").
  HttpAnswer request(const std::string& method, const std::string& path, const std::string& body = "",
                     const std::map<std::string, std::string>& headers = {}) const;
  HttpAnswer api(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr,
                 const std::map<std::string, std::string>& headers = {}) const;
  HttpAnswer admin(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const;

 private:
  void start();
  std::filesystem::path data_dir_;
  bool owns_dir_ = false;
  int pid_ = -1;
  int port_ = 0;
  std::string admin_token_;
};

}  // namespace localcloud::testing
