/*
 * Formats crashes as bounded text and stores them through db::insert and db::update. A live crash
 * goes through logCrash, which builds its text with crashContent, then either counts it on a
 * waiting row or inserts a new one. Crashes queued earlier go through flushPendingCrashes, which
 * formats them itself and gives each new record its own row. Both paths cut the fingerprint to the
 * same length, on which the lookup in logCrash depends.
 */
#include "crash_log.h"

#include "../db/writes.h"
#include "../util/js_json.h"
#include "core/app_constants.h"
#include "limits.h"

#include <algorithm>

namespace core::crash {

namespace {

std::string upper(std::string text) {
  // The parameter is unsigned because std::toupper is undefined for a negative char, which a byte
  // above 0x7F can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

Json userId(CallContext& context) {
  const auto& id = context.session().current_user_id;
  return id ? Json(*id) : Json("anonymous");
}

std::string header(const char* tag, const std::string& platform, bool fatal, const std::string& message) {
  return std::string("[") + tag + "] [" + upper(platform) + "] " + (fatal ? "FATAL: " : "") + message;
}

bool hasContext(const Json& context) {
  if (context.is_null()) return false;
  if (context.is_object() || context.is_array()) return !context.empty();
  // A scalar counts as context even when it is 0, false or an empty text.
  return true;
}

}  // namespace

std::string crashContent(const Crash& crash) {
  const CrashPage& page = crash.page;
  std::string content = header("CRASH", page.platform, crash.is_fatal, truncateForLog(crash.message, MAX_CRASH_MESSAGE_LENGTH));
  content += "\n\nDevice: " + page.device_label + " (" + page.device_id + ")";
  if (hasContext(crash.context))
    content += "\nContext: " + truncateToLimit(toJsJson(crash.context), MAX_CRASH_CONTEXT_LENGTH);
  content += "\n\nStack:\n" + truncateToLimit(crash.stack, MAX_CRASH_STACK_LENGTH);
  content += "\n\nUA: " + page.user_agent;
  content += "\nURL: " + page.url;
  // The user agent, address and device label have no cap of their own, so the whole is cut once
  // more.
  return truncateToLimit(content, MAX_CRASH_CONTENT_LENGTH);
}

CrashLogged logCrash(CallContext& context, const Crash& crash) {
  auto& database = context.db();
  std::string fingerprint = jsPrefix(crash.page.fingerprint, MAX_FINGERPRINT_LENGTH);
  std::string content = crashContent(crash);
  std::string now = context.nowIso();
  // A synced or deleted row does not match, so the next crash with that fingerprint starts a new
  // row at 1.
  Json existing = database.query(
      "SELECT id, occurrence_count FROM feedback WHERE type = 'bug' AND fingerprint = ? AND _synced = 0 "
      "AND COALESCE(_deleted, 0) = 0 ORDER BY created_at DESC, rowid DESC LIMIT 1",
      Json::array({fingerprint}));
  if (!existing.empty()) {
    const Json& row = existing[0];
    // A row without an integer count stands for one crash, so this one makes it 2.
    int64_t count = (row["occurrence_count"].is_number_integer() ? row["occurrence_count"].get<int64_t>() : 1) + 1;
    std::string note = "(Repeated " + std::to_string(count) + " times, most recently " + now + ")";
    // The note must survive the cut, so its length and the two line breaks come off first: a note
    // of 58 units leaves 15940 for the crash text.
    std::size_t room = MAX_CRASH_CONTENT_LENGTH - jsLength(note) - 2;
    std::string id = row["id"].get<std::string>();
    // The text comes from the present crash, not from the stored row, so notes do not pile up.
    db::update(context, CRASH_REPORT_TABLE, id,
               Json{{"occurrence_count", count}, {"last_occurred_at", now}, {"content", truncateToLimit(content, room) + "\n\n" + note}});
    context.log("log", "[Logger] Crash log coalesced into existing feedback row (\xC3\x97" + std::to_string(count) + ")");
    return {id, count};
  }
  std::string id = db::insert(context, CRASH_REPORT_TABLE,
                              Json{{"user_id", userId(context)},
                                   {"type", "bug"},
                                   {"content", content},
                                   {"contact_email", constants::SYSTEM_EMAIL},
                                   {"status", "pending"},
                                   {"fingerprint", fingerprint},
                                   {"occurrence_count", 1},
                                   {"last_occurred_at", now},
                                   {"created_at", now}});
  context.log("log", "[Logger] Crash log written to local database");
  return {id, 1};
}

int64_t flushPendingCrashes(CallContext& context, const std::vector<PendingCrash>& records) {
  auto& database = context.db();
  int64_t inserted = 0;
  for (const PendingCrash& record : records) {
    // Deleted rows match too, so a deleted report is not brought back. A record without an id is
    // inserted on every flush.
    if (!record.id.empty() && !database.query("SELECT 1 FROM feedback WHERE id = ?", Json::array({record.id})).empty()) continue;
    std::string content = header("QUEUED CRASH", record.platform, record.is_fatal,
                                 truncateForLog(record.message, MAX_CRASH_MESSAGE_LENGTH));
    content += "\n\nStack:\n" + truncateToLimit(record.stack, MAX_CRASH_STACK_LENGTH);
    content += "\n\nUA: " + record.user_agent;
    content += "\nURL: " + record.url;
    Json row{{"user_id", userId(context)},
             {"type", "bug"},
             {"content", truncateToLimit(content, MAX_CRASH_CONTENT_LENGTH)},
             {"contact_email", constants::SYSTEM_EMAIL},
             {"status", "pending"},
             {"fingerprint", jsPrefix(record.fingerprint, MAX_FINGERPRINT_LENGTH)},
             {"occurrence_count", 1},
             {"last_occurred_at", record.timestamp},
             {"created_at", record.timestamp}};
    if (!record.id.empty()) row["id"] = record.id;
    db::insert(context, CRASH_REPORT_TABLE, row);
    ++inserted;
  }
  return inserted;
}

bool hasPendingNonCrashFeedback(CallContext& context) {
  // The left join keeps queue entries whose feedback row is gone: the comparison is then NULL,
  // becomes 0, and the entry counts as not a crash. So does a bug without a fingerprint.
  Json rows = context.db().query(
      "SELECT 1 FROM _sync_queue q LEFT JOIN feedback f ON f.id = q.record_id WHERE q.table_name = 'feedback' "
      "AND COALESCE(f.type = 'bug' AND f.fingerprint IS NOT NULL, 0) = 0 LIMIT 1");
  return !rows.empty();
}

}  // namespace core::crash
