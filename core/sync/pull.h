#pragma once
// The database side of the pull: the shell sends each request and hands every answer to
// `applyPullPage`, which settles the page in one transaction together with its windows. The
// run's state between pages is plain JSON the shell holds; it comes back as outside input.
#include "../rpc/arguments.h"
#include "../rpc/call_context.h"
#include "../stock/ledger.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace core::sync {

inline constexpr int MAX_PULL_PAGES = 1000;
inline constexpr int UNIQUE_SKIP_GIVE_UP = 5;

struct PullCursor {
  std::string updated_at;
  std::string id;
};

// Everything a run carries from page to page.
struct PullState {
  std::optional<std::string> run_id;
  std::string store;  // the window store: the run's store id, or "" without one
  std::optional<std::string> window_time;  // the first page's server time
  int64_t pages = 0;
  std::map<std::string, std::string> last_synced;
  std::vector<std::pair<std::string, int64_t>> page_offset;  // in order of first receipt
  std::vector<std::pair<std::string, PullCursor>> page_cursor;
  std::set<std::string> skipped_tables;  // tables with a held-back row in this run
  std::set<std::string> warned_tables;   // tables without local schema, warned once
  bool deferred = false;                 // a movement's delta was deferred in this run
  std::optional<std::string> movements_held;  // "position" or "complete", settled at the end
  std::vector<std::string> setup_critical;    // set-up-critical tables not complete yet
  bool setup_ready_signalled = false;
  bool reached_end = false;
  bool more = true;  // some table had more on the last page
  int64_t pulled = 0;
  std::vector<std::string> updated_tables;
  Json skipped = Json::array();  // [{table, recordId, reason}]
  Json unique_skip_counts = Json::object();
  Json reports = Json::array();  // deferred deltas due for a report
  Json recost = Json::object();  // rows kept for re-costing after the pull
  Json refusal = nullptr;

  Json toJson() const;
  // Refuses (INVALID_ARGUMENT) a state that is not one this core handed out in shape.
  static PullState fromArgument(const ArgumentValue& value);
};

// What one row's application adds to the page.
struct PullPageContext {
  explicit PullPageContext(PullState& run) : state(run) {}
  PullState& state;
  // Batches touched on the page, with their pending delta and inbound change, in order.
  std::vector<std::pair<std::string, stock::MovementChange>> touched;
  std::unordered_map<std::string, std::size_t> touched_at;

  void touch(const std::string& batch, const stock::MovementChange& change);
};

// What the rows of one table on a page need to know before they land, read with one query each
// for the whole page rather than one per row. Rows written since are kept apart, so that an id
// the page repeats is looked up again.
struct PulledTable {
  std::string name;
  // The columns a pulled value may write: name -> position in the list given. The sync columns
  // and a batch's quantity are set here, never from the row.
  std::unordered_map<std::string_view, std::size_t> writable;
  std::vector<std::string_view> column_names;
  // Indexed columns an UPDATE leaves out when the pulled text equals the stored text, so their
  // index entries are not rewritten in place: positions in the list given. None on a table with
  // triggers, and never a foreign key's column, so no trigger or check sees a different statement.
  std::vector<std::size_t> unchanged_skippable;
  struct StoredRow {
    std::optional<std::string> batch;  // the batch it names (movements only)
    std::vector<Json> kept;            // its values of `unchanged_skippable`, in that order
  };
  // The rows already here.
  std::unordered_map<std::string, StoredRow> stored;
  // Rows with queued local changes: id -> whether those changes keep the pulled row out.
  std::unordered_map<std::string, bool> queued;
  // For movements: the batches they name that are here.
  std::unordered_set<std::string> batches_here;
  // Ids written on this page: looked up afresh if the page names them again.
  std::unordered_set<std::string> written;
  // Whether a declared foreign key of some table points here (then a tombstone of a row this
  // device never had is still kept, so rows that name it can land); read when first needed.
  std::optional<bool> referenced;
  // The statement text for each set of written columns (their positions), inserts and updates apart.
  std::unordered_map<std::string, std::string> statements;
};

// Reads what `rows` (the table's rows on a page) need; `columns` must outlive the result.
PulledTable readPulledTable(CallContext& context, const std::string& table, const Json& rows,
                            const std::vector<std::string>& columns);

struct PulledRecordResult {
  bool counted = false;
  bool skipped = false;
};

// The table's local column names; refuses a table this device does not have.
const std::vector<std::string>& getValidColumns(CallContext& context, const std::string& table);

// Writes one pulled row unless a queued local change protects it (see pull.cpp). A row the
// database refuses (a constraint, a missing required field) is skipped, not fatal; a tombstone
// of a row this device does not hold is not applied.
PulledRecordResult applyPulledRecord(CallContext& context, const std::string& table, const Json& row,
                                     const std::vector<std::string>& columns, PullPageContext& page);
// The same for a row of a page whose table was read once for all its rows.
PulledRecordResult applyPulledRecord(CallContext& context, const Json& row, PulledTable& table, PullPageContext& page);

// {storeId, accessibleStores, storeDeleted} when the answer refuses `store`, else null.
Json readStoreRefusal(const Json& answer, const std::string& store);

struct PullStep {
  PullState state;
  Json request;  // null when the run has no further page to ask for
};

// Restores spent windows, reads the start position, settles waiting deltas.
PullStep beginPull(CallContext& context, const std::optional<std::string>& run_id, const std::optional<std::string>& store,
                   const Json& unique_skip_counts);

struct PageOutcome {
  PullStep step;
  int64_t pulled = 0;
  std::vector<std::string> updated_tables;
  bool setup_critical_ready = false;
};
PageOutcome applyPullPage(CallContext& context, PullState state, const Json& answer);

// Re-costs, settles the held movement window and the last deltas, reports skipped rows.
PullState finishPull(CallContext& context, PullState state);

// The body of the next request.
Json pullRequest(const PullState& state);

}  // namespace core::sync
