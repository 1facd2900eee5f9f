#pragma once
// The SQL bridge: one-connection pools over SQLite files in the application configuration
// folder, reached by the page through the `sql` command family and by the desktop core
// in-process through the same pools.
#include "bound_value.h"
#include "read_value.h"
#include "sql_error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace sqlbridge {

struct BridgeOptions {
  // Resolves the application configuration folder; nullopt means "No App config path was found!".
  std::function<std::optional<std::filesystem::path>()> config_dir;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  // Where else SQL may open or write database files (ATTACH, VACUUM INTO), asked with a
  // resolved absolute path: the host's file-system scope. The configuration folder always counts.
  std::function<bool(const std::filesystem::path&)> file_scope;
  // PluginConfig.preload: URLs loaded, in order, when the bridge is set up (empty here).
  std::vector<std::string> preload;
};

class Pool;
struct TextWriters;
struct TextOrder;

// Holds a pool's one connection until destroyed: every statement run through it runs with
// nothing from other callers in between (a whole transaction, for the core).
class Lease {
 public:
  Lease(Lease&&) noexcept;
  Lease& operator=(Lease&&) noexcept;
  ~Lease();
  ExecResult execute(const std::string& query, const Json& values);
  // execute with values typed by the caller (see executeTypedOn).
  ExecResult executeTyped(const std::string& query, BoundValues values);
  Json select(const std::string& query, const Json& values);
  // select's rows as JSON text appended to `out`, put in `order` when given (see selectTextOn).
  void selectText(const std::string& query, const Json& values, const TextWriters& writers, std::string& out,
                  const TextOrder* order = nullptr);
  // select's rows as typed cells (see StatementCache::selectEach).
  void selectEach(const std::string& query, const Json& values, const RowVisitor& visit);
  sqlite3* handle();

 private:
  friend class Pool;
  friend class SqlBridge;
  struct State;
  explicit Lease(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Thread-safety: every member may be called from any thread at once. execute, select and
// close hold the map's read lock from lookup to answer and run side by side; load holds the
// write lock only to insert its pool, waiting for running commands and holding new ones back.
class SqlBridge {
 public:
  explicit SqlBridge(BridgeOptions options);
  ~SqlBridge();  // closes every pool, as at exit
  SqlBridge(const SqlBridge&) = delete;
  SqlBridge& operator=(const SqlBridge&) = delete;

  std::string load(const std::string& db);
  ExecResult execute(const std::string& db, const std::string& query, const Json& values);
  Json select(const std::string& db, const std::string& query, const Json& values);
  void close(const std::optional<std::string>& db);
  // Waits (up to the acquire timeout, in arrival order) for the pool's connection.
  // The lease holds no lock of the map, and the lookup never waits behind a pending load: a
  // load or close may run while it lives (close waits for it). Release every lease before
  // calling close or destroying the bridge on the same thread, or that call waits forever.
  Lease acquire(const std::string& db);

  // Diagnostics: the URLs in the map (open or closed pools), and how many callers are
  // waiting for a URL's connection (0 for an unknown URL).
  std::vector<std::string> loadedUrls() const;
  std::size_t waiting(const std::string& db) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sqlbridge
