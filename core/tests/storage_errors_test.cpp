// A full, read-only or failing disk is told to a shop user in a sentence of its own, with a
// stable code; nothing is half-written, the file stays intact, and writes resume once the disk
// has room again.
#include "db/database.h"
#include "test_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

namespace {

using core::Json;

constexpr const char* kDiskFull = "The disk is full, so nothing was saved. Free some space and try again.";
constexpr const char* kDiskFailure =
    "The disk could not be read or written, so nothing was saved. Check the disk and try again.";

TEST(StorageErrors, SqliteResultCodesBecomeTheirOwnCodes) {
  struct Case {
    int sqlite_code;
    const char* code;
  };
  const Case cases[] = {
      {13, "DISK_FULL"},         {8, "DISK_READ_ONLY"},      {8 | (1 << 8), "DISK_READ_ONLY"},
      {10, "DISK_FAILURE"},      {10 | (3 << 8), "DISK_FAILURE"},  // SQLITE_IOERR_WRITE
      {11, "DATABASE_DAMAGED"},  {26, "DATABASE_DAMAGED"},  {10 | (12 << 8), "DATABASE_ERROR"},  // out of memory
      {19, "DATABASE_ERROR"},    {1, "DATABASE_ERROR"},
  };
  for (const auto& c : cases) {
    try {
      core::db::throwDatabaseFailure(c.sqlite_code, "driver text");
      ADD_FAILURE() << c.sqlite_code;
    } catch (const core::DomainError& error) {
      EXPECT_EQ(error.code(), c.code) << c.sqlite_code;
      bool storage = dynamic_cast<const core::StorageError*>(&error) != nullptr;
      EXPECT_EQ(storage, std::string(c.code) != "DATABASE_ERROR") << c.sqlite_code;
      if (!storage) EXPECT_STREQ(error.what(), "driver text");
    }
  }
}

// The in-memory database of browser mode reaches its limits through SQLite's own page limit and
// read-only switch: the same codes, and the image stays whole.
TEST(StorageErrors, ImageBackendFullAndReadOnly) {
  auto backend = core::db::SqliteBackend::fromImage(nullptr, 0);
  auto* image = backend.get();
  core::Core core(std::move(backend), coretest::fixedEnvironment());
  core.call("initDatabase", Json::array());
  auto sql = [&](const std::string& statement) { return image->acquire()->select(statement, Json::array()); };
  Json pages = sql("PRAGMA page_count")[0]["page_count"];
  sql("PRAGMA max_page_count = " + pages.dump());
  std::string big(8000, 'x');
  Json full = core.call("setSystemConfig", Json::array({"big", big}));
  EXPECT_EQ(full["code"], "DISK_FULL");
  EXPECT_EQ(full["error"], kDiskFull);
  EXPECT_EQ(sql("PRAGMA integrity_check")[0]["integrity_check"], "ok");
  EXPECT_EQ(core.call("getSystemConfig", Json::array({"big"}))["result"], nullptr);
  sql("PRAGMA max_page_count = 1000000");
  EXPECT_EQ(core.call("setSystemConfig", Json::array({"big", big}))["result"], nullptr);

  sql("PRAGMA query_only = 1");
  Json readOnly = core.call("setSystemConfig", Json::array({"k", 1}));
  EXPECT_EQ(readOnly["code"], "DISK_READ_ONLY");
  EXPECT_EQ(readOnly["error"],
            "The disk does not allow changes, so nothing was saved. Make sure Tavimor may write to its folder and try "
            "again.");
  sql("PRAGMA query_only = 0");
  EXPECT_EQ(core.call("getSystemConfig", Json::array({"big"}))["result"], big);
}

// A small file system of its own, in a private mount namespace of a child process; where the
// machine allows no mount, a file-size limit on the child stands in (SQLite then sees a write
// error, not a full disk).
enum class Limit { SmallFileSystem, FileSizeLimit };

// Mounts made from here on are this process's own.
bool privateMountNamespace() {
  if (geteuid() != 0) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountSmallFileSystem(const std::filesystem::path& folder) {
  return privateMountNamespace() && mount("tavimor-test", folder.c_str(), "tmpfs", 0, "size=3m") == 0;
}

// The folder as a read-only mount of itself: not even the superuser may change it.
bool mountReadOnly(const std::filesystem::path& folder) {
  return privateMountNamespace() && mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// `run` in a child process, whose mounts and limits end with it; its report comes back.
Json inChildProcess(const std::function<Json()>& run) {
  int channel[2];
  if (pipe(channel) != 0) return Json{{"child", "no pipe"}};
  pid_t child = fork();
  if (child < 0) return Json{{"child", "no fork"}};
  if (child == 0) {
    close(channel[0]);
    std::string report = run().dump();
    ssize_t written = ::write(channel[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Json{{"child", "died with status " + std::to_string(status)}};
  return Json::parse(text);
}

// Fills what is left of the file system with one file, down to the last block.
void fill(const std::filesystem::path& filler) {
  FILE* file = std::fopen(filler.c_str(), "wb");
  if (!file) return;
  std::string chunk(65536, 'f');
  for (std::size_t size : {std::size_t{65536}, std::size_t{4096}, std::size_t{512}}) {
    while (std::fwrite(chunk.data(), 1, size, file) == size && std::fflush(file) == 0) {
    }
    std::clearerr(file);
  }
  std::fclose(file);
}

Json runOnFullDisk(const std::filesystem::path& folder) {
  Json report;
  Limit limit = mountSmallFileSystem(folder) ? Limit::SmallFileSystem : Limit::FileSizeLimit;
  report["limit"] = limit == Limit::SmallFileSystem ? "small file system" : "file size limit";
  core::Core core(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
  core.call("initDatabase", Json::array());
  core.call("setActiveStoreId", Json::array({"store-main"}));
  auto products = [&] { return coretest::sqlOnFile(folder / "tavimor.db", "SELECT count(*) AS n FROM products")[0]["n"]; };
  auto integrity = [&] {
    return coretest::sqlOnFile(folder / "tavimor.db", "PRAGMA integrity_check")[0]["integrity_check"];
  };
  std::string text(3000, 'p');
  auto write = [&](int i) {
    return core.call("insert", Json::array({"products", {{"name", "product " + std::to_string(i)}, {"manufacturer", text}}}));
  };
  write(0);

  if (limit == Limit::SmallFileSystem) {
    fill(folder / "filler");
  } else {
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{};
    small.rlim_cur = small.rlim_max = RLIM_INFINITY;
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      largest = std::max(largest, entry.file_size());
    small.rlim_cur = largest + 65536;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  Json failed;
  Json before;
  for (int i = 1; i < 2000 && failed.is_null(); ++i) {
    before = products();
    Json answer = write(i);
    if (answer.contains("error")) failed = answer;
  }
  report["failed"] = failed;
  report["nothing half-written"] = products() == before;
  report["integrity after the failure"] = integrity();
  report["failed again while full"] = write(5000).value("code", "");

  if (limit == Limit::SmallFileSystem) {
    std::filesystem::remove(folder / "filler");
  } else {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &unlimited);
  }
  Json count = products();
  report["resumed"] = !write(6000).contains("error");
  report["one more row"] = products().get<int64_t>() == count.get<int64_t>() + 1;
  report["integrity at the end"] = integrity();
  return report;
}

TEST(StorageErrors, FullDiskOnTheDesktopPath) {
  auto folder = coretest::freshFolder();
  Json report = inChildProcess([&] { return runOnFullDisk(folder); });
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(report.contains("child")) << report.dump();
  SCOPED_TRACE(report.dump());
  bool smallFileSystem = report["limit"] == "small file system";
  EXPECT_EQ(report["failed"]["code"], smallFileSystem ? "DISK_FULL" : "DISK_FAILURE");
  EXPECT_EQ(report["failed"]["error"], smallFileSystem ? kDiskFull : kDiskFailure);
  EXPECT_EQ(report["failed again while full"], smallFileSystem ? "DISK_FULL" : "DISK_FAILURE");
  EXPECT_EQ(report["nothing half-written"], true);
  EXPECT_EQ(report["integrity after the failure"], "ok");
  EXPECT_EQ(report["resumed"], true);
  EXPECT_EQ(report["one more row"], true);
  EXPECT_EQ(report["integrity at the end"], "ok");
}

constexpr const char* kDiskReadOnly =
    "The disk does not allow changes, so nothing was saved. Make sure Tavimor may write to its folder and try again.";

// A database folder that allows no changes, with the write-ahead log files a till leaves when it
// stops abruptly, or without them as after a clean exit: the core is opened over it afresh.
Json runOnReadOnlyFolder(const std::filesystem::path& folder, bool withLogFiles) {
  Json report;
  const auto file = folder / "tavimor.db";
  {
    core::Core core(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
    core.call("initDatabase", Json::array());
    core.call("setSystemConfig", Json::array({"kept", "yes"}));
  }
  if (withLogFiles) {
    // A process that wrote and then died, leaving both log files behind.
    pid_t writer = fork();
    if (writer == 0) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_exec(db, "UPDATE system_configs SET value = value", nullptr, nullptr, nullptr);
      _exit(0);
    }
    int status = 0;
    waitpid(writer, &status, 0);
  }
  report["log files"] = std::filesystem::exists(file.string() + "-wal") && std::filesystem::exists(file.string() + "-shm");
  if (!mountReadOnly(folder)) return Json{{"skipped", "no read-only mount could be made here"}};
  core::Core core(core::db::makeBridgeBackend(coretest::bridgeIn(folder)), coretest::fixedEnvironment());
  report["open"] = core.call("initDatabase", Json::array());
  report["read"] = core.call("getSystemConfig", Json::array({"kept"}));
  report["write"] = core.call("setSystemConfig", Json::array({"other", "no"}));
  return report;
}

TEST(StorageErrors, ReadOnlyFolderIsADiskThatAllowsNoChanges) {
  struct Case {
    bool withLogFiles;
    bool readsServed;
  };
  // Without the log files SQLite cannot read a write-ahead database it may not add them to.
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.withLogFiles ? "with the log files" : "without the log files");
    auto folder = coretest::freshFolder();
    Json report = inChildProcess([&] { return runOnReadOnlyFolder(folder, c.withLogFiles); });
    std::filesystem::remove_all(folder);
    if (report.contains("skipped")) GTEST_SKIP() << report["skipped"];
    ASSERT_FALSE(report.contains("child")) << report.dump();
    SCOPED_TRACE(report.dump());
    EXPECT_EQ(report["log files"], c.withLogFiles);
    if (c.readsServed) {
      EXPECT_EQ(report["read"]["result"], "yes");
    } else {
      EXPECT_EQ(report["read"]["code"], "DISK_READ_ONLY");
      EXPECT_EQ(report["read"]["error"], kDiskReadOnly);
    }
    EXPECT_EQ(report["write"]["code"], "DISK_READ_ONLY");
    EXPECT_EQ(report["write"]["error"], kDiskReadOnly);
  }
}

}  // namespace
