/*
 * Turns named operations on products, sales, prescriptions, users, stock, stores and the sync
 * queue into SQL and answers with JSON. registerFacadeOperations ties each name to a function of
 * the unnamed namespace; a call brings a CallContext and a JSON list, which the functions that
 * take arguments read through Arguments so that a wrong type is refused by name. Values from the
 * caller are bound, and the bound list must follow the order of the placeholders. Most writes go
 * through db::insert, db::update and db::softDelete; restoreUser and forceSyncAllData run their
 * own SQL, so they call assertWritable, fill the sync queue and touch the tables themselves.
 */
#include "facade.h"

#include "../db/audit.h"
#include "../db/catalog.h"
#include "../db/instants.h"
#include "../db/schema.h"
#include "../db/sync_queue.h"
#include "../db/writes.h"
#include "../money/money.h"
#include "../rpc/arguments.h"
#include "../stock/ledger.h"
#include "../util/errors.h"
#include "../util/ids.h"
#include "../util/js_json.h"
#include "../util/time.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex>
#include <set>

namespace core::repo {

namespace {

using db::quoteIdentifier;

// A page number or page size: left off or below 1 reads as the default; a fraction is cut.
int64_t positiveOr(const ArgumentValue& value, int64_t fallback) {
  constexpr double kLargest = 1e9;  // keeps page × size far from overflowing
  auto number = value.optionalNumber();
  if (!number || *number < 1) return fallback;
  // Too large a number is refused instead of being cut to the limit, so the caller learns of it
  // and does not get some other page.
  if (*number > kLargest) value.refuse("a number from 1 to 1000000000");
  // The cast drops the fraction: 2.9 gives 2, while 0.5 has already become the fallback. The
  // result lies from 1 to 1e9, so page - 1 is not negative and the largest offset, about 1e18,
  // still fits in 64 bits.
  return static_cast<int64_t>(*number);
}

// A store id, or the active store when it is left off or empty.
std::optional<std::string> storeArgumentOrActive(CallContext& context, const ArgumentValue& value) {
  auto store = value.optionalText();
  // Empty text counts as left off. The result can still be empty when the session has no active
  // store, so callers need a branch for that.
  if (store && !store->empty()) return store;
  return context.session().active_store_id;
}

// Gives JSON null when no store is active. It is meant for `store_id IS ?`: in SQLite IS matches
// null with null, where = would match nothing, so a session without a store sees the rows that
// have no store.
Json storeOrNull(CallContext& context) {
  const auto& store = context.session().active_store_id;
  return store ? Json(*store) : Json();
}

// The aggregates of the live, active batches of the product row `product`.
std::string batchAggregatesOf(const std::string& product) {
  // `product` is pasted into the SQL as a table alias, so it must be a fixed name from this code
  // and never text from a caller. The closing parenthesis belongs to the subselect that each use
  // below opens.
  const std::string batches = " FROM stock_batches b WHERE b.product_id = " + product +
                              ".id AND b._deleted = 0 AND b.is_active = 1)";
  // sum over no rows is null, hence the coalesce to 0; the expiry date and batch numbers stay null
  // for a product without such batches. The trailing space separates the columns from the FROM
  // that callers append.
  return "coalesce((SELECT sum(b.quantity)" + batches + ", 0) AS stock_quantity, (SELECT min(b.expiry_date)" + batches +
         " AS expiry_date, (SELECT group_concat(b.batch_number, ', ')" + batches + " AS batch_number ";
}

// The product columns with the aggregates of its live, active batches.
const std::string kProductWithStock = "SELECT p.*, c.name AS category_name, " + batchAggregatesOf("p") +
                                      "FROM products p LEFT JOIN categories c ON c.id = p.category_id ";

// One page of the active store's live products by name, filtered by the third argument when it is
// not empty, as {data, page, limit}. The rows come back either as finished JSON text or as a
// value, and both branches must build the same envelope.
OperationResult getProducts(CallContext& context, const Json& json) {
  Arguments args("getProducts", json);
  int64_t page = positiveOr(args.at(0), 1);
  int64_t limit = positiveOr(args.at(1), 50);
  std::string text = args.at(2).optionalText().value_or("");
  // The page's rows are chosen first and the aggregates read for them alone: in one query
  // SQLite would compute them for every product of the store before sorting and cutting.
  // The offset keeps the inner query from being merged into the outer one, whose rows then
  // come in the inner query's order.
  std::string sql = "SELECT page.*, " + batchAggregatesOf("page") +
                    "FROM (SELECT p.*, c.name AS category_name FROM products p "
                    "LEFT JOIN categories c ON c.id = p.category_id WHERE p._deleted = 0 AND p.store_id IS ? ";
  Json values = Json::array({storeOrNull(context)});
  if (!text.empty()) {
    // The text is a value, never SQL; % and _ in it match themselves.
    sql += "AND (p.name LIKE ? ESCAPE '\\' OR p.generic_name LIKE ? ESCAPE '\\' OR p.barcode LIKE ? ESCAPE '\\') ";
    // A search for 50% becomes %50\%%, so only the outer signs act as wildcards. The same pattern
    // is bound three times, once for each LIKE above.
    std::string pattern = likeContains(text);
    for (int i = 0; i < 3; ++i) values.push_back(pattern);
  }
  // The unary plus keeps SQLite from planning for the bound numbers, which would make it
  // prepare the kept statement again every time they are bound.
  sql += "ORDER BY p.name LIMIT +? OFFSET +?) page";
  values.push_back(limit);
  // Pages count from 1: page 3 with a limit of 50 skips 100 rows.
  values.push_back((page - 1) * limit);
  OperationResult rows = context.answerRows(sql, values);
  if (rows.text) {
    // The list follows the answer's opening, which its writer may have put in front of it.
    std::string& out = rows.text->text;
    out.insert(rows.text->start, "{\"data\":");
    // Closes the object opened in front of the list. Page 2 with a limit of 50 ends in
    // ,"page":2,"limit":50} and the rows are never parsed again.
    out += ",\"page\":" + std::to_string(page) + ",\"limit\":" + std::to_string(limit) + "}";
    return rows;
  }
  // Built key by key: a list inside an initializer list would be copied.
  Json answer = Json::object();
  answer["data"] = std::move(rows.value);
  answer["page"] = page;
  answer["limit"] = limit;
  return answer;
}

// Looks up by id alone, so a soft-deleted product or one of another store is found too. An unknown
// id gives null.
Json getProductById(CallContext& context, const Json& args) {
  Json rows = context.db().query(kProductWithStock + "WHERE p.id = ?",
                                 Json::array({Arguments("getProductById", args).at(0).text()}));
  return rows.empty() ? Json() : rows[0];
}

// Works on a copy of the product, because a category given by name is replaced by its id before
// the insert.
Json createProduct(CallContext& context, const Json& args) {
  Json product = Arguments("createProduct", args).at(0).object();
  if (product.contains("category_id") && product["category_id"].is_string()) {
    std::string category = product["category_id"];
    // Text that is not a UUID is taken for a name. An empty text, a null or a UUID goes on to the
    // insert as it came.
    if (!category.empty() && !isUuid(category)) {
      // A category written by name: reuse the store's live one, whatever its case, or add it.
      Json found = context.db().query(
          "SELECT id FROM categories WHERE _deleted = 0 AND store_id IS ? AND lower(name) = lower(?) LIMIT 1",
          Json::array({storeOrNull(context), db::normaliseName(category)}));
      // The insert answers with the new row's id, so both branches leave an id here. The category
      // has to exist before the product that points to it is written.
      product["category_id"] = found.empty() ? db::insert(context, "categories", Json{{"name", category}})
                                             : found[0]["id"].get<std::string>();
    }
  }
  return db::insert(context, "products", product);
}

// Writes the sale, then for each line a sale_items row and a matching stock movement, and answers
// with the sale's id. The sale goes first because its lines and movements carry the id that its
// insert returns.
Json createSale(CallContext& context, const Json& json) {
  Arguments args("createSale", json);
  const Json& sale = args.at(0).object();
  auto items = args.at(1).items();
  // Every line is read before the first row is written.
  for (const auto& item : items) {
    item.object();
    // The results are dropped; these calls are made only for their refusal. Without them a text as
    // the third line's quantity would come to light after the sale and two lines had been written.
    item.field("quantity").optionalNumber();
    item.field("cost_price").optionalNumber();
  }
  std::string sale_id = db::insert(context, "sales", sale);
  // Taken once, so the movements of one sale share the same instant however many lines it has.
  std::string now = context.nowIso();
  Json performer = context.session().current_user_id ? Json(*context.session().current_user_id) : Json();
  for (const auto& entry : items) {
    const Json& item = entry.json();
    // The line is copied because the arguments are read-only; a sale_id sent by the caller is
    // overwritten.
    Json line = item;
    line["sale_id"] = sale_id;
    db::insert(context, "sale_items", line);
    // The sign is removed first and set again below, so 3 and -3 both record a movement of -3.
    // With a cost of 2.5 the total cost is 7.5 and stays positive. A missing quantity or cost
    // counts as 0, and the movement is still written.
    double quantity = std::fabs(entry.field("quantity").optionalNumber().value_or(0));
    double cost = entry.field("cost_price").optionalNumber().value_or(0);
    // A product or batch that the line leaves out is stored as null. The reference_id and
    // reference_type pair leads from the movement back to the sale.
    Json movement{{"id", generateId(context.random())},
                  {"product_id", item.value("product_id", Json())},
                  {"stock_batch_id", item.value("stock_batch_id", Json())},
                  {"movement_type", "sale"},
                  {"quantity", -quantity},
                  {"unit_cost", cost},
                  {"total_cost", money::roundMoney(cost * quantity)},
                  {"reference_id", sale_id},
                  {"reference_type", "sale"},
                  {"reason", "Customer sale"},
                  {"performed_by", performer},
                  {"movement_date", now},
                  {"created_at", now}};
    db::insert(context, "stock_movements", movement);
  }
  return sale_id;
}

// Writes the prescription first, since each medication row needs its id, and answers with that id.
Json createPrescription(CallContext& context, const Json& json) {
  Arguments args("createPrescription", json);
  const Json& prescription = args.at(0).object();
  auto items = args.at(1).items();
  for (const auto& item : items) item.object();  // every medication is read before anything is written
  std::string id = db::insert(context, "prescriptions", prescription);
  for (const auto& item : items) {
    Json row = item.json();
    // Set after the copy, so it replaces any prescription_id the caller put in the row.
    row["prescription_id"] = id;
    db::insert(context, "prescription_items", row);
  }
  return id;
}

// Shared by the live and the deleted user lists, which must alias users as `u`. The stored pin is
// not selected; has_pin only tells whether one is set, and null and empty both give 0. A deleted
// permission group yields a null name.
constexpr const char* kUserColumns =
    "u.id, u.first_name, u.last_name, u.username, u.email, u.role, u.store_id, u.is_active, u.created_at, "
    "u.permission_group_id, CASE WHEN u.pin IS NOT NULL AND u.pin != '' THEN 1 ELSE 0 END AS has_pin, "
    "(SELECT g.name FROM permission_groups g WHERE g.id = u.permission_group_id AND g._deleted = 0) "
    "AS permission_group_name";

Json getUsers(CallContext& context, const Json& args) {
  auto store = storeArgumentOrActive(context, Arguments("getUsers", args).at(0));
  std::string sql = std::string("SELECT ") + kUserColumns + " FROM users u WHERE u._deleted = 0";
  Json values = Json::array();
  if (store) {
    // The store's list also takes in users without a store and owners assigned to any store. The
    // parentheses keep the OR from bypassing the _deleted condition before it.
    sql += " AND (u.store_id = ? OR u.store_id IS NULL OR u.role = 'store_owner')";
    values.push_back(*store);
  }
  return context.db().query(sql + " ORDER BY u.first_name", values);
}

// A new user starts active even when the caller sends another is_active.
Json createUser(CallContext& context, const Json& args) {
  Json user = Arguments("createUser", args).at(0).object();
  // The shell hashes the PIN; the core only ever stores the hash it is given.
  user["is_active"] = 1;
  return db::insert(context, "users", user);
}

Json updateUser(CallContext& context, const Json& json) {
  Arguments args("updateUser", json);
  db::update(context, "users", args.at(0).text(), args.at(1).object());
  return nullptr;
}

// The row stays in the table with its deletion mark, which is what lets getDeletedUsers list it
// and restoreUser bring it back. An empty id is refused before the write.
Json deleteUser(CallContext& context, const Json& args) {
  db::softDelete(context, "users", Arguments("deleteUser", args).at(0).nonEmptyText());
  return nullptr;
}

// Store owners are left out. The separate test for a null role is needed because null !=
// 'store_owner' is not true in SQL and would drop users without a role. With no store given or
// active, the deleted users of every store are listed.
Json getDeletedUsers(CallContext& context, const Json& args) {
  auto store = storeArgumentOrActive(context, Arguments("getDeletedUsers", args).at(0));
  std::string sql = std::string("SELECT ") + kUserColumns +
                    ", u._deleted, u.updated_at FROM users u WHERE u._deleted = 1 AND (u.role IS NULL OR u.role != 'store_owner')";
  Json values = Json::array();
  if (store) {
    sql += " AND (u.store_id = ? OR u.store_id IS NULL)";
    values.push_back(*store);
  }
  return context.db().query(sql + " ORDER BY u.updated_at DESC, u.first_name", values);
}

// Cuts one marker from the end: anna_del_1700 becomes anna. A marker in the middle, or one without
// digits behind it, is left alone.
std::string stripDeletionMarker(const std::string& text) {
  static const std::regex marker("_del_[0-9]+$");
  return std::regex_replace(text, marker, "");
}

// Brings back a soft-deleted user under the name and email without their deletion markers. The row
// is updated by direct SQL, so the write check, the queue entry, the audit entry and the touch
// must all be done here.
Json restoreUser(CallContext& context, const Json& args) {
  db::assertWritable(context);
  std::string id = Arguments("restoreUser", args).at(0).text();
  auto& database = context.db();
  Json rows = database.query("SELECT * FROM users WHERE id = ?", Json::array({id}));
  if (rows.empty()) throw DomainError("NOT_FOUND", "User not found");
  const Json& user = rows[0];
  // A user who is not deleted is left as is, so a repeated call writes and queues nothing. An
  // unknown id has already been answered with NOT_FOUND.
  if (user.value("_deleted", Json(0)) != 1) return nullptr;

  // Only text is stripped; a null username or email is kept, and a null username also skips the
  // clash check below.
  Json username = user["username"].is_string() ? Json(stripDeletionMarker(user["username"])) : user["username"];
  Json email = user["email"].is_string() ? Json(stripDeletionMarker(user["email"])) : user["email"];
  if (username.is_string()) {
    // Compares the stripped name, since that is the one about to be stored, with the live users of
    // the same store and without regard to case. It must run before the update, so a clash leaves
    // the user deleted.
    Json clash = database.query(
        "SELECT 1 FROM users WHERE _deleted = 0 AND id != ? AND store_id IS ? AND lower(username) = lower(?) LIMIT 1",
        Json::array({id, user["store_id"], username}));
    if (!clash.empty())
      throw DomainError("DUPLICATE_USERNAME", "A staff member with username \"" + username.get<std::string>() +
                                                  "\" already exists. Please resolve the duplicate username first.");
  }
  std::string now = context.nowIso();
  // The user comes back inactive, so restoring alone does not switch the account on. _synced = 0
  // marks the row as not yet pushed.
  database.execute("UPDATE users SET _deleted = 0, is_active = 0, username = ?, email = ?, updated_at = ?, _synced = 0 WHERE id = ?",
                   Json::array({username, email, now, id}));
  // Repeats the columns the update has just set, with the same timestamp, plus the version read
  // before it, or 1 when the row has no such column. A column added to the update belongs here
  // too.
  Json payload{{"id", id},          {"_deleted", 0},     {"is_active", 0}, {"username", username},
               {"email", email},    {"updated_at", now}, {"_synced", 0},   {"_version", user.value("_version", Json(1))}};
  db::addToSyncQueue(context, "users", id, "UPDATE", payload);
  db::AuditEntry entry{"RESTORE", "users", id, Json{{"id", id}}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // The entry names the restored user's own store, which need not be the active one; it stays
  // unset for a user without a store.
  if (user["store_id"].is_string()) entry.store_id = user["store_id"].get<std::string>();
  db::logAction(context, entry);
  context.touch("users");
  return nullptr;
}

// Left joins keep a movement whose product, user or batch is gone. The supplier is reached through
// the batch, so a movement without a batch has none. The coalesce and trim give "Anna" for a user
// with no last name and an empty text, not null, when there is no user. Callers add their WHERE on
// `m`.
constexpr const char* kMovementJoins =
    "SELECT m.*, p.name AS product_name, "
    "  trim(coalesce(u.first_name, '') || ' ' || coalesce(u.last_name, '')) AS performed_by_name, "
    "  b.batch_number AS batch_number, s.name AS supplier_name "
    "FROM stock_movements m "
    "LEFT JOIN products p ON p.id = m.product_id "
    "LEFT JOIN users u ON u.id = m.performed_by "
    "LEFT JOIN stock_batches b ON b.id = m.stock_batch_id "
    "LEFT JOIN suppliers s ON s.id = b.supplier_id ";

// Lists the active store's visible movements, newest first and without paging. The filter may be
// left off altogether, because a field of a missing value reads as missing.
Json getStockMovements(CallContext& context, const Json& args) {
  auto filter = Arguments("getStockMovements", args).at(0);
  std::string sql = std::string(kMovementJoins) + "WHERE m._deleted = 0 AND m.store_id IS ? AND m.movement_type NOT IN " +
                    stock::HIDDEN_MOVEMENT_TYPES_SQL;
  Json values = Json::array({storeOrNull(context)});
  // Fills the placeholders of the NOT IN list, so the SQL piece and the array in stock must agree
  // in length. These values come after the store and before any time bound.
  for (const char* hidden : stock::HIDDEN_MOVEMENT_TYPES) values.push_back(hidden);
  std::string from = filter.field("from").optionalText().value_or("");
  std::string to = filter.field("to").optionalText().value_or("");
  auto sinceDays = filter.field("sinceDays").optionalNumber();
  constexpr double kLongestWindowDays = 1e6;  // keeps the window's start a real date
  // Checked even when from or to is given and sinceDays goes unused. fabs makes the limit hold for
  // negative numbers as well.
  if (sinceDays && std::fabs(*sinceDays) > kLongestWindowDays)
    filter.field("sinceDays").refuse("a number of days from -1000000 to 1000000");
  // Calendar days win over sinceDays. A range with one end open takes the earliest or latest
  // instant for the other.
  if (!from.empty() || !to.empty()) {
    // The days are local and both inclusive: the same day in from and to covers 00:00:00.000 to
    // 23:59:59.999 of it.
    std::string low = from.empty() ? db::kEarliestInstant : isoFromMillis(localDayStartMillis(from));
    std::string high = to.empty() ? db::kLatestInstant : isoFromMillis(localDayEndMillis(to));
    auto within = db::instantBetween("m.created_at", low, high);
    sql += " AND " + within.sql;
    for (const Json& value : within.values) values.push_back(value);
  } else if (sinceDays) {
    // Counts back from the present moment, not from midnight. A day is 86400000 ms, so 7 goes back
    // 604800000 ms and 0.5 goes back twelve hours.
    auto since = db::instantAtOrAfter("m.created_at",
                                      isoFromMillis(context.nowMillis() - static_cast<int64_t>(*sinceDays * 86400000.0)));
    sql += " AND " + since.sql;
    for (const Json& value : since.values) values.push_back(value);
  }
  return Json{{"data", context.db().query(sql + " ORDER BY m.created_at DESC", values)}};
}

// One page of the active store's adjustments, newest first, read with the same joins as the
// movement list.
Json getStockAdjustments(CallContext& context, const Json& json) {
  Arguments args("getStockAdjustments", json);
  int64_t page = positiveOr(args.at(0), 1);
  int64_t limit = positiveOr(args.at(1), 50);
  Json rows = context.db().query(
      std::string(kMovementJoins) +
          "WHERE m._deleted = 0 AND m.store_id IS ? AND m.movement_type = 'adjustment' "
          "ORDER BY m.created_at DESC LIMIT ? OFFSET ?",
      Json::array({storeOrNull(context), limit, (page - 1) * limit}));
  for (Json& row : rows) {
    // Derived from the sign: 5 is an increase, -5 a decrease. Zero and a quantity that is not a
    // number also read as a decrease.
    row["adjustment_type"] = row["quantity"].is_number() && row["quantity"].get<double>() > 0 ? "increase" : "decrease";
    // A constant put on each row here, not a state read from the database.
    row["approved"] = 1;
  }
  return Json{{"data", rows}, {"page", page}, {"limit", limit}};
}

Json createStockMovement(CallContext& context, const Json& args) {
  auto given = Arguments("createStockMovement", args).at(0);
  const Json& movement = given.object();
  db::WriteOptions options;
  // Three types get an audit action of their own; any other type, or none, keeps the default
  // action of WriteOptions.
  std::string type = given.field("movement_type").optionalText().value_or("");
  if (type == "adjustment") options.action = "STOCK_ADJUSTMENT";
  else if (type == "expired") options.action = "STOCK_EXPIRED";
  else if (type == "damaged") options.action = "STOCK_DAMAGED";
  Json row = movement;
  // Replaces a created_at sent by the caller, so the row carries the time at which the call
  // recorded it.
  row["created_at"] = context.nowIso();
  return db::insert(context, "stock_movements", row, options);
}

// The tables a full re-push covers: every synced table of the store's business.
std::vector<std::string> requeueTables() {
  std::vector<std::string> tables = {
      "products",       "stock_batches",   "categories",          "customers",          "sales",
      "sale_items",     "prescriptions",   "prescription_items",  "returns",            "return_items",
      "customer_payments", "stores",       "expenses",            "users",              "audit_logs",
      "purchase_orders", "purchase_order_items", "suppliers",     "stock_audits",       "held_transactions",
      "loyalty_transactions", "feedback",  "stock_movements",     "payment_accounts",   "services",
      "sale_services",  "return_services"};
  // Adds the store-scoped tables that the list above lacks, so a table new to that schema list is
  // covered without a change here. The search keeps a table from appearing twice, which would
  // queue its rows twice.
  for (std::string_view table : db::STORE_SCOPED_TABLES)
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.emplace_back(table);
  return tables;
}

// Queues a full copy of each row of the covered tables for another push. For each table it first
// drops the queue entries that the copies replace, then marks the rows unsynced, then appends the
// copies. Neither the active store nor _deleted narrows this, so soft-deleted rows go along.
Json forceSyncAllData(CallContext& context, const Json&) {
  db::assertWritable(context);
  auto& database = context.db();
  std::string now = context.nowIso();
  int64_t queued = 0;
  for (const std::string& table : requeueTables()) {
    try {
      // Called only to learn whether the table exists; the columns themselves are not used.
      context.catalog().columns(database, table);
    } catch (const StorageError&) {
      // This handler stands before the DomainError one so that a storage failure ends the run and
      // does not pass for a missing table.
      throw;
    } catch (const DomainError&) {
      continue;  // a table this database does not have yet has nothing to push
    }
    // Queued inserts and updates of rows that still exist are replaced by a full copy; a
    // queued deletion, or a change of a row that is gone, cannot be rebuilt and stays.
    database.execute("DELETE FROM _sync_queue WHERE table_name = ? AND operation != 'DELETE' AND record_id IN (SELECT id FROM " +
                         quoteIdentifier(table) + ")",
                     Json::array({table}));
    // A table name cannot be a bound value, so it is quoted into the statement.
    database.execute("UPDATE " + quoteIdentifier(table) + " SET _synced = 0");
    for (const Json& row : database.query("SELECT * FROM " + quoteIdentifier(table))) {
      Json payload = Json::object();
      // Null columns are left out of the payload.
      for (auto it = row.begin(); it != row.end(); ++it)
        if (!it.value().is_null()) payload[it.key()] = it.value();
      db::appendToSyncQueue(context, table, row["id"], "INSERT", payload, now);
      ++queued;
    }
    context.touch(table);
  }
  context.touch("_sync_queue");
  return "Done! Queued " + std::to_string(queued) +
         " records. You can now press 'Sync' on the POS to push everything to the cloud.";
}

// Looks at tables only, not views. The comparison is case-sensitive although SQLite's own table
// names are not: "Users" gives false for a table created as users.
Json checkIfTableExists(CallContext& context, const Json& args) {
  return !context.db()
              .query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                     Json::array({Arguments("checkIfTableExists", args).at(0).text()}))
              .empty();
}

// Pending work the user made: every queued row except crash reports (a bug-type feedback row
// with a fingerprint). A user's own feedback note counts; a row whose feedback was removed too.
Json getSyncQueueCount(CallContext& context, const Json&) {
  // For a queued row whose feedback is gone the join yields nulls, and NOT over null would drop
  // it; the COALESCE turns that into 0, so the row is counted. A count always returns one row, so
  // [0] exists.
  return context.db().query(
      "SELECT count(*) AS n FROM _sync_queue q LEFT JOIN feedback f ON q.table_name = 'feedback' AND f.id = q.record_id "
      "WHERE NOT (q.table_name = 'feedback' AND COALESCE(f.type = 'bug' AND f.fingerprint IS NOT NULL, 0))")[0]["n"];
}

// Counts crash reports too, so its sum can be higher than getSyncQueueCount.
Json getSyncQueueBreakdown(CallContext& context, const Json&) {
  return context.db().query(
      "SELECT table_name, operation, count(*) AS count FROM _sync_queue GROUP BY table_name, operation ORDER BY count DESC");
}

// Covers the products and sales of all stores, soft-deleted ones included.
Json getTotalRecordCount(CallContext& context, const Json&) {
  return context.db().query("SELECT (SELECT count(*) FROM products) + (SELECT count(*) FROM sales) AS n")[0]["n"];
}

// A null _deleted counts as live. The parentheses are needed because getStoreById puts this behind
// an AND.
constexpr const char* kLiveStore = "(_deleted = 0 OR _deleted IS NULL)";

Json getStoreById(CallContext& context, const Json& args) {
  Json rows = context.db().query(std::string("SELECT * FROM stores WHERE id = ? AND ") + kLiveStore,
                                 Json::array({Arguments("getStoreById", args).at(0).text()}));
  return rows.empty() ? Json() : rows[0];
}

// There is no ORDER BY, so with several live stores SQLite decides which one comes back; null when
// there is none.
Json getFirstStore(CallContext& context, const Json&) {
  Json rows = context.db().query(std::string("SELECT * FROM stores WHERE ") + kLiveStore + " LIMIT 1");
  return rows.empty() ? Json() : rows[0];
}

Json getAllStores(CallContext& context, const Json&) {
  return context.db().query(std::string("SELECT * FROM stores WHERE ") + kLiveStore);
}

Json getLocalStores(CallContext& context, const Json&) {
  return context.db().query("SELECT id, name FROM stores WHERE _deleted = 0");
}

Json getPaymentAccounts(CallContext& context, const Json& args) {
  auto store = storeArgumentOrActive(context, Arguments("getPaymentAccounts", args).at(0));
  // With no store given or active, the live accounts of all stores are listed.
  if (!store) return context.db().query("SELECT * FROM payment_accounts WHERE _deleted = 0 ORDER BY created_at DESC");
  return context.db().query("SELECT * FROM payment_accounts WHERE _deleted = 0 AND store_id = ? ORDER BY created_at DESC",
                            Json::array({*store}));
}

Json getActiveUserCount(CallContext& context, const Json&) {
  return context.db().query("SELECT count(*) AS n FROM users WHERE is_active = 1")[0]["n"];
}

Json getTotalUserCount(CallContext& context, const Json&) {
  return context.db().query("SELECT count(*) AS n FROM users WHERE _deleted = 0")[0]["n"];
}

// Soft-deleted stores count as well, since the question is what the device holds.
Json deviceHoldsSeveralStores(CallContext& context, const Json&) {
  return context.db().query("SELECT count(*) AS n FROM stores")[0]["n"].get<int64_t>() > 1;
}

// Converts a wall-clock time on a local day to milliseconds since the epoch, using the time zone
// of the process.
int64_t localMillis(const std::string& day, int hour, int minute, int second, int millis) {
  static const std::regex shape("([0-9]{4})-([0-9]{2})-([0-9]{2})");
  std::smatch match;
  if (!std::regex_match(day, match, shape)) throw DomainError("INVALID_ARGUMENT", "A day must be written as YYYY-MM-DD.");
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so 2024-03-05 is stored as 124, 2 and 5. The
  // pattern has already ensured digits, so stoi does not fail.
  local.tm_year = std::stoi(match[1]) - 1900;
  local.tm_mon = std::stoi(match[2]) - 1;
  local.tm_mday = std::stoi(match[3]);
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime work out whether daylight saving applies on that day. A fixed 0 or 1 could
  // shift the result by an hour for part of the year.
  local.tm_isdst = -1;
  std::time_t seconds = std::mktime(&local);
  return static_cast<int64_t>(seconds) * 1000 + millis;
}

}  // namespace

// The LIKE that uses the pattern must say ESCAPE '\', or the added backslashes would be matched as
// text. Going byte by byte works for UTF-8, because the three escaped characters never occur
// inside a longer sequence. Empty text gives %%, which matches any text.
std::string likeContains(const std::string& text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// Each end is converted on its own, so a day on which the clocks change comes out as 23 or 25
// hours where the shift is one hour. The end is inclusive, one millisecond before the next day.
int64_t localDayStartMillis(const std::string& day) { return localMillis(day, 0, 0, 0, 0); }
int64_t localDayEndMillis(const std::string& day) { return localMillis(day, 23, 59, 59, 999); }

// Callers reach the functions only by these names. The kind has to fit what the function does: one
// that inserts, updates or queues is added as Write.
void registerFacadeOperations(Registry& registry) {
  registry.add("getProducts", OperationKind::Read, getProducts);
  registry.add("getProductById", OperationKind::Read, getProductById);
  registry.add("createProduct", OperationKind::Write, createProduct);
  registry.add("createSale", OperationKind::Write, createSale);
  registry.add("createPrescription", OperationKind::Write, createPrescription);
  registry.add("getUsers", OperationKind::Read, getUsers);
  registry.add("createUser", OperationKind::Write, createUser);
  registry.add("updateUser", OperationKind::Write, updateUser);
  registry.add("deleteUser", OperationKind::Write, deleteUser);
  registry.add("getDeletedUsers", OperationKind::Read, getDeletedUsers);
  registry.add("restoreUser", OperationKind::Write, restoreUser);
  registry.add("getStockMovements", OperationKind::Read, getStockMovements);
  registry.add("getStockAdjustments", OperationKind::Read, getStockAdjustments);
  registry.add("createStockMovement", OperationKind::Write, createStockMovement);
  registry.add("forceSyncAllData", OperationKind::Write, forceSyncAllData);
  registry.add("checkIfTableExists", OperationKind::Read, checkIfTableExists);
  registry.add("getSyncQueueCount", OperationKind::Read, getSyncQueueCount);
  registry.add("getSyncQueueBreakdown", OperationKind::Read, getSyncQueueBreakdown);
  registry.add("getTotalRecordCount", OperationKind::Read, getTotalRecordCount);
  registry.add("getStoreById", OperationKind::Read, getStoreById);
  registry.add("getFirstStore", OperationKind::Read, getFirstStore);
  // A second name for the same function, so both answer alike.
  registry.add("getStoreProfile", OperationKind::Read, getFirstStore);
  registry.add("getAllStores", OperationKind::Read, getAllStores);
  registry.add("getLocalStores", OperationKind::Read, getLocalStores);
  registry.add("getPaymentAccounts", OperationKind::Read, getPaymentAccounts);
  registry.add("getActiveUserCount", OperationKind::Read, getActiveUserCount);
  registry.add("getTotalUserCount", OperationKind::Read, getTotalUserCount);
  registry.add("deviceHoldsSeveralStores", OperationKind::Read, deviceHoldsSeveralStores);
}

}  // namespace core::repo
