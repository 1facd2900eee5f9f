/*
 * Decides, while SQLite compiles a statement, which database files SQL may attach, and keeps the
 * reason for a denial until the error is reported. guardConnection ties a Guard to the connection
 * and registers authorize with it; authorize has attachedFile reduce an ATTACH name to a path, or
 * to nothing, and asks the policy about a path. A denial leaves its sentence in the Guard, where
 * guardRefusal finds it when sqlError builds the exception, before another SQLite call replaces
 * the error code.
 */
#include "sql_guard.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

namespace sqlbridge {

namespace {

constexpr const char* kClientDataName = "tavimor.guard";

struct Guard {
  FilePolicy policy;
  bool uri_names = false;
  std::string refusal;  // the sentence of the last denial
};

// SQLITE_DENY surfaces as SQLITE_AUTH with a generic message, so the useful sentence is kept here.
int deny(Guard& guard, std::string sentence) {
  guard.refusal = std::move(sentence);
  return SQLITE_DENY;
}

int authorize(void* data, int action, const char* arg1, const char* arg2, const char*, const char*) {
  Guard& guard = *static_cast<Guard*>(data);
  if (action == SQLITE_ATTACH) {
    if (!arg1)
      return deny(guard,
                  "ATTACH needs its database file name written out as text in the statement, so that where it "
                  "points can be checked.");
    const std::string name = arg1;
    std::optional<std::string> file;
    // SQLite's C code calls this function, so a rejected URI becomes a denial instead of an
    // exception crossing its frames.
    try {
      file = attachedFile(name, guard.uri_names);
    } catch (const std::invalid_argument&) {
      return deny(guard, "The database name \"" + name + "\" cannot be attached: it must be a plain file path.");
    }
    if (!file) return SQLITE_OK;
    // An empty std::function tests false and falls through to the denial; calling it would throw.
    if (guard.policy && guard.policy(*file)) return SQLITE_OK;
    return deny(guard, "The file \"" + name +
                           "\" lies outside the application's folders and the files picked in a dialog, so SQL "
                           "may not open or write it.");
  }
  if (action == SQLITE_PRAGMA && arg1 && arg2) {
    // These move where SQLite writes its files, for every connection of the process.
    const std::string pragma = arg1;
    if (pragma == "temp_store_directory" || pragma == "data_store_directory")
      return deny(guard, "The folder where the database keeps its files cannot be changed from SQL.");
  }
  return SQLITE_OK;
}

}  // namespace

std::string percentDecode(const std::string& text, bool plus_is_space) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie within the text: "%2F" gives 2 * 16 + 15 = 47, "/", while a trailing
    // "%2" is copied as it is.
    if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> attachedFile(const std::string& name, bool uri_names) {
  // "" is a private temporary database; ":memory:" an in-memory one.
  if (name.empty() || name == ":memory:") return std::nullopt;
  if (!uri_names || name.compare(0, 5, "file:") != 0) return name;
  // The URI rules SQLite applies: an authority, when given, must be empty or "localhost";
  // the path ends at "?" or "#" and is percent-decoded; mode=memory opens no file.
  std::string rest = name.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    // For "//localhost/data/a.db" the slash is at 11, the authority is the 9 characters from 2,
    // and "/data/a.db" remains.
    const size_t slash = rest.find('/', 2);
    const std::string authority = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!authority.empty() && authority != "localhost") throw std::invalid_argument("authority");
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  // Cut before decoding, so that an encoded delimiter stays in the path: "a%3Fb" names the file
  // "a?b".
  const size_t end = rest.find_first_of("?#");
  const std::string path = percentDecode(rest.substr(0, end));
  bool memory = path == ":memory:";
  if (end != std::string::npos && rest[end] == '?') {
    std::string query = rest.substr(end + 1);
    query = query.substr(0, query.find('#'));
    size_t start = 0;
    // Without a further "&", amp is the query's size and start lands one past it, which ends the
    // loop.
    while (start <= query.size()) {
      size_t amp = query.find('&', start);
      if (amp == std::string::npos) amp = query.size();
      const std::string pair = query.substr(start, amp - start);
      start = amp + 1;
      const size_t eq = pair.find('=');
      const std::string key = percentDecode(pair.substr(0, eq));
      const std::string value = eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1));
      if (key == "vfs") throw std::invalid_argument("vfs");  // another VFS could put the file anywhere
      if (key == "mode" && value == "memory") memory = true;
    }
  }
  if (memory) return std::nullopt;
  // A decoded %00 would end the path early for C code, so the policy could judge another name than
  // the one opened.
  if (path.find('\0') != std::string::npos) throw std::invalid_argument("nul");
  if (path.empty()) return std::nullopt;  // "file:" alone is a temporary database
  return path;
}

// The policy may be called until the connection closes, so whatever it refers to must live as
// long.
void guardConnection(sqlite3* db, FilePolicy policy, bool uri_names) {
  auto* guard = new Guard{std::move(policy), uri_names, {}};
  sqlite3_set_clientdata(db, kClientDataName, guard, [](void* p) { delete static_cast<Guard*>(p); });
  sqlite3_set_authorizer(db, authorize, guard);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
}

std::optional<std::string> guardRefusal(sqlite3* db) {
  // The low byte of an extended code is its primary code. Later statements that succeed do not
  // erase the refusal, so the sentence alone proves nothing about the last error.
  if (!db || (sqlite3_extended_errcode(db) & 0xff) != SQLITE_AUTH) return std::nullopt;
  auto* guard = static_cast<Guard*>(sqlite3_get_clientdata(db, kClientDataName));
  if (!guard || guard->refusal.empty()) return std::nullopt;
  return guard->refusal;
}

}  // namespace sqlbridge
