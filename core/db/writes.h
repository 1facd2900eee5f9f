#pragma once
// The four generic writes every business row goes through: they keep the sync columns,
// stamp and protect store ownership, queue the change for push, write the audit row and keep
// a batch's quantity in step with its stock movements. They run inside the call's transaction.
#include "../rpc/arguments.h"
#include "../rpc/call_context.h"

#include <optional>
#include <string>
#include <vector>

namespace core::db {

struct WriteOptions {
  std::optional<std::string> store_id;        // the store to stamp and check instead of the active one
  std::optional<std::string> action;          // the audit action instead of the default
  std::optional<std::string> correlation_id;  // ties one operation's audit rows together
  Json audit_details = Json::object();        // merged into the audit details (update only)

  // Reads {storeId, action, correlationId, auditDetails}; left off means no options.
  static WriteOptions from(const ArgumentValue& options);
};

// Answers the row's id (the given one or a new UUID).
std::string insert(CallContext& context, const std::string& table, const Json& row, const WriteOptions& options = {});
void update(CallContext& context, const std::string& table, const std::string& id, const Json& changes,
            const WriteOptions& options = {});
// What updateEach needs of a row, as the caller has read it in this transaction.
struct KnownRow {
  int64_t rowid = 0;
  Json version;    // its `_version` as read
  Json store_id;   // its `store_id` as read (null for a table without one)
};
// One row's changes for updateEach.
struct RowChanges {
  std::string id;
  Json fields;
  // The row as read just now, which spares reading it again; none to have it read.
  std::optional<KnownRow> read = std::nullopt;
};
// `update` of each row in turn, storing the same rows, queue entries (merged as `update`
// merges them) and audit rows in the same order, with the ids drawn in the same order; rows
// of one shape are written a few dozen per statement. A missing row is skipped.
void updateEach(CallContext& context, const std::string& table, const std::vector<RowChanges>& rows,
                const WriteOptions& options = {});
void softDelete(CallContext& context, const std::string& table, const std::string& id, const WriteOptions& options = {});
void remove(CallContext& context, const std::string& table, const std::string& id, const WriteOptions& options = {});

// Refuses every write while a support session only inspects this till.
void assertWritable(CallContext& context);

// What the stock ledger decides for a batch when a movement of `quantity` is written
// (`forward`) or soft-deleted (not `forward`).
struct BatchResolution {
  double quantity;  // what the batch should now hold
  double stored;    // what it holds now
};
using BatchResolver = std::optional<BatchResolution> (*)(CallContext& context, const std::string& batch_id, double quantity,
                                                          bool forward);
// Installed by the stock ledger; without one, movements leave batches alone.
void setBatchResolver(BatchResolver resolver);

// "  Aspirin " becomes "aspirin", as product and category names are stored.
std::string normaliseName(const std::string& name);

}  // namespace core::db
