#pragma once
// Helpers shared by the cloud's source files.
#include "cloud.h"

#include <set>
#include <string>
#include <string_view>

namespace localcloud {

struct Cloud::Reach {
  bool account_wide = false;
  std::set<std::string> stores;  // live stores the caller may read and write
  bool contains(const std::string& store_id) const { return stores.count(store_id) > 0; }
};

// Outside JSON nested deeper than this is refused before it is parsed: a value's depth costs
// stack when it is destroyed or printed, and no request needs more than a few levels.
inline constexpr int kMaxJsonDepth = 100;
// The parsed text, or a discarded value (is_discarded) when it is not valid JSON or nests
// deeper than kMaxJsonDepth.
Json parseJson(std::string_view text);

std::string sha256Hex(const std::string& text);
std::string randomHex(size_t bytes);
std::string randomDigits(size_t count);
// The text member `key`, when it is a non-empty text.
std::optional<std::string> textField(const Json& object, const char* key);
// True for tables a till may push: the local schema's business tables.
bool isSyncedTable(const std::string& table);
// True when the payload holds every column the till's schema cannot store a row of `table`
// without: enough to make the row from it alone.
bool carriesWholeRow(const std::string& table, const Json& payload);
std::string lowerCase(std::string text);
// A libsodium password hash (Argon2id, interactive limits).
std::string hashPassword(const std::string& password);
// The JSON text of one synced row: its columns plus the server's sync fields.
inline constexpr const char* kRowJson =
    "json_set(data, '$.id', id, '$._deleted', deleted, '$._version', version, '$.updated_at', updated_at)";

}  // namespace localcloud
