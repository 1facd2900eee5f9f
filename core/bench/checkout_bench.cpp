// A 20-line credit sale with loyalty (2 batches drawn per line) through handlePayment, against
// the very same rows written by prepared statements in one transaction on a plain connection,
// sync-queue and audit rows included, over 20,000 products and 50,000 stored sales.
//
// The two sides work on two copies of one seeded file. Each round the core makes a sale on its
// copy; what that sale wrote is then read back (every new row, every audited update, every
// merged queue entry, in the order written) and the statements write rows of identical content
// on the other copy, with fresh ids of the same form in place of the ones the core drew. At the
// end both files must hold the same rows, table by table, up to those ids: the bench fails
// loudly otherwise, and when the two sides wrote different numbers of rows to any table.
#include "bench_support.h"
#include "util/ids.h"
#include "util/js_json.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using core::Json;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = 20000;
constexpr int kSales = 50000;
constexpr int kLines = 20;
constexpr int kDefaultRounds = 60;  // each round takes 20 fresh products
constexpr const char* kStore = "bench-store";

using benchsupport::check;
using benchsupport::exec;
using benchsupport::Statement;

void fail(const std::string& why) {
  std::fprintf(stderr, "checkout bench: %s\n", why.c_str());
  std::exit(2);
}

void seed(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  exec(db, "BEGIN");
  benchsupport::seedOpeningStore(db, kProducts, 100);
  exec(db, "INSERT INTO loyalty_tiers (id, store_id, name, min_spend, points_multiplier) VALUES "
           "('t1', 'bench-store', 'Bronze', 0, 1), ('t2', 'bench-store', 'Silver', 100000, 1.5)");
  Statement sale(db, "INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, store_id, "
                     "transaction_date, created_at) VALUES (?, ?, ?, 1000, 1000, 'bench-store', ?, ?)");
  for (int i = 0; i < kSales; ++i) {
    std::string at = benchsupport::seededSaleDate(i);
    sale.run(benchsupport::seededSaleId(i), "TXN-S" + std::to_string(i), i % 100 == 0 ? "c1" : "c-other", at, at);
  }
  exec(db, "COMMIT");
  sqlite3_close(db);
}

Json cartFrom(int first) {
  Json cart = Json::array();
  for (int i = 0; i < kLines; ++i) {
    std::string id = "p" + std::to_string(first + i);
    cart.push_back(Json{{"id", id}, {"name", "Product " + std::to_string(first + i)}, {"unit_price", 100},
                        {"original_unit_price", 100}, {"cost_price", 40}, {"quantity", 2}, {"subtotal", 200}});
  }
  return cart;
}

// One stored value, as SQLite holds it.
struct Value {
  int type = SQLITE_NULL;
  long long integer = 0;
  double real = 0;
  std::string text;  // text or blob bytes

  static Value column(sqlite3_stmt* statement, int at) {
    Value value;
    value.type = sqlite3_column_type(statement, at);
    if (value.type == SQLITE_INTEGER) value.integer = sqlite3_column_int64(statement, at);
    else if (value.type == SQLITE_FLOAT) value.real = sqlite3_column_double(statement, at);
    else if (value.type != SQLITE_NULL)
      value.text.assign(static_cast<const char*>(sqlite3_column_blob(statement, at)), sqlite3_column_bytes(statement, at));
    return value;
  }
  static Value of(const Json& json) {
    Value value;
    if (json.is_boolean()) value.type = SQLITE_INTEGER, value.integer = json.get<bool>();
    else if (json.is_number_integer()) value.type = SQLITE_INTEGER, value.integer = json.get<long long>();
    else if (json.is_number()) value.type = SQLITE_FLOAT, value.real = json.get<double>();
    else if (json.is_string()) value.type = SQLITE_TEXT, value.text = json.get<std::string>();
    else if (!json.is_null()) value.type = SQLITE_TEXT, value.text = core::toJsJson(json);
    return value;
  }
  void bind(sqlite3_stmt* statement, int at) const {
    if (type == SQLITE_INTEGER) sqlite3_bind_int64(statement, at, integer);
    else if (type == SQLITE_FLOAT) sqlite3_bind_double(statement, at, real);
    else if (type == SQLITE_TEXT) sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    else if (type == SQLITE_BLOB) sqlite3_bind_blob(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    else sqlite3_bind_null(statement, at);
  }
  bool operator==(const Value& other) const {
    return type == other.type && integer == other.integer && (real == other.real) && text == other.text;
  }
  std::string shown() const {
    if (type == SQLITE_INTEGER) return std::to_string(integer);
    if (type == SQLITE_FLOAT) return core::jsNumber(real);
    if (type == SQLITE_NULL) return "NULL";
    return "'" + text + "'";
  }
};

using Row = std::vector<Value>;

struct Table {
  std::string name;
  std::vector<std::string> columns;
  int idColumn = -1;      // the `id` column, when there is one
  bool rowidKey = false;  // `id` is the rowid itself (the queue's running number)
};

std::string sqlName(const std::string& name) { return "\"" + name + "\""; }

// The business and bookkeeping tables with a rowid; tables without one are kept by triggers
// (the customer totals), which fire alike on both files.
std::vector<Table> tablesOf(sqlite3* db) {
  std::vector<Table> tables;
  Statement list(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  while (sqlite3_step(list.stmt) == SQLITE_ROW) {
    Table table;
    table.name = reinterpret_cast<const char*>(sqlite3_column_text(list.stmt, 0));
    sqlite3_stmt* probe = nullptr;
    bool hasRowid = sqlite3_prepare_v2(db, ("SELECT rowid FROM " + sqlName(table.name)).c_str(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (!hasRowid) continue;
    Statement info(db, "SELECT name, type, pk FROM pragma_table_info(?)");
    info.bind(1, table.name);
    while (sqlite3_step(info.stmt) == SQLITE_ROW) {
      std::string column = reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 0));
      std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info.stmt, 1));
      if (column == "id") {
        table.idColumn = static_cast<int>(table.columns.size());
        table.rowidKey = sqlite3_column_int(info.stmt, 2) == 1 && (type == "INTEGER" || type == "integer");
      }
      table.columns.push_back(column);
    }
    tables.push_back(std::move(table));
  }
  sqlite3_reset(list.stmt);
  return tables;
}

// Rows of `table` past `after` (by rowid), in rowid order, every column.
std::vector<std::pair<long long, Row>> rowsAfter(sqlite3* db, const Table& table, long long after) {
  std::string sql = "SELECT rowid";
  for (const auto& column : table.columns) sql += ", " + sqlName(column);
  sql += " FROM " + sqlName(table.name) + " WHERE rowid > ? ORDER BY rowid";
  Statement read(db, sql.c_str());
  sqlite3_bind_int64(read.stmt, 1, after);
  std::vector<std::pair<long long, Row>> rows;
  while (sqlite3_step(read.stmt) == SQLITE_ROW) {
    Row row;
    for (int at = 0; at < static_cast<int>(table.columns.size()); ++at) row.push_back(Value::column(read.stmt, at + 1));
    rows.emplace_back(sqlite3_column_int64(read.stmt, 0), std::move(row));
  }
  return rows;
}

std::map<std::string, long long> lastRowids(sqlite3* db, const std::vector<Table>& tables) {
  std::map<std::string, long long> marks;
  for (const auto& table : tables) {
    Statement read(db, ("SELECT coalesce(max(rowid), 0) FROM " + sqlName(table.name)).c_str());
    sqlite3_step(read.stmt);
    marks[table.name] = sqlite3_column_int64(read.stmt, 0);
  }
  return marks;
}

std::string freshId() {
  return core::generateId([](uint8_t* out, std::size_t size) {
    if (getentropy(out, size) != 0) fail("no random bytes");
  });
}

// The ids the core drew, each with the fresh one of the same form the statements write instead.
struct IdMap {
  std::unordered_map<std::string, std::string> ids;  // UUIDs
  std::vector<std::pair<std::string, std::string>> numbers;  // transaction numbers

  // Every UUID the map knows, and every transaction number, replaced inside `text`.
  std::string apply(const std::string& text) const {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = 0; at + 36 <= text.size();) {
      if (text[at + 8] == '-' && text[at + 13] == '-' && text[at + 18] == '-' && text[at + 23] == '-') {
        auto found = ids.find(text.substr(at, 36));
        if (found != ids.end()) {
          out.append(text, copied, at - copied);
          out += found->second;
          at += 36;
          copied = at;
          continue;
        }
      }
      ++at;
    }
    out.append(text, copied, std::string::npos);
    for (const auto& [from, to] : numbers)
      for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
        out.replace(at, from.size(), to);
    return out;
  }
  Value apply(Value value) const {
    if (value.type == SQLITE_TEXT) value.text = apply(value.text);
    return value;
  }
};

// The statements side: statements prepared once (while a round's writes are planned, before
// they are timed), then only bound and stepped.
struct Statements {
  sqlite3* db;
  std::map<std::string, std::unique_ptr<Statement>> prepared;
  std::map<std::string, long long> inserted, updated;  // rows written, by table, as SQLite reports them

  sqlite3_stmt* get(const std::string& sql) {
    auto& statement = prepared[sql];
    if (!statement) statement = std::make_unique<Statement>(db, sql.c_str());
    return statement->stmt;
  }
};

struct Write {
  sqlite3_stmt* statement;
  Row values;
};

// One round's writes for the statements side, in the order the core made them.
struct Plan {
  std::vector<Write> writes;
  std::map<std::string, long long> inserted, updated;  // what the core wrote, by table

  void run(sqlite3* db) const {
    exec(db, "BEGIN IMMEDIATE");
    for (const auto& write : writes) {
      for (int at = 0; at < static_cast<int>(write.values.size()); ++at) write.values[at].bind(write.statement, at + 1);
      check(sqlite3_step(write.statement), db);
      sqlite3_reset(write.statement);
    }
    exec(db, "COMMIT");
  }
};

int columnOf(const Table& table, const std::string& name) {
  auto found = std::find(table.columns.begin(), table.columns.end(), name);
  return found == table.columns.end() ? -1 : static_cast<int>(found - table.columns.begin());
}

std::string textAt(const Row& row, const Table& table, const char* column) {
  int at = columnOf(table, column);
  return at < 0 ? std::string() : row[at].text;
}

// Reads back what the core's round wrote on `till` (rows past `marks`) and plans the same
// writes for the statements side, with fresh ids recorded in `idMap`.
Plan planRound(sqlite3* till, const std::vector<Table>& tables, const std::map<std::string, long long>& marks,
               IdMap& idMap, Statements& statements) {
  std::map<std::string, const Table*> byName;
  for (const auto& table : tables) byName[table.name] = &table;
  struct Fresh {
    Row row;
    bool written = false;
  };
  std::map<std::string, std::vector<Fresh>> fresh;
  for (const auto& table : tables)
    for (auto& [rowid, row] : rowsAfter(till, table, marks.at(table.name))) {
      if (table.idColumn >= 0 && row[table.idColumn].type == SQLITE_TEXT) {
        const std::string& id = row[table.idColumn].text;
        if (core::isUuid(id)) idMap.ids.emplace(id, freshId());
      }
      if (table.name == "sales") {
        std::string number = textAt(row, table, "transaction_number");
        if (number.rfind("TXN-", 0) == 0) {
          std::string replacement = "TXN-" + core::generateShortId([](uint8_t* out, std::size_t size) {
                                      if (getentropy(out, size) != 0) fail("no random bytes");
                                    });
          idMap.numbers.emplace_back(number, replacement);
        }
      }
      fresh[table.name].push_back(Fresh{std::move(row)});
    }

  Plan plan;
  auto insertRow = [&](const Table& table, Fresh& row) {
    std::string sql = "INSERT INTO " + sqlName(table.name) + " (", marksText;
    Write write{nullptr, {}};
    for (int at = 0; at < static_cast<int>(table.columns.size()); ++at) {
      if (at == table.idColumn && table.rowidKey) continue;  // numbered by SQLite, as for the core
      if (!write.values.empty()) sql += ", ", marksText += ", ";
      sql += sqlName(table.columns[at]);
      marksText += "?";
      write.values.push_back(idMap.apply(row.row[at]));
    }
    write.statement = statements.get(sql + ") VALUES (" + marksText + ")");
    plan.writes.push_back(std::move(write));
    row.written = true;
    ++plan.inserted[table.name];
  };
  // The new row of `table` with this id that no write of the plan has taken yet.
  auto freshRow = [&](const std::string& table, const std::string& id) -> Fresh* {
    const Table& shape = *byName.at(table);
    for (auto& row : fresh[table])
      if (!row.written && shape.idColumn >= 0 && row.row[shape.idColumn].text == id) return &row;
    return nullptr;
  };
  const Table& queue = *byName.at("_sync_queue");
  const Table& audit = *byName.at("audit_logs");
  auto queued = [&](const std::string& table, const std::string& id, const char* operation) {
    Fresh* entry = nullptr;
    for (auto& row : fresh["_sync_queue"])
      if (!row.written && textAt(row.row, queue, "table_name") == table && textAt(row.row, queue, "record_id") == id &&
          textAt(row.row, queue, "operation") == operation) {
        entry = &row;
        break;
      }
    return entry;
  };

  for (auto& auditRow : fresh["audit_logs"]) {
    std::string tableName = textAt(auditRow.row, audit, "table_name");
    std::string recordId = textAt(auditRow.row, audit, "record_id");
    auto known = byName.find(tableName);
    if (known == byName.end()) fail("an audit row names the table " + tableName + ", which has no rowid");
    const Table& table = *known->second;
    if (Fresh* row = freshRow(tableName, recordId)) {
      insertRow(table, *row);
      Fresh* entry = queued(tableName, recordId, "INSERT");
      if (!entry) fail("no queue entry for the new " + tableName + " row " + recordId);
      insertRow(queue, *entry);
    } else {
      // An update: the audit details are the changes, as bound.
      Json changes = Json::parse(textAt(auditRow.row, audit, "details"), nullptr, false);
      if (!changes.is_object()) fail("the audit details of an update of " + tableName + " are not an object");
      std::string sql = "UPDATE " + sqlName(tableName) + " SET ";
      Write write{nullptr, {}};
      for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (columnOf(table, it.key()) < 0) continue;
        if (!write.values.empty()) sql += ", ";
        sql += sqlName(it.key()) + " = ?";
        write.values.push_back(idMap.apply(Value::of(it.value())));
      }
      write.values.push_back(idMap.apply(Value::of(Json(recordId))));
      write.statement = statements.get(sql + " WHERE id = ?");
      plan.writes.push_back(std::move(write));
      ++plan.updated[tableName];
      if (Fresh* entry = queued(tableName, recordId, "UPDATE")) {
        insertRow(queue, *entry);
      } else {
        // Merged into the change already queued for the row
        // (possibly one this round queued): its payload is rewritten in place.
        Statement read(till, "SELECT id, payload FROM _sync_queue WHERE table_name = ? AND record_id = ? AND "
                             "operation = 'UPDATE' ORDER BY id DESC LIMIT 1");
        read.bind(1, tableName);
        read.bind(2, recordId);
        if (sqlite3_step(read.stmt) != SQLITE_ROW) fail("the update of " + tableName + " " + recordId + " was queued nowhere");
        Write merge{statements.get("UPDATE _sync_queue SET payload = ? WHERE id = ?"),
                    {idMap.apply(Value::column(read.stmt, 1)), Value::column(read.stmt, 0)}};
        plan.writes.push_back(std::move(merge));
        ++plan.updated["_sync_queue"];
      }
    }
    insertRow(audit, auditRow);
    Fresh* entry = queued("audit_logs", textAt(auditRow.row, audit, "id"), "INSERT");
    if (!entry) fail("no queue entry for an audit row");
    insertRow(queue, *entry);
  }
  for (auto& [table, rows] : fresh)
    for (const auto& row : rows)
      if (!row.written) fail("the core wrote a row to " + table + " that no audit row accounts for");
  return plan;
}

// Every row of every table on both files, up to the ids the statements drew instead.
void compareFiles(sqlite3* till, sqlite3* plain, const std::vector<Table>& tables, const IdMap& idMap) {
  for (const auto& table : tables) {
    auto ours = rowsAfter(till, table, 0), theirs = rowsAfter(plain, table, 0);
    if (ours.size() != theirs.size())
      fail(table.name + " holds " + std::to_string(ours.size()) + " rows through the core but " +
           std::to_string(theirs.size()) + " through the statements");
    for (std::size_t at = 0; at < ours.size(); ++at)
      for (std::size_t column = 0; column < table.columns.size(); ++column) {
        Value expected = idMap.apply(ours[at].second[column]);
        const Value& found = theirs[at].second[column];
        if (!(expected == found))
          fail(table.name + "." + table.columns[column] + " of row " + std::to_string(ours[at].first) + " is " +
               expected.shown() + " through the core but " + found.shown() + " through the statements");
      }
  }
}

// CHECKOUT_BENCH_ROUNDS lowers the round count, for a run under a profiler.
int rounds() {
  const char* given = std::getenv("CHECKOUT_BENCH_ROUNDS");
  int count = given ? std::atoi(given) : kDefaultRounds;
  return std::clamp(count, 1, kDefaultRounds);
}

// This thread's processor time: on a loaded machine the wall clock also counts other work.
double cpuMillis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// A round's wall and processor time and instructions.
struct Timing {
  std::vector<double> wall, cpu, instructions;
  template <class Body>
  void measure(const benchsupport::InstructionCounter& counter, Body&& body) {
    long long startInstructions = counter.read();
    double cpuStart = cpuMillis();
    auto start = Clock::now();
    body();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    cpu.push_back(cpuMillis() - cpuStart);
    instructions.push_back(static_cast<double>(counter.read() - startInstructions));
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void countWrite(void* target, int operation, const char*, const char* table, sqlite3_int64) {
  auto* statements = static_cast<Statements*>(target);
  if (operation == SQLITE_INSERT) ++statements->inserted[table];
  else if (operation == SQLITE_UPDATE) ++statements->updated[table];
}

}  // namespace

int main() {
  auto folder = benchsupport::freshFolder("tavimor-checkout-bench-");
  auto tillFolder = folder / "till", plainFolder = folder / "plain";
  std::filesystem::create_directories(tillFolder);
  std::filesystem::create_directories(plainFolder);
  benchsupport::openCore(tillFolder, kStore, "u1");  // creates the schema
  seed(tillFolder / "tavimor.db");
  std::filesystem::copy_file(tillFolder / "tavimor.db", plainFolder / "tavimor.db");
  auto tillCore = benchsupport::openCore(tillFolder, kStore, "u1");
  benchsupport::openCore(plainFolder, kStore, "u1");  // whatever opening writes, both files get

  // The statements side opens its file as the core's SQL bridge does.
  sqlite3* plain = nullptr;
  check(sqlite3_open_v2((plainFolder / "tavimor.db").c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr), plain);
  sqlite3_extended_result_codes(plain, 1);
  sqlite3_busy_timeout(plain, 5000);
  exec(plain, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
  // A second, read-only look at the core's file, between rounds only.
  sqlite3* till = nullptr;
  check(sqlite3_open_v2((tillFolder / "tavimor.db").c_str(), &till, SQLITE_OPEN_READONLY, nullptr), till);

  const auto tables = tablesOf(till);
  Statements statements{plain};
  sqlite3_update_hook(plain, countWrite, &statements);
  IdMap idMap;
  benchsupport::InstructionCounter counter;
  Timing viaCore, viaStatements;
  Plan last;
  const int count = rounds();
  for (int round = 0; round < count; ++round) {
    Json request{{"cart", cartFrom(round * kLines)}, {"customerId", "c1"}, {"paymentMethod", "credit"}, {"total", 4300}};
    auto marks = lastRowids(till, tables);
    if (marks != lastRowids(plain, tables)) fail("the two files grew apart before round " + std::to_string(round));
    Json answer;
    viaCore.measure(counter, [&] { answer = tillCore->call("handlePayment", Json::array({request})); });
    if (answer.contains("error")) fail("handlePayment refused the sale: " + answer.dump());

    Plan plan = planRound(till, tables, marks, idMap, statements);
    statements.inserted.clear();
    statements.updated.clear();
    viaStatements.measure(counter, [&] { plan.run(plain); });
    if (statements.inserted != plan.inserted || statements.updated != plan.updated)
      fail("the statements wrote other row counts than the core in round " + std::to_string(round));
    last = std::move(plan);
  }
  compareFiles(till, plain, tables, idMap);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("20-line credit sale with loyalty, 2 batches per line, %d products, %d stored sales, %zu rounds\n", kProducts,
              kSales, viaCore.wall.size());
  std::printf("rows written per sale (last round; every round matched on both sides, and both files end equal):\n");
  std::printf("  %-24s %10s %10s %12s %12s\n", "table", "core ins", "core upd", "stmts ins", "stmts upd");
  std::set<std::string> touched;
  for (const auto& [table, rows] : last.inserted) touched.insert(table);
  for (const auto& [table, rows] : last.updated) touched.insert(table);
  long long total = 0;
  for (const auto& table : touched) {
    auto at = [&](const std::map<std::string, long long>& counts) {
      auto found = counts.find(table);
      return found == counts.end() ? 0LL : found->second;
    };
    std::printf("  %-24s %10lld %10lld %12lld %12lld\n", table.c_str(), at(last.inserted), at(last.updated),
                at(statements.inserted), at(statements.updated));
    total += at(last.inserted) + at(last.updated);
  }
  std::printf("  %-24s %21lld statements per sale\n", "all", total);
  double a = median(viaCore.wall), b = median(viaStatements.wall);
  double ca = median(viaCore.cpu), cb = median(viaStatements.cpu);
  std::printf("handlePayment median: %.3f ms; prepared statements median: %.3f ms\n", a, b);
  std::printf("median ratio: %.2fx (goal at most 2x)\n", a / b);
  std::printf("processor time medians: %.3f ms vs %.3f ms, ratio %.2fx\n", ca, cb, ca / cb);
  if (counter.available()) {
    double ia = median(viaCore.instructions), ib = median(viaStatements.instructions);
    std::printf("instructions medians: %.2f M vs %.2f M, ratio %.2fx\n", ia / 1e6, ib / 1e6, ia / ib);
  } else {
    std::printf("instructions: no performance counter on this machine\n");
  }
  std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);

  tillCore.reset();
  statements.prepared.clear();
  sqlite3_close(till);
  sqlite3_close(plain);
  std::filesystem::remove_all(folder);
  return 0;
}
