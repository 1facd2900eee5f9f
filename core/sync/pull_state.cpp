// The run's state as plain JSON for the shell, and back again with every field checked.
#include "pull.h"

namespace core::sync {

namespace {

// The keys here are the ones fromArgument reads back from pageCursor, and pullRequest sends the
// same pair to the server, so a renamed key would have to change in all three.
Json cursorJson(const PullCursor& cursor) { return Json{{"updated_at", cursor.updated_at}, {"id", cursor.id}}; }

// A std::set iterates in sorted order, so equal sets give the same list whatever order the names
// were added in.
Json textList(const std::set<std::string>& values) {
  Json list = Json::array();
  for (const auto& value : values) list.push_back(value);
  return list;
}

// Duplicates collapse and the incoming order is dropped, which suits the membership sets this
// fills.
std::set<std::string> textSet(const ArgumentValue& value) {
  std::set<std::string> out;
  for (const auto& item : value.optionalItems()) out.insert(item.text());
  return out;
}

// A list of objects with the given text fields, as the state hands them out.
Json objectList(const ArgumentValue& value) {
  Json out = Json::array();
  for (const auto& item : value.optionalItems()) out.push_back(item.object());
  return out;
}

}  // namespace

// Each key must match one that fromArgument reads, or the value is lost between two steps of a
// run. The offsets and cursors are lists of pairs in memory and become objects keyed by table
// here, so if a table stood in a list twice its last entry would win.
Json PullState::toJson() const {
  Json offsets = Json::object();
  for (const auto& [table, count] : page_offset) offsets[table] = count;
  Json cursors = Json::object();
  for (const auto& [table, cursor] : page_cursor) cursors[table] = cursorJson(cursor);
  Json updated = Json::array();
  for (const auto& table : updated_tables) updated.push_back(table);
  Json critical = Json::array();
  for (const auto& table : setup_critical) critical.push_back(table);
  // Unset optionals are written as null rather than left out, so the shell sees the same set of
  // keys at every step.
  return Json{{"runId", run_id ? Json(*run_id) : Json()},
              {"storeId", store},
              {"windowTime", window_time ? Json(*window_time) : Json()},
              {"pages", pages},
              {"lastSynced", Json(last_synced)},
              {"pageOffset", std::move(offsets)},
              {"pageCursor", std::move(cursors)},
              {"skippedTables", textList(skipped_tables)},
              {"warnedTables", textList(warned_tables)},
              {"deferred", deferred},
              {"movementsHeld", movements_held ? Json(*movements_held) : Json()},
              {"setupCritical", std::move(critical)},
              {"setupReadySignalled", setup_ready_signalled},
              {"reachedEnd", reached_end},
              {"more", more},
              {"pulled", pulled},
              {"updatedTables", std::move(updated)},
              {"skipped", skipped},
              {"uniqueSkipCounts", unique_skip_counts},
              {"reports", reports},
              {"recost", recost},
              {"refusal", refusal}};
}

// Reads back what toJson wrote, field by field through the argument's typed accessors. Fields read
// with a plain accessor must be given, while those read with an optional one fall back to the
// value a new run starts from.
PullState PullState::fromArgument(const ArgumentValue& value) {
  value.object();
  PullState state;
  state.run_id = value.field("runId").optionalText();
  state.store = value.field("storeId").text();
  state.window_time = value.field("windowTime").optionalText();
  state.pages = value.field("pages").integer();
  // Zero is valid and means no page has been counted yet, which is also the one case where
  // windowTime may be null.
  if (state.pages < 0) value.field("pages").refuse("a count of pages");
  // Windows complete at the first page's server time, so a later page cannot come without it.
  if (state.pages > 0 && !state.window_time) value.field("windowTime").refuse("the first page's server time");
  for (const auto& [table, time] : value.field("lastSynced").members()) state.last_synced[table] = time.text();
  for (const auto& [table, count] : value.field("pageOffset").members()) state.page_offset.emplace_back(table, count.integer());
  for (const auto& [table, cursor] : value.field("pageCursor").members())
    state.page_cursor.emplace_back(table, PullCursor{cursor.field("updated_at").text(), cursor.field("id").text()});
  state.skipped_tables = textSet(value.field("skippedTables"));
  state.warned_tables = textSet(value.field("warnedTables"));
  // A missing flag counts as false, except for more below, which counts as true so that a state
  // silent on the matter goes on asking for pages.
  state.deferred = value.field("deferred").optionalBoolean().value_or(false);
  state.movements_held = value.field("movementsHeld").optionalText();
  // Null stands for no hold; other text is refused here so that later steps can compare against
  // these two words alone.
  if (state.movements_held && *state.movements_held != "position" && *state.movements_held != "complete")
    value.field("movementsHeld").refuse("\"position\", \"complete\" or null");
  for (const auto& table : value.field("setupCritical").optionalItems()) state.setup_critical.push_back(table.text());
  state.setup_ready_signalled = value.field("setupReadySignalled").optionalBoolean().value_or(false);
  state.reached_end = value.field("reachedEnd").optionalBoolean().value_or(false);
  state.more = value.field("more").optionalBoolean().value_or(true);
  state.pulled = value.field("pulled").optionalInteger().value_or(0);
  for (const auto& table : value.field("updatedTables").optionalItems()) state.updated_tables.push_back(table.text());
  state.skipped = objectList(value.field("skipped"));
  for (const auto& [key, count] : value.field("uniqueSkipCounts").members()) state.unique_skip_counts[key] = count.integer();
  state.reports = objectList(value.field("reports"));
  // The two absent cases differ: recost becomes an empty object that can be filled by key, refusal
  // becomes null, meaning there was none.
  auto recost = value.field("recost");
  state.recost = recost.isMissing() ? Json::object() : recost.object();
  auto refusal = value.field("refusal");
  state.refusal = refusal.isMissing() ? Json() : refusal.object();
  return state;
}

// Builds the part of the state the server needs to choose the next rows: the last times, the
// offsets and the cursors. Its keys are snake_case while toJson writes camelCase for the shell, so
// the two shapes have to be changed separately.
Json pullRequest(const PullState& state) {
  Json offsets = Json::object();
  for (const auto& [table, count] : state.page_offset) offsets[table] = count;
  Json cursors = Json::object();
  for (const auto& [table, cursor] : state.page_cursor) cursors[table] = cursorJson(cursor);
  return Json{{"last_synced", Json(state.last_synced)}, {"page_offset", std::move(offsets)}, {"page_cursor", std::move(cursors)}};
}

}  // namespace core::sync
