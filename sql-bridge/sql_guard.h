#pragma once
// What one SQL statement may reach and how much it may take: files opened by ATTACH or
// written by VACUUM INTO stay where the owner of the connection allows, one value holds at
// most kMaxValueBytes, one select answer at most kMaxAnswerBytes. Pure SQLite and no threads:
// the WebAssembly core compiles it too.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

struct sqlite3;

namespace sqlbridge {

// SQLite's length limit on every connection: the largest string, blob or row. Product photos
// kept as data URLs and synced payloads are a few megabytes at most.
inline constexpr int kMaxValueBytes = 64 * 1024 * 1024;

// The most one select answer may take once converted (estimated as it is built; a blob byte
// becomes one JSON number, 16 bytes). Far above any screen's page of rows.
inline constexpr std::size_t kMaxAnswerBytes = 256u * 1024u * 1024u;

// Whether SQL may open the file `path` (as SQLite will open it: relative to the working
// folder unless absolute). Called while a statement is prepared or run.
using FilePolicy = std::function<bool(const std::string& path)>;

// Sets the length limit and an authorizer on `db`: ATTACH (and the attach VACUUM INTO does
// underneath) of a file the policy refuses fails with a FileOutsideScope error; in-memory and
// temporary databases are always allowed; an ATTACH whose file name is not written out as
// text is refused, since it cannot be checked before it runs. An empty policy refuses every
// file. `uri_names`: the connection reads "file:" names as URIs. The guard lives until the
// connection closes.
void guardConnection(sqlite3* db, FilePolicy policy, bool uri_names);

// The file an ATTACH name opens: nullopt for an in-memory or temporary database; otherwise
// the path as SQLite would open it (a "file:" URI decoded when `uri_names`). Throws
// std::invalid_argument for a URI SQLite would refuse or one naming its own VFS.
std::optional<std::string> attachedFile(const std::string& name, bool uri_names);

// "%XX" decoding; a "%" not followed by two hex digits stays as it is. With `plus_is_space`
// (query strings) "+" reads as a space.
std::string percentDecode(const std::string& text, bool plus_is_space = false);

// The finished sentence of the guard's last refusal on `db`, if the last error was one.
std::optional<std::string> guardRefusal(sqlite3* db);

}  // namespace sqlbridge
