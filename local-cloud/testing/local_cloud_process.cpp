/*
 * Runs the server binary as a child process and talks to it over loopback HTTP. A constructor
 * settles the data folder, then start() spawns the child, waits for its first output line to learn
 * the port, and reads the admin token from the folder. request() uses that port for each call;
 * api() and admin() only add a path prefix and, for admin(), the token. stop() reaps the child and
 * clears pid_, which lets restart() and the destructor call it whether or not a child is running.
 */
#include "local_cloud_process.h"

#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace localcloud::testing {

// Parsing without exceptions: a body that is not JSON, the empty one of a dropped request
// included, gives a discarded value instead of throwing.
nlohmann::json HttpAnswer::json() const { return nlohmann::json::parse(body, nullptr, false); }

LocalCloudProcess::LocalCloudProcess() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavimor-local-cloud-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  data_dir_ = pattern;
  owns_dir_ = true;
  start();
}

LocalCloudProcess::LocalCloudProcess(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) { start(); }

LocalCloudProcess::~LocalCloudProcess() {
  stop();
  // The child is already reaped, so it no longer writes here; the error_code overload keeps a
  // failed removal from throwing out of the destructor.
  if (owns_dir_) {
    std::error_code ignored;
    std::filesystem::remove_all(data_dir_, ignored);
  }
}

void LocalCloudProcess::start() {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const char* binary = std::getenv("TAVIMOR_LOCAL_CLOUD");
  std::string program = binary && *binary ? binary : TAVIMOR_LOCAL_CLOUD_BINARY;
  std::string dir = data_dir_.string();
  char* argv[] = {program.data(), const_cast<char*>("--data-dir"), dir.data(), const_cast<char*>("--port"),
                  const_cast<char*>("0"), nullptr};
  int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end, or the read loop below would never see end of file
  // when the child dies early.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  // The first line comes once the server accepts; end of file means it failed to start.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::string prefix = "listening on http://127.0.0.1:";
  // rfind at position 0 matches only at the start. stop() reaps the child here because a throwing
  // constructor never reaches the destructor.
  if (line.rfind(prefix, 0) != 0) {
    stop();
    throw std::runtime_error("the local cloud did not start: \"" + line + "\"");
  }
  port_ = std::stoi(line.substr(prefix.size()));
  // Read again on each start, so the token held matches the running server after restart().
  std::ifstream token_file(data_dir_ / "admin-token");
  std::stringstream token;
  token << token_file.rdbuf();
  admin_token_ = token.str();
}

int LocalCloudProcess::stop() {
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGTERM (15) answers 143.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void LocalCloudProcess::restart() {
  stop();
  start();
}

HttpAnswer LocalCloudProcess::request(const std::string& method, const std::string& path, const std::string& body,
                                      const std::map<std::string, std::string>& headers) const {
  // A client per call, so threads calling at once share no connection.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  httplib::Headers sent;
  for (const auto& [name, value] : headers) sent.emplace(name, value);
  httplib::Result result = [&] {
    if (method == "GET") return client.Get(path, sent);
    if (method == "DELETE") return client.Delete(path, sent, body, "application/json");
    if (method == "PUT") return client.Put(path, sent, body, "application/json");
    if (method == "OPTIONS") return client.Options(path, sent);
    return client.Post(path, sent, body, "application/json");
  }();
  HttpAnswer answer;
  if (!result) return answer;
  answer.status = result->status;
  answer.body = result->body;
  for (const auto& [name, value] : result->headers) answer.headers[name] = value;
  return answer;
}

HttpAnswer LocalCloudProcess::api(const std::string& method, const std::string& path, const nlohmann::json& body,
                                  const std::map<std::string, std::string>& headers) const {
  // A null body is sent as no body, not as the text "null".
  return request(method, "/api/v1" + path, body.is_null() ? "" : body.dump(), headers);
}

HttpAnswer LocalCloudProcess::admin(const std::string& method, const std::string& path, const nlohmann::json& body) const {
  return request(method, "/__admin" + path, body.is_null() ? "" : body.dump(), {{"X-Admin-Token", admin_token_}});
}

}  // namespace localcloud::testing
