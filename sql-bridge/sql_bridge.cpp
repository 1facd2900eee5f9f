// The SQL bridge: DbInstances, a map from URL to a one-connection pool behind a
// read-write lock; the pools; load, execute, select and close.
#include "sql_bridge.h"

#include "sql_guard.h"
#include "sql_values.h"
#include "wal_batching_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace sqlbridge {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = SqlBridgeError::Kind;

constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kPoolTimedOut = "pool timed out while waiting for an open connection";
constexpr const char* kPoolClosed = "attempted to acquire a connection on a closed pool";
constexpr const char* kConfigPrefix = "error with configuration: ";

SqlBridgeError invalidUrl(const std::string& url) {
  return SqlBridgeError(Kind::InvalidDbUrl, "invalid connection url: " + url);
}

SqlBridgeError configurationError(const std::string& text) {
  return SqlBridgeError(Kind::Sql, kConfigPrefix + text);
}

// Escapes what a URI filename gives a meaning to.
std::string uriEscape(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Where and how a pool's connections open: the mapped file and the URL's own options.
struct ConnectSpec {
  std::filesystem::path filename;
  bool read_only = false;
  bool create_if_missing = false;
  bool in_memory = false;
  std::optional<bool> shared_cache;
  bool immutable = false;
  std::string vfs;
  FilePolicy files;  // what ATTACH and VACUUM INTO may open

  int flags(bool create) const {
    int f = SQLITE_OPEN_NOMUTEX;  // the pool hands the connection to one thread at a time
    if (read_only)
      f |= SQLITE_OPEN_READONLY;
    else if (create || create_if_missing)
      f |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    else
      f |= SQLITE_OPEN_READWRITE;
    if (in_memory) f |= SQLITE_OPEN_MEMORY;
    if (shared_cache) f |= *shared_cache ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE;
    if (immutable) f |= SQLITE_OPEN_URI;
    return f;
  }

  std::string openName() const {
    if (immutable) return "file:" + uriEscape(filename.string()) + "?immutable=true";
    return filename.string();
  }
};

// The path part of a URL after "sqlite:" (before any "?"), percent-decoded.
struct SplitUrl {
  std::string path;
  std::string query;
};

SplitUrl splitUrl(const std::string& url) {
  // Step 1 of the URL check: the scheme before the first ":" must be exactly "sqlite".
  const size_t colon = url.find(':');
  if (colon == std::string::npos || url.compare(0, colon, "sqlite") != 0) throw invalidUrl(url);
  std::string rest = url.substr(colon + 1);
  SplitUrl split;
  const size_t question = rest.find('?');
  split.path = percentDecode(rest.substr(0, question), false);
  if (question != std::string::npos) split.query = rest.substr(question + 1);
  // Safe form: files stay inside the configuration folder. An absolute path or a ".."
  // component is refused (an absolute path would otherwise replace the folder); so is a NUL,
  // which would cut the name short. Both separators count, as they do on Windows.
  if (split.path.find('\0') != std::string::npos) throw invalidUrl(url);
  if (!split.path.empty() && (split.path.front() == '/' || split.path.front() == '\\')) throw invalidUrl(url);
  if (std::filesystem::path(split.path).has_root_path()) throw invalidUrl(url);
  size_t start = 0;
  while (start <= split.path.size()) {
    size_t separator = split.path.find_first_of("/\\", start);
    if (separator == std::string::npos) separator = split.path.size();
    if (separator - start == 2 && split.path.compare(start, 2, "..") == 0) throw invalidUrl(url);
    start = separator + 1;
  }
  return split;
}

// The URL's query options, as the driver reads them (mode, cache, immutable, vfs).
void applyQueryOptions(const std::string& query, ConnectSpec& spec) {
  size_t start = 0;
  while (start < query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string pair = query.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    const std::string key = percentDecode(pair.substr(0, eq), true);
    const std::string value = eq == std::string::npos ? "" : percentDecode(pair.substr(eq + 1), true);
    if (key == "mode") {
      if (value == "ro") {
        spec.read_only = true;
      } else if (value == "rw") {
      } else if (value == "rwc") {
        spec.create_if_missing = true;
      } else if (value == "memory") {
        spec.in_memory = true;
        spec.shared_cache = true;
      } else {
        throw configurationError("unknown value \"" + value + "\" for `mode`");
      }
    } else if (key == "cache") {
      if (value == "private")
        spec.shared_cache = false;
      else if (value == "shared")
        spec.shared_cache = true;
      else
        throw configurationError("unknown value \"" + value + "\" for `cache`");
    } else if (key == "immutable") {
      if (value == "true" || value == "1")
        spec.immutable = true;
      else if (value == "false" || value == "0")
        spec.immutable = false;
      else
        throw configurationError("unknown value \"" + value + "\" for `immutable`");
    } else if (key == "vfs") {
      spec.vfs = value;
    } else {
      throw configurationError("unknown query parameter `" + key + "` while parsing connection URL");
    }
  }
}

// The path SQLite would open for `name`: absolute, symbolic links resolved, also a link that
// points at a file not made yet (opening it would create the file where it points).
std::optional<std::filesystem::path> resolvedTarget(const std::string& name) {
  namespace fs = std::filesystem;
  if (name.find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  // A missing file is no error here: it is what ATTACH or VACUUM INTO would create.
  auto isLink = [](const fs::path& p) {
    std::error_code missing;
    return fs::is_symlink(fs::symlink_status(p, missing));
  };
  fs::path path = fs::absolute(fs::path(name), error);
  for (int links = 0; !error && links < 40; ++links) {
    path = fs::weakly_canonical(path, error);
    if (error || !isLink(path)) break;
    fs::path target = fs::read_symlink(path, error);
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  if (error || isLink(path)) return std::nullopt;
  return path;
}

bool within(const std::filesystem::path& child, const std::filesystem::path& root) {
  auto c = child.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // a trailing separator
    if (c == child.end() || *c != *r) return false;
  }
  return true;
}

// SQL may open files inside the configuration folder and wherever `scope` allows.
FilePolicy filePolicy(const std::filesystem::path& folder,
                      const std::function<bool(const std::filesystem::path&)>& scope) {
  std::optional<std::filesystem::path> root = resolvedTarget(folder.string());
  return [root, scope](const std::string& name) {
    std::optional<std::filesystem::path> target = resolvedTarget(name);
    if (!target) return false;
    return (root && within(*target, *root)) || (scope && scope(*target));
  };
}

// Why a connection could not open. A database whose folder refuses the log files that
// write-ahead mode must create answers "unable to open database file" for every statement,
// reads included; it is told as SQLite tells a folder that refuses a rollback journal, so
// callers see a disk that allows no changes rather than a missing file.
SqlBridgeError openError(sqlite3* db, const ConnectSpec& spec) {
  SqlBridgeError error = sqlError(db);
  if ((error.sqliteCode() & 0xff) != SQLITE_CANTOPEN || spec.read_only || spec.in_memory || spec.immutable) return error;
#ifdef _WIN32
  return error;
#else
  std::error_code missing;
  if (!std::filesystem::is_regular_file(spec.filename, missing) ||
      access(spec.filename.parent_path().c_str(), W_OK) == 0)
    return error;
  return SqlBridgeError(Kind::Sql,
                        "error returned from database: (code: " + std::to_string(SQLITE_READONLY_DIRECTORY) + ") " +
                            sqlite3_errstr(SQLITE_READONLY_DIRECTORY),
                        SQLITE_READONLY_DIRECTORY);
#endif
}

// One SQLite connection with the bridge's options applied. Owned by its pool while idle and
// by one lease while handed out; never used by two threads at once.
class Connection {
 public:
  // `create`: make the file when it is missing (only `load` does; a pool reopening never does).
  static std::unique_ptr<Connection> open(const ConnectSpec& spec, bool create = false) {
    sqlite3* db = nullptr;
    // Through the VFS that writes a transaction's log frames in a few writes, unless the URL names one.
    int rc = sqlite3_open_v2(spec.openName().c_str(), &db, spec.flags(create),
                             spec.vfs.empty() ? walbatch::vfsName() : spec.vfs.c_str());
    if (rc != SQLITE_OK) {
      SqlBridgeError error = openError(db, spec);
      sqlite3_close(db);
      throw error;
    }
    std::unique_ptr<Connection> connection(new Connection(db));
    sqlite3_extended_result_codes(db, 1);
    guardConnection(db, spec.files, (spec.flags(create) & SQLITE_OPEN_URI) != 0);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A 64 MiB page cache keeps a large store's lists in memory between calls and lets their
    // sorts run without spilling to temporary files (the default is 2 MiB). A checkpoint waits
    // for 4,000 pages of log (16 MiB) instead of 1,000: one transaction of a pulled page or an
    // import writes about 1,000, so at the default nearly every such commit paid a checkpoint
    // with two flushes to disk.
    if (sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
                     "PRAGMA cache_size = -65536; PRAGMA wal_autocheckpoint = 4000;",
                     nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, "SELECT 1", -1, SQLITE_PREPARE_PERSISTENT, &connection->ping_, nullptr) !=
            SQLITE_OK)
      throw openError(db, spec);
    return connection;
  }

  ~Connection() {
    statements.clear();
    // The health test's statement, and any a lease holder left behind, would keep the
    // connection open: finalize them all.
    while (sqlite3_stmt* statement = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return db_; }
  bool inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

  // The health test before each hand-out: a trivial statement must run.
  bool healthy() {
    int rc = sqlite3_step(ping_);
    sqlite3_reset(ping_);
    return rc == SQLITE_ROW;
  }

 private:
  explicit Connection(sqlite3* db) : db_(db), statements(db) {}
  sqlite3* db_;
  sqlite3_stmt* ping_ = nullptr;

 public:
  StatementCache statements;  // this connection's prepared statements, kept for reuse
  Clock::time_point opened_at = Clock::now();
  Clock::time_point returned_at = opened_at;
};

// DbInstances' read-write lock. A command holds the read lock from its lookup to its answer
// and queues behind a waiting writer (a load), so the load waits for the running commands
// and holds new ones back only briefly, however many overlap. Lookups that hold the map for
// an instant (the core's acquire, diagnostics, exit) go past a waiting writer: a lease holder
// looking up a pool must never wait behind a load that waits for a command that waits for
// that very lease. Thread-safety: all members may be called from any thread.
class MapLock {
 public:
  enum Policy { kBehindWriters, kPastWriters };

  class Read {
   public:
    Read(MapLock& lock, Policy policy) : lock_(lock) { lock_.lockShared(policy); }
    ~Read() { lock_.unlockShared(); }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

   private:
    MapLock& lock_;
  };

  class Write {
   public:
    explicit Write(MapLock& lock) : lock_(lock) { lock_.lock(); }
    ~Write() { lock_.unlock(); }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;

   private:
    MapLock& lock_;
  };

 private:
  void lockShared(Policy policy) {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return !writing_ && (policy == kPastWriters || writers_waiting_ == 0); });
    ++readers_;
  }
  void unlockShared() {
    std::lock_guard guard(mutex_);
    if (--readers_ == 0) changed_.notify_all();
  }
  void lock() {
    std::unique_lock guard(mutex_);
    ++writers_waiting_;
    changed_.wait(guard, [&] { return !writing_ && readers_ == 0; });
    --writers_waiting_;
    writing_ = true;
  }
  void unlock() {
    std::lock_guard guard(mutex_);
    writing_ = false;
    changed_.notify_all();
  }

  std::mutex mutex_;  // guards the three counts below
  std::condition_variable changed_;
  int readers_ = 0;
  int writers_waiting_ = 0;
  bool writing_ = false;
};

}  // namespace

// What a lease holds: its pool (kept alive by it) and the pool's one connection.
struct Lease::State {
  std::shared_ptr<Pool> pool;
  std::unique_ptr<Connection> connection;
};

// A pool of at most one connection and at least none. Waiters are served in arrival order;
// a connection waiting in the pool past its idle or lifetime limit is retired when next asked
// for, unless a transaction is open on it. Thread-safety: every member may be called from any
// thread; `mutex_` guards every field below it.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(ConnectSpec spec, const BridgeOptions& options, std::unique_ptr<Connection> first)
      : spec_(std::move(spec)),
        acquire_timeout_(options.acquire_timeout),
        idle_timeout_(options.idle_timeout),
        max_lifetime_(options.max_lifetime),
        connection_(std::move(first)) {}

  Lease acquire() {
    const auto deadline = Clock::now() + acquire_timeout_;
    std::unique_ptr<Connection> connection;
    {
      std::unique_lock lock(mutex_);
      if (closed_) throw SqlBridgeError(Kind::Sql, kPoolClosed);
      const uint64_t ticket = next_ticket_++;
      queue_.push_back(ticket);
      const bool ready = ready_.wait_until(lock, deadline, [&] { return closed_ || (queue_.front() == ticket && !in_use_); });
      if (!ready || closed_) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), ticket));
        ready_.notify_all();  // the front of the queue may have changed
        throw SqlBridgeError(Kind::Sql, closed_ ? kPoolClosed : kPoolTimedOut);
      }
      queue_.pop_front();
      in_use_ = true;
      connection = std::move(connection_);
    }
    // From here the pool's slot is ours: check the connection outside the lock.
    try {
      if (connection && !connection->inTransaction()) {
        const auto now = Clock::now();
        if (now - connection->returned_at >= idle_timeout_ || now - connection->opened_at >= max_lifetime_ ||
            !connection->healthy())
          connection.reset();
      }
      if (!connection) connection = Connection::open(spec_);
    } catch (...) {
      giveBack(nullptr);
      throw;
    }
    auto state = std::make_unique<Lease::State>();
    state->pool = shared_from_this();
    state->connection = std::move(connection);
    return Lease(std::move(state));
  }

  // A lease's connection comes back (null when it was lost). On a closed pool it is closed.
  void giveBack(std::unique_ptr<Connection> connection) {
    std::unique_ptr<Connection> to_close;
    {
      std::lock_guard lock(mutex_);
      if (connection) connection->returned_at = Clock::now();
      if (closed_)
        to_close = std::move(connection);
      else
        connection_ = std::move(connection);
      in_use_ = false;
    }
    ready_.notify_all();
  }

  // Closes the pool: waiters fail, new acquires fail, and the connection is closed as soon as
  // it is back (waiting for it when `wait`).
  void close(bool wait) {
    std::unique_ptr<Connection> to_close;
    {
      std::unique_lock lock(mutex_);
      closed_ = true;
      ready_.notify_all();
      if (wait) ready_.wait(lock, [&] { return !in_use_; });
      to_close = std::move(connection_);
    }
  }

  size_t waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  const ConnectSpec spec_;
  const std::chrono::milliseconds acquire_timeout_;
  const std::chrono::milliseconds idle_timeout_;
  const std::chrono::milliseconds max_lifetime_;

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::unique_ptr<Connection> connection_;  // null while handed out, retired or never reopened
  bool in_use_ = false;                     // a lease (or an acquire in progress) holds the slot
  bool closed_ = false;
  std::deque<uint64_t> queue_;  // tickets of the waiters, in arrival order
  uint64_t next_ticket_ = 0;
};

Lease::Lease(std::unique_ptr<State> state) : state_(std::move(state)) {}
Lease::Lease(Lease&&) noexcept = default;

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (state_) state_->pool->giveBack(std::move(state_->connection));
    state_ = std::move(other.state_);
  }
  return *this;
}

Lease::~Lease() {
  if (state_) state_->pool->giveBack(std::move(state_->connection));
}

ExecResult Lease::execute(const std::string& query, const Json& values) {
  if (!state_) throw SqlBridgeError(Kind::Sql, "the lease was moved from");
  return state_->connection->statements.execute(query, values);
}

ExecResult Lease::executeTyped(const std::string& query, BoundValues values) {
  if (!state_) throw SqlBridgeError(Kind::Sql, "the lease was moved from");
  return state_->connection->statements.executeTyped(query, values);
}

Json Lease::select(const std::string& query, const Json& values) {
  if (!state_) throw SqlBridgeError(Kind::Sql, "the lease was moved from");
  return state_->connection->statements.select(query, values);
}

void Lease::selectText(const std::string& query, const Json& values, const TextWriters& writers, std::string& out,
                       const TextOrder* order) {
  if (!state_) throw SqlBridgeError(Kind::Sql, "the lease was moved from");
  state_->connection->statements.selectText(query, values, writers, out, order);
}

void Lease::selectEach(const std::string& query, const Json& values, const RowVisitor& visit) {
  if (!state_) throw SqlBridgeError(Kind::Sql, "the lease was moved from");
  state_->connection->statements.selectEach(query, values, visit);
}

sqlite3* Lease::handle() { return state_ ? state_->connection->db() : nullptr; }

struct SqlBridge::Impl {
  BridgeOptions options;
  mutable MapLock mutex;  // guards `pools`
  std::unordered_map<std::string, std::shared_ptr<Pool>> pools;

  // Looks the pool up; the caller holds the lock.
  std::shared_ptr<Pool> find(const std::string& db) const {
    auto it = pools.find(db);
    if (it == pools.end()) throw SqlBridgeError(Kind::DatabaseNotLoaded, "database " + db + " not loaded");
    return it->second;
  }
};

SqlBridge::SqlBridge(BridgeOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  for (const std::string& url : impl_->options.preload) load(url);
}

SqlBridge::~SqlBridge() {
  MapLock::Read lock(impl_->mutex, MapLock::kPastWriters);
  for (auto& [url, pool] : impl_->pools) pool->close(true);
}

std::string SqlBridge::load(const std::string& db) {
  // 1. Check the URL (scheme, safe path, options).
  SplitUrl split = splitUrl(db);
  ConnectSpec spec;
  applyQueryOptions(split.query, spec);
  // 2. Resolve the configuration folder and create it with its parents.
  std::optional<std::filesystem::path> folder;
  if (impl_->options.config_dir) folder = impl_->options.config_dir();
  if (!folder) throw SqlBridgeError(Kind::ConfigDir, "No App config path was found!");
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error || !std::filesystem::is_directory(*folder))
    throw SqlBridgeError(Kind::ConfigDir, "Couldn't create app config dir");
  // 3. Join the path onto the folder (sub-folders are not created).
  spec.filename = *folder / split.path;
  spec.files = filePolicy(*folder, impl_->options.file_scope);
  const std::string joined = spec.filename.string();
  if (!isValidUtf8(joined.data(), joined.size()))
    throw SqlBridgeError(Kind::ConfigDir, "Problem creating fully qualified path to Database file!");
  // 4. Create the file if it does not exist, then open the pool and its one connection.
  const bool create = !spec.in_memory && !std::filesystem::exists(spec.filename, error);
  auto pool = std::make_shared<Pool>(spec, impl_->options, Connection::open(spec, create));
  // 5. Pending native migrations: none are ever registered.
  // 6. Insert under the write lock; a replaced pool is closed (its connection as soon as any
  //    lease on it ends).
  std::shared_ptr<Pool> replaced;
  {
    MapLock::Write lock(impl_->mutex);
    auto& slot = impl_->pools[db];
    replaced = std::exchange(slot, std::move(pool));
  }
  if (replaced) replaced->close(false);
  return db;
}

ExecResult SqlBridge::execute(const std::string& db, const std::string& query, const Json& values) {
  MapLock::Read lock(impl_->mutex, MapLock::kBehindWriters);
  Lease lease = impl_->find(db)->acquire();
  return lease.execute(query, values);
}

Json SqlBridge::select(const std::string& db, const std::string& query, const Json& values) {
  MapLock::Read lock(impl_->mutex, MapLock::kBehindWriters);
  Lease lease = impl_->find(db)->acquire();
  return lease.select(query, values);
}

void SqlBridge::close(const std::optional<std::string>& db) {
  MapLock::Read lock(impl_->mutex, MapLock::kBehindWriters);
  if (db) {
    impl_->find(*db)->close(true);
    return;
  }
  for (auto& [url, pool] : impl_->pools) pool->close(true);
}

Lease SqlBridge::acquire(const std::string& db) {
  std::shared_ptr<Pool> pool;
  {
    MapLock::Read lock(impl_->mutex, MapLock::kPastWriters);
    pool = impl_->find(db);
  }
  return pool->acquire();
}

std::vector<std::string> SqlBridge::loadedUrls() const {
  MapLock::Read lock(impl_->mutex, MapLock::kPastWriters);
  std::vector<std::string> urls;
  for (const auto& [url, pool] : impl_->pools) urls.push_back(url);
  std::sort(urls.begin(), urls.end());
  return urls;
}

std::size_t SqlBridge::waiting(const std::string& db) const {
  MapLock::Read lock(impl_->mutex, MapLock::kPastWriters);
  auto it = impl_->pools.find(db);
  return it == impl_->pools.end() ? 0 : it->second->waiting();
}

}  // namespace sqlbridge
