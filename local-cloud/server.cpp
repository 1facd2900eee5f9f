/*
 * Answers the local cloud's HTTP requests by handing them to Cloud and turning its results and
 * refusals into JSON. The pre-routing hook counts a request and may play a queued script in place
 * of its route; otherwise a route parses the body, checks the token where one is needed and calls
 * Cloud. The post-routing hook then records the request and cuts the connection if a script asked
 * for that, and the logger ends the count. Scripts, recorded requests and the in-flight count are
 * shared between worker threads under control_mutex_, while two thread-local flags carry
 * per-request state between the hooks.
 */
#include "server.h"

#include "cloud_internal.h"
#include "guarded_server.h"

#include <httplib.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace localcloud {

namespace {

// Bounds the memory held by recorded requests; past it the oldest entry is dropped for each new
// one.
constexpr size_t kRecordedLimit = 5000;
// With a charset the library leaves the answer uncompressed. Its brotli runs at the slowest
// quality: seconds for one 500-row pull page, where a browser asks for brotli and loopback
// gains nothing from fewer bytes.
constexpr const char* kJsonType = "application/json; charset=utf-8";

bool isAllowedOrigin(const std::string& origin) {
  if (origin == "tavimor://localhost") return true;  // the desktop host's own pages
  for (const char* base : {"http://127.0.0.1", "http://localhost", "http://[::1]", "https://127.0.0.1", "https://localhost"}) {
    std::string prefix = base;
    if (origin == prefix) return true;
    if (origin.rfind(prefix + ":", 0) == 0) {
      std::string port = origin.substr(prefix.size() + 1);
      if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos) return true;
    }
  }
  return false;
}

void applyCors(const httplib::Request& req, httplib::Response& res) {
  // Admin answers carry no CORS headers, so a browser does not let a page from another origin read
  // them.
  if (req.path.rfind("/__admin/", 0) == 0) return;
  // A scripted or handled failure also passes the error handler; headers are added, not
  // replaced, and a browser refuses an answer that names its origin twice.
  if (res.has_header("Access-Control-Allow-Origin")) return;
  std::string origin = req.get_header_value("Origin");
  // Another origin is not refused here: the request is served as usual, and the browser withholds
  // the answer from the page because the headers are missing.
  if (origin.empty() || !isAllowedOrigin(origin)) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  // The allowed origin is echoed from the request, so a cache must not reuse one origin's answer
  // for another.
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers",
                 "Content-Type, Accept, Authorization, X-Store-Id, X-Device-Id, X-Device-Label, X-App-Version, "
                 "X-Build-Sha, X-Acting-User-Id, X-Sync-Run-Id, sentry-trace, baggage");
  // Browsers may reuse a preflight answer for 600 seconds, which saves an OPTIONS request before
  // most calls.
  res.set_header("Access-Control-Max-Age", "600");
}

// Text that came in with a request may not be UTF-8; such bytes are printed as U+FFFD rather
// than failing the answer.
template <typename AnyJson>
std::string printed(const AnyJson& value) {
  return value.dump(-1, ' ', false, AnyJson::error_handler_t::replace);
}

void sendJson(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, kJsonType);
}

// A code is added only when the error has one, so clients must treat it as optional.
void sendError(httplib::Response& res, const ApiError& error) {
  OrderedJson body = {{"message", error.what()}};
  if (!error.code.empty()) body["code"] = error.code;
  sendJson(res, error.status, printed(body));
}

// Answers an empty string for a missing header, another scheme or "Bearer " with nothing after it,
// so callers see one form of "no token". The scheme is matched with its exact case.
std::string bearerOf(const httplib::Request& req) {
  std::string header = req.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) return {};
  return header.substr(prefix.size());
}

// An absent header and an empty one both become nullopt, so Cloud never receives an empty string
// as an id.
std::optional<std::string> headerOf(const httplib::Request& req, const char* name) {
  std::string value = req.get_header_value(name);
  if (value.empty()) return std::nullopt;
  return value;
}

DeviceHeaders deviceOf(const httplib::Request& req) {
  return {headerOf(req, "X-Store-Id"), headerOf(req, "X-Device-Id"), headerOf(req, "X-Device-Label"),
          headerOf(req, "X-Acting-User-Id"), headerOf(req, "X-Sync-Run-Id")};
}

// A blank body counts as {}, so a post without fields needs no body. Broken JSON is refused with
// 400, but valid JSON of another kind, such as [1], passes through; the result is not sure to be
// an object.
Json parseBody(const httplib::Request& req) {
  if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  Json body = parseJson(req.body);
  if (body.is_discarded()) throw ApiError(400, "The request body is not valid JSON.");
  return body;
}

// Secrets never enter the recorded requests.
void maskSecrets(Json& value) {
  // Walks arrays and objects to any depth, so {"user":{"pin":"1234"}} is masked as well. Keys must
  // match exactly, and the whole value is replaced whatever its type.
  if (value.is_array()) {
    for (Json& item : value) maskSecrets(item);
  } else if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      if (key == "password" || key == "pin" || key == "token" || key == "code" || key == "current_password" ||
          key == "new_password" || key == "password_confirmation")
        item = "********";
      else
        maskSecrets(item);
    }
  }
}

// Closes the connection a request came in on without answering, as a network fault would.
// httplib hands handlers no socket, so the socket is found by its two ends.
void dropConnection(const httplib::Request& req, int server_port) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Descriptor numbers stay below the soft limit, which makes it the end of the scan; the cap
  // keeps the loop short when the limit is huge or infinite.
  int highest = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536 ? 65536 : static_cast<int>(limit.rlim_cur);
  // Descriptors 0 to 2 are the standard streams.
  for (int fd = 3; fd < highest; ++fd) {
    sockaddr_in local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    // This call fails for files and closed numbers, which is how the scan passes over everything
    // that is not a socket.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 || local.sin_family != AF_INET) continue;
    if (ntohs(local.sin_port) != server_port) continue;
    // The listening socket has the same local port but no peer, so it is left out here.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    // With the server's port already matched, the client's address and port single out one
    // connection.
    if (ntohs(peer.sin_port) == req.remote_port && req.remote_addr == address) {
      linger hard{1, 0};  // reset, not an orderly close
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      // The descriptor is shut down but not closed: GuardedServer closes it when the request ends.
      // Closing it here would free the number for a new connection, which that later close would
      // then hit.
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
}

// httplib routes, answers and logs one request on one worker thread.
thread_local bool request_counted = false;
// Set when a script drops this request's connection: it is cut just before the answer would go
// out, after the request was carried out ("drop_after") or without carrying it out ("drop").
thread_local bool drop_connection = false;

using JsonHandler = std::function<std::string(const httplib::Request&)>;

// Runs a handler and turns its refusals into {message, code?} answers.
httplib::Server::Handler jsonRoute(JsonHandler handler) {
  // Exceptions stop here and become JSON answers. The CORS headers are added after success and
  // failure alike, since a page could not read the error message without them.
  return [handler](const httplib::Request& req, httplib::Response& res) {
    try {
      sendJson(res, 200, handler(req));
    } catch (const ApiError& error) {
      sendError(res, error);
    } catch (const std::exception& error) {
      sendError(res, ApiError(500, std::string("The local cloud failed: ") + error.what()));
    }
    applyCors(req, res);
  };
}

}  // namespace

Server::Server(Cloud& cloud, std::string admin_token)
    : cloud_(cloud), admin_token_(std::move(admin_token)), http_(std::make_unique<GuardedServer>()) {
  // The library itself refuses a larger body with 413, and the error handler below supplies the
  // message.
  http_->set_payload_max_length(kMaxBodyBytes);
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Counting comes before the script, so a request held in a scripted delay already shows as in
    // flight.
    beginRequest(req);
    return playScript(req, res) ? httplib::Server::HandlerResponse::Handled
                                : httplib::Server::HandlerResponse::Unhandled;
  });
  // Requests are recorded before their answers go out (this hook runs for every answer, a
  // script's or a route's, before its first byte), so the next request a caller sends once it
  // has an answer is always recorded after this one.
  http_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The flag is cleared as it is read, because the same thread later serves other requests and
    // would drop them too.
    const bool dropped = std::exchange(drop_connection, false);
    // Status 0 marks a request whose client got no answer. It is recorded before the cut, so a
    // client that sees the connection break can already find it in the list.
    record(req, dropped ? 0 : res.status);
    if (dropped) dropConnection(req, port_);
  });
  http_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // Refusals from routes and scripts arrive here with their own body, which must stay; only
    // answers the library made without one get a message.
    if (res.body.empty()) {
      std::string message = res.status == 404   ? "The path " + req.path + " does not exist."
                            : res.status == 413 ? std::string("The request body is larger than 32 MB.")
                            : res.status == 400 ? std::string("The request could not be read.")
                                                : "The request failed with status " + std::to_string(res.status) + ".";
      res.set_content(printed(Json({{"message", message}})), kJsonType);
    }
    applyCors(req, res);
  });
  // The logger runs after the answer has been written, which makes it the counterpart of
  // beginRequest.
  http_->set_logger([this](const httplib::Request&, const httplib::Response&) { finishRequest(); });
  routeApi();
  routeAdmin();
}

// Defined here because the unique_ptr must see the full GuardedServer type to delete it.
Server::~Server() = default;

int Server::bind(int port) {
  // The bound port is kept, not the requested one, which may be 0: dropConnection finds sockets by
  // it.
  port_ = http_->bindLoopback(port);
  return port_;
}

// Blocks the calling thread until the server stops, so stop() has to come from another one.
// Stopping also ends the waits of open connections, which check for it at least every 100 ms.
bool Server::run() { return http_->listen_after_bind(); }
void Server::stop() { http_->stop(); }

// Plays the first queued script that fits the request and answers true when the route must be
// skipped. A script is used up by one request: with two queued for a path, the third request
// reaches the route.
bool Server::playScript(const httplib::Request& req, httplib::Response& res) {
  std::optional<ScriptedAnswer> answer;
  {
    // The script is copied and removed under the lock, so two requests cannot take the same one,
    // and the sleep below runs without the lock, so a delay holds up only its own request.
    std::lock_guard lock(control_mutex_);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
      // The path must be equal as a whole and holds no query string; an empty method fits every
      // method.
      if (it->path == req.path && (it->method.empty() || it->method == req.method)) {
        answer = *it;
        scripts_.erase(it);
        break;
      }
    }
  }
  if (!answer) return false;
  // The delay applies to every action, so a failure or a drop can also come late; "delay" alone
  // then goes on to the route.
  if (answer->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer->delay_ms));
  if (answer->action == "delay") return false;
  if (answer->action == "drop_after" || answer->action == "drop") {
    drop_connection = true;  // the answer never arrives
    return answer->action == "drop";  // "drop_after" lets the request be carried out first
  }
  if (answer->action == "html") {
    // A status of 0 means none was given: "html" then answers 200, and "status" further down
    // answers 500.
    res.status = answer->status ? answer->status : 200;
    res.set_content("<!doctype html><html><head><title>Maintenance</title></head><body>Back soon.</body></html>",
                    "text/html");
  } else if (answer->action == "unauthorized") {
    sendJson(res, 401, Json({{"message", kUnauthenticated}}).dump());
  } else {
    // A script without a body, or with a null one, gets the standard message.
    Json body = answer->body.is_null() ? Json({{"message", "Scripted failure."}}) : answer->body;
    sendJson(res, answer->status ? answer->status : 500, body.dump());
  }
  applyCors(req, res);
  return true;
}


void Server::beginRequest(const httplib::Request& req) {
  // Admin requests stay out of the count because the request list waits for it to reach zero and
  // would otherwise wait for itself.
  if (req.path.rfind("/__admin/", 0) == 0) return;
  std::lock_guard lock(control_mutex_);
  ++in_flight_;
  // Tells finishRequest on this same thread that there is a count to take back.
  request_counted = true;
}

void Server::finishRequest() {
  // The logger also runs for requests that were never counted, such as admin ones; taking those
  // off would push the count below its true value.
  if (!request_counted) return;
  request_counted = false;
  {
    std::lock_guard lock(control_mutex_);
    --in_flight_;
  }
  // Notified after the lock is released, so a woken waiter can take it at once.
  request_finished_.notify_all();
}

void Server::record(const httplib::Request& req, int status) {
  // Reading or clearing the list must not add to it.
  if (req.path.rfind("/__admin/", 0) == 0) return;
  Json entry = {{"method", req.method}, {"path", req.path}, {"status", status}};
  Json query = Json::object();
  // A repeated parameter keeps a single value, as each assignment overwrites the one before.
  for (const auto& [key, value] : req.params) query[key] = value;
  entry["query"] = query;
  Json headers = Json::object();
  for (const char* name : {"X-Store-Id", "X-Device-Id", "X-Device-Label", "X-App-Version", "X-Build-Sha",
                           "X-Acting-User-Id", "X-Sync-Run-Id", "Origin", "Content-Type"}) {
    // Headers that were not sent are left out, which keeps them distinct from empty ones.
    if (req.has_header(name)) headers[name] = req.get_header_value(name);
  }
  entry["headers"] = headers;
  std::string bearer = bearerOf(req);
  // The hash shows whether two requests used the same token without keeping the token itself; null
  // means none was sent.
  entry["token_sha256"] = bearer.empty() ? Json(nullptr) : Json(sha256Hex(bearer));
  Json body = parseJson(req.body);
  // A body that is not JSON is kept as text, at most its first 4096 bytes; JSON bodies are kept
  // whole.
  if (body.is_discarded()) body = req.body.size() > 4096 ? req.body.substr(0, 4096) : req.body;
  maskSecrets(body);
  entry["body"] = std::move(body);

  // Parsing and hashing are done before the lock is taken. The number is given and the entry
  // appended under one lock, so the list is always in seq order.
  std::lock_guard lock(control_mutex_);
  entry["seq"] = next_seq_++;
  entry["at"] = formatIso(wallClockMs());
  recorded_.push_back(std::move(entry));
  // Entry 5001 pushes out the oldest. Numbers are not reused, so a caller's "after" value stays
  // valid.
  if (recorded_.size() > kRecordedLimit) recorded_.pop_front();
}

void Server::routeApi() {
  auto& http = *http_;
  const std::string api = "/api/v1";
  // Wraps a handler that needs a signed-in caller. The token is checked before the handler parses
  // the body, so a bad token with a broken body is answered as a token refusal. Handlers are
  // captured by copy because the routes outlive this function.
  auto authed = [this](auto handler) {
    return jsonRoute([this, handler](const httplib::Request& req) {
      Caller caller = cloud_.authenticate(bearerOf(req));
      return handler(req, caller);
    });
  };

  // Browsers send a preflight without the Authorization header, so it is answered here without a
  // token check.
  http.Options(R"(/api/.*)", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 204;
    applyCors(req, res);
  });

  http.Post(api + "/register", jsonRoute([this](const httplib::Request& req) {
              return cloud_.registerAccount(parseBody(req), deviceOf(req)).dump();
            }));
  http.Post(api + "/login", jsonRoute([this](const httplib::Request& req) {
              return cloud_.login(parseBody(req), deviceOf(req)).dump();
            }));
  // Not wrapped in authed: the bearer goes to refresh() as it came, and that call alone decides
  // whether to accept it.
  http.Post(api + "/refresh", jsonRoute([this](const httplib::Request& req) {
              return cloud_.refresh(bearerOf(req)).dump();
            }));
  http.Post(api + "/auth/handoff/consume", jsonRoute([this](const httplib::Request& req) {
              return cloud_.consumeHandoff(parseBody(req)).dump();
            }));
  http.Post(api + "/app/relink-code", authed([this](const httplib::Request& req, const Caller& caller) {
              return cloud_.issueRelinkCode(caller, parseBody(req)).dump();
            }));
  http.Post(api + "/app/relink-code/consume", jsonRoute([this](const httplib::Request& req) {
              return cloud_.consumeRelinkCode(parseBody(req), deviceOf(req)).dump();
            }));
  http.Get(api + "/user", authed([this](const httplib::Request&, const Caller& caller) {
             return cloud_.profile(caller).dump();
           }));
  http.Get(api + "/stores", authed([this](const httplib::Request&, const Caller& caller) {
             return cloud_.stores(caller).dump();
           }));
  // The pattern takes exactly one path segment, so a name containing a slash does not match.
  http.Get(api + R"(/system-configs/([^/]+))", authed([this](const httplib::Request& req, const Caller&) {
             return cloud_.systemConfig(req.matches[1]).dump();
           }));
  http.Get(api + "/dashboard/widget-snapshot", authed([this](const httplib::Request&, const Caller& caller) {
             return cloud_.widgetSnapshot(caller).dump();
           }));
  // Push and pull hand back finished text, unlike the other calls, whose JSON is dumped here.
  http.Post(api + "/app/sync/push", authed([this](const httplib::Request& req, const Caller& caller) {
              return cloud_.push(caller, deviceOf(req), parseBody(req));
            }));
  http.Post(api + "/app/sync/pull", authed([this](const httplib::Request& req, const Caller& caller) {
              return cloud_.pull(caller, deviceOf(req), parseBody(req));
            }));
  http.Get(api + "/app/sync/counts", authed([this](const httplib::Request& req, const Caller& caller) {
             return cloud_.counts(caller, deviceOf(req)).dump();
           }));
  http.Get(api + "/app/sync/peer-freshness", authed([this](const httplib::Request& req, const Caller& caller) {
             return cloud_.peerFreshness(caller, deviceOf(req)).dump();
           }));
  http.Post(api + "/app/sync/reconcile-quantities", authed([this](const httplib::Request& req, const Caller& caller) {
              return cloud_.reconcileQuantities(caller, deviceOf(req), parseBody(req)).dump();
            }));
  http.Get(api + "/announcements", authed([this](const httplib::Request& req, const Caller& caller) {
             // Header names are compared without regard to case, so this is the same header
             // deviceOf reads as X-Store-Id.
             return cloud_.announcements(caller, headerOf(req, "X-Store-ID")).dump();
           }));
  http.Get(api + "/alerts", authed([this](const httplib::Request&, const Caller& caller) {
             return cloud_.alerts(caller).dump();
           }));
  http.Post(api + R"(/alerts/([^/]+)/read)", authed([this](const httplib::Request& req, const Caller& caller) {
              return cloud_.markAlertRead(caller, req.matches[1]).dump();
            }));

  // Posts a till makes without needing a valid token.
  auto sender = [this](const httplib::Request& req) {
    // Describes who sent a post. A valid token adds the account and user, a refused one only sets
    // token_refused, and no token adds neither, so an expired login never blocks an error report.
    Json meta = {{"device_id", req.get_header_value("X-Device-Id")}, {"user_agent", req.get_header_value("User-Agent")}};
    std::string bearer = bearerOf(req);
    if (!bearer.empty()) {
      try {
        Caller caller = cloud_.authenticate(bearer);
        meta["account_id"] = caller.account_id;
        meta["user_id"] = caller.user_id;
      } catch (const ApiError&) {
        meta["token_refused"] = true;
      }
    }
    return meta;
  };
  http.Post(api + "/logs/client-error", jsonRoute([this, sender](const httplib::Request& req) {
              return cloud_.recordPost("client-error", parseBody(req), sender(req)).dump();
            }));
  http.Post(api + "/support", jsonRoute([this, sender](const httplib::Request& req) {
              // The result of recordPost is not passed on; the sender gets a fixed answer once the
              // call has returned without throwing.
              cloud_.recordPost("support", parseBody(req), sender(req));
              return Json({{"success", true}, {"message", "Thanks, the report reached support."}}).dump();
            }));
  http.Post(api + "/app/admin-till-session", jsonRoute([this](const httplib::Request& req) {
              return cloud_.startTillSession(parseBody(req)).dump();
            }));
  http.Post(api + "/app/admin-till-session/server-time", jsonRoute([this](const httplib::Request& req) {
              return cloud_.tillSessionTime(parseBody(req)).dump();
            }));
  http.Post(api + "/app/admin-till-session/end", jsonRoute([this](const httplib::Request& req) {
              return cloud_.endTillSession(parseBody(req)).dump();
            }));

  // The crash-report service's envelope endpoint: a header line, then item header and
  // payload lines.
  http.Post(R"(/api/([^/]+)/envelope/?)", jsonRoute([this](const httplib::Request& req) {
              std::vector<std::string> lines;
              size_t start = 0;
              // The <= also yields the empty piece after a final newline: "a\nb\n" gives "a", "b"
              // and "". An empty body gives one empty line, which the header check then refuses.
              while (start <= req.body.size()) {
                size_t end = req.body.find('\n', start);
                if (end == std::string::npos) end = req.body.size();
                lines.push_back(req.body.substr(start, end - start));
                start = end + 1;
              }
              Json header = lines.empty() ? Json() : parseJson(lines[0]);
              if (!header.is_object()) throw ApiError(400, "The envelope header is not valid JSON.");
              Json items = Json::array();
              for (size_t i = 1; i < lines.size();) {
                if (lines[i].empty()) {
                  ++i;
                  continue;
                }
                Json item_header = parseJson(lines[i]);
                // An item header on the last line has no payload line and gets an empty text.
                std::string payload_text = i + 1 < lines.size() ? lines[i + 1] : "";
                Json payload = parseJson(payload_text);
                // Whatever does not parse is kept as plain text, so one odd item does not lose the
                // rest of the envelope.
                items.push_back({{"header", item_header.is_discarded() ? Json(lines[i]) : item_header},
                                 {"payload", payload.is_discarded() ? Json(payload_text) : payload}});
                i += 2;
              }
              Json envelope = {{"project", req.matches[1]}, {"header", header}, {"items", items}};
              Json meta = {{"sentry_key", req.get_param_value("sentry_key")},
                           {"user_agent", req.get_header_value("User-Agent")}};
              cloud_.recordPost("envelope", envelope, meta);
              // An envelope without an event_id is still accepted and answered with an empty id.
              return Json({{"id", header.value("event_id", "")}}).dump();
            }));
}

void Server::routeAdmin() {
  auto& http = *http_;
  auto guarded = [this](auto handler) {
    return jsonRoute([this, handler](const httplib::Request& req) {
      // A missing header reads as an empty string and fails on length. Lengths are compared first
      // because sodium_memcmp reads the same number of bytes from both sides.
      std::string given = req.get_header_value("X-Admin-Token");
      // Constant-time comparison: the token is the only guard of these controls.
      if (given.size() != admin_token_.size() || sodium_memcmp(given.data(), admin_token_.data(), given.size()) != 0)
        throw ApiError(401, "The admin token is missing or wrong.");
      Json answer = handler(req);
      // Recorded requests and posts may hold bytes that are not UTF-8, on which a plain dump would
      // throw.
      return printed(answer);
    });
  };
  const std::string admin = "/__admin";

  http.Get(admin + "/health", guarded([](const httplib::Request&) { return Json({{"ok", true}}); }));
  http.Post(admin + "/users", guarded([this](const httplib::Request& req) { return cloud_.adminCreateUser(parseBody(req)); }));
  http.Post(admin + "/access-codes",
            guarded([this](const httplib::Request& req) { return cloud_.adminIssueCode("access", parseBody(req)); }));
  http.Post(admin + "/handoff-codes",
            guarded([this](const httplib::Request& req) { return cloud_.adminIssueCode("handoff", parseBody(req)); }));
  http.Post(admin + "/push", guarded([this](const httplib::Request& req) { return cloud_.adminScriptPush(parseBody(req)); }));
  http.Post(admin + "/announcements",
            guarded([this](const httplib::Request& req) { return cloud_.adminAddBroadcast(parseBody(req)); }));
  http.Post(admin + "/alerts", guarded([this](const httplib::Request& req) { return cloud_.adminAddAlert(parseBody(req)); }));
  http.Post(admin + "/system-configs",
            guarded([this](const httplib::Request& req) { return cloud_.adminSetSystemConfig(parseBody(req)); }));
  // Reading and changing the clock share one call: nullopt stands for no change requested, and the
  // POST below passes its body.
  http.Get(admin + "/clock", guarded([this](const httplib::Request&) { return cloud_.adminClock(std::nullopt); }));
  http.Post(admin + "/clock", guarded([this](const httplib::Request& req) { return cloud_.adminClock(parseBody(req)); }));
  http.Get(admin + "/client-errors", guarded([this](const httplib::Request&) { return cloud_.adminPosts("client-error"); }));
  http.Get(admin + "/support", guarded([this](const httplib::Request&) { return cloud_.adminPosts("support"); }));
  http.Get(admin + "/envelopes", guarded([this](const httplib::Request&) { return cloud_.adminPosts("envelope"); }));
  http.Get(admin + "/command-results", guarded([this](const httplib::Request&) { return cloud_.adminCommandResults(); }));
  http.Get(admin + "/device-reports", guarded([this](const httplib::Request&) { return cloud_.adminDeviceReports(); }));
  // A missing query parameter arrives as an empty string, here and in the rows route.
  http.Get(admin + "/data-hash",
           guarded([this](const httplib::Request& req) { return cloud_.adminDataHash(req.get_param_value("account_id")); }));
  http.Get(admin + "/rows", guarded([this](const httplib::Request& req) {
             return cloud_.adminRows(req.get_param_value("account_id"), req.get_param_value("table"));
           }));

  http.Post(admin + "/scripts", guarded([this](const httplib::Request& req) {
              Json body = parseBody(req);
              auto path = textField(body, "path");
              auto action = textField(body, "action");
              static const std::set<std::string> actions = {"drop", "drop_after", "delay", "status", "html", "unauthorized"};
              if (!path || path->front() != '/' || !action || !actions.count(*action))
                throw ApiError(422, "A script needs a path starting with / and an action: drop, drop_after, delay, status, html or unauthorized.");
              ScriptedAnswer answer;
              answer.path = *path;
              // No method given leaves it empty, which playScript takes as any method.
              answer.method = textField(body, "method").value_or("");
              answer.action = *action;
              // Left at 0 when not given, so that playScript can choose the default for the
              // action.
              answer.status = body.value("status", 0);
              answer.body = body.contains("body") ? body["body"] : Json();
              answer.delay_ms = body.value("delay_ms", int64_t{0});
              int times = body.value("times", 1);
              if (times < 1 || times > 1000) throw ApiError(422, "times must be between 1 and 1000.");
              std::lock_guard lock(control_mutex_);
              // Queues one copy per use: times 3 covers the next three matching requests. All
              // copies go in under one lock, so no other script lands between them.
              for (int i = 0; i < times; ++i) scripts_.push_back(answer);
              // Counts the whole queue, including scripts added by earlier calls.
              return Json({{"pending", scripts_.size()}});
            }));
  http.Delete(admin + "/scripts", guarded([this](const httplib::Request&) {
                std::lock_guard lock(control_mutex_);
                // A request that has already taken its script still plays it, since it works on
                // its own copy.
                scripts_.clear();
                return Json({{"pending", 0}});
              }));
  http.Get(admin + "/requests", guarded([this](const httplib::Request& req) {
             std::string path = req.get_param_value("path");
             int64_t after = 0;
             if (req.has_param("after")) {
               try {
                 // Text that is not a number and a number too large for the type both throw, and
                 // both are answered with 422.
                 after = std::stoll(req.get_param_value("after"));
               } catch (const std::exception&) {
                 throw ApiError(422, "after must be a request's seq number.");
               }
             }
             // Waits until counted requests have finished, so the list does not miss one that is
             // still being answered. The wait releases the lock, which record and finishRequest
             // need to make progress; after two seconds the list is answered as it stands.
             std::unique_lock lock(control_mutex_);
             // A request held open on purpose (a scripted delay) must not stall the list for long.
             request_finished_.wait_for(lock, std::chrono::seconds(2), [this] { return in_flight_ == 0; });
             Json list = Json::array();
             // Only later entries are returned: after=7 starts at 8, so a caller can pass the last
             // seq it saw to get just what is new.
             for (const Json& entry : recorded_)
               if ((path.empty() || entry["path"] == path) && entry["seq"].get<int64_t>() > after) list.push_back(entry);
             return list;
           }));
  http.Delete(admin + "/requests", guarded([this](const httplib::Request&) {
                std::lock_guard lock(control_mutex_);
                // The numbering goes on after a clear, so an "after" value taken earlier does not
                // hide new requests.
                recorded_.clear();
                return Json({{"success", true}});
              }));
}

}  // namespace localcloud
