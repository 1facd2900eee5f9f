#pragma once

// A VFS over the platform's default one that writes each transaction's log frames to the
// write-ahead log in one system call instead of two per page.
namespace sqlbridge::walbatch {

// Registers the VFS once (not as the default) and answers its name, for sqlite3_open_v2.
const char* vfsName();

}  // namespace sqlbridge::walbatch
