// The server stays up and answering whatever a client sends or withholds: hostile bodies get a
// 4xx, and slow or idle connections hold up nobody else.
#include "cloud_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace localcloud::testing {
namespace {

using Clock = std::chrono::steady_clock;

class RobustnessTest : public CloudTest {};

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(RobustnessTest, HostileBodiesAreRefusedAndTheServerStaysUp) {
  Account account = registerAccount("hostile");
  struct Body {
    const char* name;
    std::string text;
    int status;  // with a token; without one the push is refused as unauthenticated
  };
  const Body bodies[] = {
      {"1,000 levels of brackets", nested(1000), 400},
      {"50,000 levels of brackets", nested(50000), 400},
      {"1,000,000 levels of brackets", nested(1000000), 400},
      {"deep objects", [] {
         std::string text;
         for (int i = 0; i < 5000; ++i) text += "{\"a\":";
         return text + "1" + std::string(5000, '}');
       }(), 400},
      {"truncated", "{\"email\": \"a@b.c\", \"password\": \"long enou", 400},
      {"not UTF-8", "{\"email\": \"\xff\xfe@b.c\", \"password\": \"\xc3\x28\"}", 400},
      {"over 32 MB", std::string(32u * 1024 * 1024 + 16, '['), 413},
  };
  struct Route {
    const char* path;
    bool with_token;
  };
  const Route routes[] = {{"/api/v1/login", false}, {"/api/v1/app/sync/push", false}, {"/api/v1/app/sync/push", true}};
  for (const Route& route : routes) {
    for (const Body& body : bodies) {
      std::map<std::string, std::string> headers;
      if (route.with_token) headers = auth(account.token, account.store_id);
      HttpAnswer answer = cloud().request("POST", route.path, body.text, headers);
      std::string what = std::string(route.path) + (route.with_token ? " with a token" : "") + ", " + body.name;
      bool refused_unauthenticated = !route.with_token && std::string(route.path) != "/api/v1/login";
      int expected = refused_unauthenticated && body.status != 413 ? 401 : body.status;
      EXPECT_EQ(answer.status, expected) << what << ": " << answer.body.substr(0, 200);
      if (expected == 400) {
        EXPECT_EQ(answer.json()["message"], "The request body is not valid JSON.") << what;
      }
      ASSERT_EQ(admin("GET", "/health")["ok"], true) << "the server died on " << what;
    }
  }
  // A path that is not UTF-8 and the recorded requests of all the above still print.
  EXPECT_EQ(cloud().request("GET", "/api/v1/%FF%FE").status, 404);
  EXPECT_EQ(cloud().admin("GET", "/requests?path=/api/v1/login").status, 200);
  EXPECT_EQ(cloud().api("GET", "/user", nullptr, auth(account.token)).status, 200);
}

// A loopback TCP connection from `source` (127.0.0.1 unless given), left to the caller.
int connectTo(int port, const char* source = "127.0.0.1") {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  if (bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(sock);
    return -1;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (connect(sock, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

void sendText(int sock, const std::string& text) { (void)send(sock, text.data(), text.size(), MSG_NOSIGNAL); }

// What arrives on the connection until the server closes it or `limit` passes.
std::string readUntilClosed(int sock, std::chrono::milliseconds limit, bool& closed) {
  std::string got;
  closed = false;
  auto until = Clock::now() + limit;
  char buffer[4096];
  while (Clock::now() < until) {
    pollfd watched{sock, POLLIN, 0};
    if (poll(&watched, 1, 50) <= 0) continue;
    ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closed = true;
      break;
    }
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// A request sent by hand on its own connection, for a source address other than the usual one.
int healthStatusFrom(const LocalCloudProcess& server, const char* source) {
  int sock = connectTo(server.port(), source);
  if (sock < 0) return -1;
  sendText(sock, "GET /__admin/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Admin-Token: " + server.adminToken() + "\r\n\r\n");
  bool closed = false;
  std::string answer = readUntilClosed(sock, std::chrono::seconds(5), closed);
  close(sock);
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

// 64 connections that send nothing or dribble their headers: health still answers within 1 s,
// and the server closes them once the header deadline (5 s) has passed.
TEST_F(RobustnessTest, SlowAndIdleConnectionsHoldUpNobody) {
  LocalCloudProcess own;
  std::vector<int> idle, slow;
  for (int i = 0; i < 32; ++i) {
    idle.push_back(connectTo(own.port()));
    slow.push_back(connectTo(own.port()));
    ASSERT_GE(idle.back(), 0);
    ASSERT_GE(slow.back(), 0);
    sendText(slow.back(), "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  const auto opened = Clock::now();
  for (int round = 0; round < 5; ++round) {
    for (int sock : slow) sendText(sock, "X-Slow-" + std::to_string(round) + ": 1\r\n");
    const auto asked = Clock::now();
    HttpAnswer health = own.admin("GET", "/health");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
    EXPECT_EQ(health.status, 200) << "round " << round;
    EXPECT_LT(took.count(), 1000) << "round " << round << ": health took " << took.count() << " ms";
  }

  // Nobody is waited for past the header deadline (with room for a loaded machine).
  for (std::vector<int>* group : {&idle, &slow}) {
    for (int sock : *group) {
      bool closed = false;
      readUntilClosed(sock, std::chrono::seconds(15), closed);
      EXPECT_TRUE(closed) << "a connection without its headers was kept open";
      close(sock);
    }
  }
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - opened).count(), 15);
  EXPECT_EQ(own.admin("GET", "/health").status, 200);
  EXPECT_EQ(own.stop(), 0);
}

// One address holds at most 100 connections; the next is turned away at once with 503, while
// another address is still served.
TEST_F(RobustnessTest, ConnectionsAreCappedPerClientAddress) {
  LocalCloudProcess own;
  std::vector<int> held;
  for (int i = 0; i < 100; ++i) {
    held.push_back(connectTo(own.port()));
    ASSERT_GE(held.back(), 0);
  }
  // The server counts a connection once it takes it up; the 101st is refused once all are in.
  int refused = 0;
  const auto until = Clock::now() + std::chrono::seconds(4);
  while (refused != 503 && Clock::now() < until) refused = healthStatusFrom(own, "127.0.0.1");
  EXPECT_EQ(refused, 503);
  EXPECT_EQ(healthStatusFrom(own, "127.0.0.2"), 200) << "another address is not held up";
  for (int sock : held) close(sock);

  int status = 0;
  const auto again = Clock::now() + std::chrono::seconds(4);
  while (status != 200 && Clock::now() < again) status = healthStatusFrom(own, "127.0.0.1");
  EXPECT_EQ(status, 200) << "the address is served again once its connections are gone";
}

}  // namespace
}  // namespace localcloud::testing
