// tavimor-local-cloud --data-dir DIR [--port N]
// Serves the loopback cloud on 127.0.0.1 and prints "listening on http://127.0.0.1:PORT" as
// its first line once it accepts connections. SIGTERM or SIGINT stop it cleanly (exit 0).
#include "cloud.h"
#include "cloud_internal.h"
#include "server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

int usage(const char* message) {
  std::cerr << "tavimor-local-cloud: " << message << "\nusage: tavimor-local-cloud --data-dir DIR [--port N]\n";
  return 2;
}

// The admin token lives in DIR/admin-token, readable by the owner only, and survives restarts.
std::string adminToken(const std::filesystem::path& dir) {
  std::filesystem::path file = dir / "admin-token";
  // O_EXCL makes the existence check and the creation one step, so two starts at once cannot both
  // write a token. When the file is already there, open fails and the code below reads it.
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    std::string token = localcloud::randomHex(32);
    bool written = write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
    close(fd);
    if (!written) throw std::runtime_error("cannot write " + file.string());
    return token;
  }
  chmod(file.c_str(), 0600);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // Line ends and spaces are cut from the end, because the admin check compares every byte:
  // "abc\r\n" becomes "abc".
  std::string token = text.str();
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' ')) token.pop_back();
  // An empty token would equal a request with no X-Admin-Token header at all, so start-up stops
  // here.
  if (token.empty()) throw std::runtime_error(file.string() + " is empty");
  return token;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option that comes last without its value fails the i + 1 < argc test and is reported as
    // an unknown argument.
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--port" && i + 1 < argc) {
      try {
        port = std::stoi(argv[++i]);
      } catch (const std::exception&) {
        return usage("--port needs a number");
      }
      if (port < 0 || port > 65535) return usage("--port must be between 0 and 65535");
    } else {
      return usage(("unknown argument " + arg).c_str());
    }
  }
  if (data_dir.empty()) return usage("--data-dir is required");

  // Signals are taken by one waiting thread; every other thread inherits the block.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // This must run before the first thread is started: a thread that did not inherit the block
  // could take SIGTERM with its default action and end the process at once.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    std::filesystem::create_directories(data_dir);
    localcloud::Cloud cloud(data_dir);
    localcloud::Server server(cloud, adminToken(data_dir));
    int bound = server.bind(port);
    if (bound <= 0) {
      std::cerr << "tavimor-local-cloud: cannot listen on 127.0.0.1:" << port << "\n";
      return 1;
    }
    // Started only after the bind has succeeded, since returning with a joinable thread would
    // terminate the process.
    std::thread stopper([&server, stop_signals] {
      int received = 0;
      sigwait(&stop_signals, &received);
      server.stop();
    });
    // With port 0 this is the only place the caller learns the real port; endl flushes, so a
    // parent reading a pipe sees it at once.
    std::cout << "listening on http://127.0.0.1:" << bound << std::endl;
    bool served = server.run();
    if (!served) {
      std::cerr << "tavimor-local-cloud: serving failed\n";
      // The stopper still sits in sigwait here, so a join would never return.
      stopper.detach();
      return 1;
    }
    // The join keeps server alive until stop() has returned on the other thread.
    stopper.join();
  } catch (const std::exception& error) {
    std::cerr << "tavimor-local-cloud: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
