#include "wal_batching_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace sqlbridge::walbatch {

namespace {

// SQLite writes each log frame as two writes, its 24-byte header and then its page, so a
// transaction that changes a few hundred pages made twice as many system calls. Here the
// frames of a transaction are gathered while they follow one another in the file and written
// in as few writes as the platform takes.
// A commit is written before its frame's write returns, so a commit is in the file, exactly
// as before, by the time SQLite makes it visible to other connections, and a failed write
// still fails the commit. Frames of a transaction not yet committed are written first
// whenever the log is read, synced, sized, truncated or closed.

constexpr int kFrameHeaderBytes = 24;
// The platform's write takes less than 128 KiB at a time (it keeps only the low 17 bits of a
// longer length).
constexpr std::size_t kMaxWrite = 0x1ffff;
// A larger transaction reaches the file in several writes, so memory stays bounded.
constexpr std::size_t kMaxGathered = std::size_t{1} << 20;

sqlite3_vfs* platform = nullptr;
sqlite3_vfs batching{};

struct LogFile {
  sqlite3_file base;     // first: SQLite sees this part
  sqlite3_file* real;    // the platform's file, in the same allocation
  std::vector<char> gathered;
  sqlite3_int64 gatheredAt = 0;
  bool commitPageDue = false;  // the commit frame's header is gathered; its page comes next
};

constexpr std::size_t kRealOffset = (sizeof(LogFile) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                                    alignof(std::max_align_t);

LogFile& logOf(sqlite3_file* file) { return *reinterpret_cast<LogFile*>(file); }
const sqlite3_io_methods& realMethods(LogFile& log) { return *log.real->pMethods; }

int writeGathered(LogFile& log) {
  log.commitPageDue = false;
  if (log.gathered.empty()) return SQLITE_OK;
  int rc = SQLITE_OK;
  for (std::size_t done = 0; done < log.gathered.size() && rc == SQLITE_OK; done += kMaxWrite) {
    const std::size_t size = std::min(kMaxWrite, log.gathered.size() - done);
    rc = realMethods(log).xWrite(log.real, log.gathered.data() + done, static_cast<int>(size),
                                 log.gatheredAt + static_cast<sqlite3_int64>(done));
  }
  // On failure the frames are dropped with the transaction they belong to: SQLite rolls it
  // back, and frames past the last commit are never read.
  log.gathered.clear();
  return rc;
}

// A frame header's second word is the database size after the commit: not 0 only on a commit.
bool isCommitHeader(const void* data, int amount) {
  if (amount != kFrameHeaderBytes) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile& log = logOf(file);
  if (!log.gathered.empty() && offset != log.gatheredAt + static_cast<sqlite3_int64>(log.gathered.size())) {
    if (int rc = writeGathered(log); rc != SQLITE_OK) return rc;
  }
  if (log.gathered.empty()) log.gatheredAt = offset;
  const auto* bytes = static_cast<const char*>(data);
  log.gathered.insert(log.gathered.end(), bytes, bytes + amount);
  const bool commitEnds = log.commitPageDue;
  log.commitPageDue = isCommitHeader(data, amount);
  if (commitEnds || log.gathered.size() >= kMaxGathered) return writeGathered(log);
  return SQLITE_OK;
}

int logRead(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  LogFile& log = logOf(file);
  if (int rc = writeGathered(log); rc != SQLITE_OK) return rc;
  return realMethods(log).xRead(log.real, into, amount, offset);
}

int logTruncate(sqlite3_file* file, sqlite3_int64 size) {
  LogFile& log = logOf(file);
  if (int rc = writeGathered(log); rc != SQLITE_OK) return rc;
  return realMethods(log).xTruncate(log.real, size);
}

int logSync(sqlite3_file* file, int flags) {
  LogFile& log = logOf(file);
  if (int rc = writeGathered(log); rc != SQLITE_OK) return rc;
  return realMethods(log).xSync(log.real, flags);
}

int logFileSize(sqlite3_file* file, sqlite3_int64* size) {
  LogFile& log = logOf(file);
  if (int rc = writeGathered(log); rc != SQLITE_OK) return rc;
  return realMethods(log).xFileSize(log.real, size);
}

int logClose(sqlite3_file* file) {
  LogFile& log = logOf(file);
  const int written = writeGathered(log);
  const int closed = realMethods(log).xClose(log.real);
  log.~LogFile();
  return written != SQLITE_OK ? written : closed;
}

int logLock(sqlite3_file* file, int level) { return realMethods(logOf(file)).xLock(logOf(file).real, level); }
int logUnlock(sqlite3_file* file, int level) { return realMethods(logOf(file)).xUnlock(logOf(file).real, level); }
int logCheckReservedLock(sqlite3_file* file, int* out) {
  return realMethods(logOf(file)).xCheckReservedLock(logOf(file).real, out);
}
int logFileControl(sqlite3_file* file, int op, void* arg) {
  return realMethods(logOf(file)).xFileControl(logOf(file).real, op, arg);
}
int logSectorSize(sqlite3_file* file) { return realMethods(logOf(file)).xSectorSize(logOf(file).real); }
int logDeviceCharacteristics(sqlite3_file* file) {
  return realMethods(logOf(file)).xDeviceCharacteristics(logOf(file).real);
}

// Version 1: the log file is never mapped into memory and holds no shared memory.
const sqlite3_io_methods kLogMethods = {
    1,        logClose,      logRead,         logWrite,          logTruncate,          logSync,
    logFileSize, logLock,    logUnlock,       logCheckReservedLock, logFileControl,    logSectorSize,
    logDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  // The database and its journals are the platform's own files, methods and all.
  if ((flags & SQLITE_OPEN_WAL) == 0) return platform->xOpen(platform, name, file, flags, outFlags);
  auto* log = new (file) LogFile{};
  log->base.pMethods = nullptr;
  log->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  log->real->pMethods = nullptr;
  int rc = platform->xOpen(platform, name, log->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    if (log->real->pMethods) log->real->pMethods->xClose(log->real);
    log->~LogFile();
    file->pMethods = nullptr;
    return rc;
  }
  log->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

void registerOnce() {
  platform = sqlite3_vfs_find(nullptr);
  batching.iVersion = 2;
  batching.szOsFile = static_cast<int>(kRealOffset) + platform->szOsFile;
  batching.mxPathname = platform->mxPathname;
  batching.zName = "tavimor-wal-batch";
  batching.xOpen = openFile;
  batching.xDelete = [](sqlite3_vfs*, const char* name, int syncDir) { return platform->xDelete(platform, name, syncDir); };
  batching.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
    return platform->xAccess(platform, name, flags, out);
  };
  batching.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
    return platform->xFullPathname(platform, name, size, out);
  };
  batching.xDlOpen = [](sqlite3_vfs*, const char* name) { return platform->xDlOpen(platform, name); };
  batching.xDlError = [](sqlite3_vfs*, int size, char* out) { platform->xDlError(platform, size, out); };
  batching.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) { return platform->xDlSym(platform, handle, symbol); };
  batching.xDlClose = [](sqlite3_vfs*, void* handle) { platform->xDlClose(platform, handle); };
  batching.xRandomness = [](sqlite3_vfs*, int size, char* out) { return platform->xRandomness(platform, size, out); };
  batching.xSleep = [](sqlite3_vfs*, int micros) { return platform->xSleep(platform, micros); };
  batching.xCurrentTime = [](sqlite3_vfs*, double* out) { return platform->xCurrentTime(platform, out); };
  batching.xGetLastError = [](sqlite3_vfs*, int size, char* out) { return platform->xGetLastError(platform, size, out); };
  if (platform->iVersion >= 2 && platform->xCurrentTimeInt64)
    batching.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) { return platform->xCurrentTimeInt64(platform, out); };
  sqlite3_vfs_register(&batching, 0);
}

}  // namespace

const char* vfsName() {
  static std::once_flag registered;
  std::call_once(registered, registerOnce);
  return batching.zName;
}

}  // namespace sqlbridge::walbatch
