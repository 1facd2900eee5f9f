#pragma once
// The database side of the sync push: which queued changes go out and in which batches, what
// each change looks like on the wire, and settling the server's answer for a batch. The shell
// sends the requests; every step here is one transaction, and the server's answer is outside
// input: table names count only when they name a synced table here, and ids only when they
// name a change of the batch that was sent.
#include "../rpc/call_context.h"
#include "commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::sync {

inline constexpr std::size_t PUSH_BATCH_SIZE = 50;
// A backorder movement this many places past a batch's end still travels with its sale.
inline constexpr std::size_t BACKORDER_REACH = 10;

// One change as pushed: the queue rows it stands for (several when UPDATEs were merged).
struct PushChange {
  int64_t id = 0;  // the first queue row's id, which the server's answer names
  std::string table_name;
  std::string record_id;
  std::string operation;
  std::vector<int64_t> queue_ids;
};

struct PushBatch {
  std::optional<std::string> store_id;
  std::vector<PushChange> changes;
};

struct PreparedPush {
  std::vector<PushBatch> batches;
  Json reports;  // {stock_fingerprint, table_fingerprint, queue_state}
  int64_t queue_depth = 0;
  int64_t pending_results = 0;
};

// Loads the due queue (every row when manual), holds back rows behind an older row of the
// same record that is backing off, puts categories first, merges runs of UPDATEs of one
// record and cuts batches; gives store-less products a store first and builds the reports.
PreparedPush preparePush(CallContext& context, bool manual, const std::optional<std::string>& store_id,
                         const Json& delivered_ages);

// A queue row as it was when its change was shaped: it settles only while it still holds
// this payload (an edit made meanwhile is merged into it and must go out again).
struct SentRow {
  int64_t id = 0;
  std::string payload;
  int64_t retry_count = 0;
  std::string created_at;
};

struct SettleEntry {
  int64_t id = 0;
  std::string table_name;
  std::string record_id;
  std::string operation;
  std::optional<std::string> fields;  // the sent payload's field list, for a conflict record
  std::vector<SentRow> rows;
};

struct ShapedBatch {
  std::optional<std::string> store_id;
  Json changes = Json::array();  // the entries as sent
  std::vector<SettleEntry> settle;
  std::vector<int64_t> rejected;  // queue ids refused here before sending
};

// Builds the entries to send from the queue rows as they are now; changes this device
// refuses itself are failed and reported at once, and left out.
ShapedBatch shapePushBatch(CallContext& context, const PushBatch& batch);

struct PushAnswerOutcome {
  int64_t pushed = 0;
  int64_t unconfirmed = 0;  // queue rows the answer neither confirmed nor refused; left queued
  bool batch_failed = false;
  std::vector<std::string> notices;  // warning toasts
  std::vector<SyncCommand> commands;
  Json delivered_ages;
};

// Settles one batch with the server's answer (whatever it holds). A change is settled only
// when the answer confirms its record (`versions`, `id_map`, `purged_ids`) or refuses it.
PushAnswerOutcome applyPushAnswer(CallContext& context, const ShapedBatch& batch, const Json& answer);

// A batch that could not be sent: every row of it backs off with the message.
void failPushBatch(CallContext& context, const ShapedBatch& batch, const std::string& message);

Json toJson(const PushBatch& batch);
Json toJson(const ShapedBatch& batch);

}  // namespace core::sync
