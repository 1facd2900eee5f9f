#pragma once

// A VFS over the platform's default one that writes each transaction's frames to the
// write-ahead log in writes of up to 128 KiB instead of two system calls per page.
namespace sqlbridge::walbatch {

// Registers the VFS once (not as the default) and answers its name, for sqlite3_open_v2.
const char* vfsName();

}  // namespace sqlbridge::walbatch
