#pragma once
// The audit log: who did what to which row, queued for push like any business row.
#include "../rpc/call_context.h"
#include "../util/ids.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::db {

struct AuditEntry {
  std::string action;
  std::string table_name;
  Json record_id;  // text or null
  Json details;    // null for none
  std::optional<std::string> store_id;
  std::optional<std::string> correlation_id;
  std::optional<std::string> user_id;
  // The details already printed as JSON text, used instead of `details`: a write that printed
  // the row for its queue entry hands over the same text rather than printing it again.
  std::optional<std::string> details_text;
};

// Writes the audit row and its queue row. A burst of LOGIN_FAILED for one record before a
// sync becomes one row with a count.
void logAction(CallContext& context, const AuditEntry& entry);

// An audit row ready to insert: its id (drawn from the id source), its columns and the
// payload of its queue entry, stamped `now`.
struct PreparedAudit {
  std::string id;
  std::string_view now;  // the caller's text, kept until the row is inserted
  std::optional<std::string> user_id;
  std::optional<std::string> store_id;
  std::string action;
  std::string table_name;
  Json record_id;
  std::optional<std::string> details;  // the details column's text
  std::optional<std::string> correlation_id;
  std::string payload;
};
// What prepareAudit prints alike for the rows of one write (who, where, what and which
// table), kept from one row to the next by a caller preparing many.
struct AuditPrintCache {
  std::optional<std::string> user_id;
  std::optional<std::string> store_id;
  std::string action;
  std::string table_name;
  std::string printed;  // those four fields as the payload carries them
  bool filled = false;
};
// Draws the id from `random` and prints the row as logAction does, without writing; never
// merged. The entry's texts are moved into the row; `now` must outlive it. With a `cache`,
// the fields it keeps are printed once for as long as they stay the same.
PreparedAudit prepareAudit(CallContext& context, AuditEntry&& entry, const std::string& now, const RandomSource& random,
                           AuditPrintCache* cache = nullptr);
// Inserts the rows in order; their queue entries are the caller's.
void insertAuditRows(CallContext& context, const std::vector<PreparedAudit>& rows);

bool isDedupableAuditAction(const std::string& action);

// Every audit action constant; each value equals its name.
const std::vector<std::string>& auditActions();

}  // namespace core::db
