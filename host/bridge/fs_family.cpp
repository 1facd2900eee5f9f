/*
 * Runs the page's file commands, each as one complete operation with no open handle kept between
 * calls. `invoke` passes each path argument through the scope and works on the path the scope
 * returns, then hands over to the helpers or to std::filesystem. Arguments are decoded before a
 * file is opened or changed. File-system failures are mostly collected in an error code and
 * rethrown as a `CommandError` that names the command and the path.
 */
#include "fs_family.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace hostbridge {

namespace {

namespace fs = std::filesystem;

// Looks in the "options" object when there is one, otherwise in the arguments themselves; the two
// are not merged, so a top-level flag is ignored once "options" is an object. A missing or
// non-boolean value counts as false.
bool option(const Json& args, const char* key) {
  if (!args.is_object()) return false;
  const Json* holder = &args;
  if (args.contains("options") && args.at("options").is_object()) holder = &args.at("options");
  return holder->contains(key) && holder->at(key).is_boolean() && holder->at(key).get<bool>();
}

CommandError ioError(const std::string& command, const fs::path& path, const std::string& what) {
  return CommandError(kIoError, command + " failed for " + path.string() + ": " + what);
}

std::string readAll(const std::string& command, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ioError(command, path, "cannot open the file");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& command, const fs::path& path, const std::string& bytes, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) throw ioError(command, path, "cannot open the file for writing");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out errors of bytes still buffered, such as a full disk; the stream's
  // destructor would swallow them and the page would be told the write succeeded.
  if (!out.flush()) throw ioError(command, path, "the write did not complete");
}

// Bytes travel as an array of numbers 0..255.
std::string bytesArgument(const Json& args, const std::string& command) {
  const Json& data = requireMember(args, command, "data", "an array of bytes");
  if (!data.is_array()) throw invalidArgument(command, "data", "an array of bytes");
  std::string out;
  out.reserve(data.size());
  for (const Json& b : data) {
    // Negative and fractional numbers are not of the JSON library's unsigned kind, so they are
    // refused before the conversion.
    if (!b.is_number_unsigned() || b.get<unsigned>() > 255) throw invalidArgument(command, "data", "an array of bytes");
    out.push_back(static_cast<char>(b.get<unsigned>()));
  }
  return out;
}

Json statJson(const fs::path& path, bool follow, const std::string& command) {
  std::error_code ec;
  fs::file_status st = follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) throw ioError(command, path, "no such file or folder");
  Json out = Json::object();
  out["isFile"] = fs::is_regular_file(st);
  out["isDirectory"] = fs::is_directory(st);
  out["isSymlink"] = fs::is_symlink(st);
  // Folders, devices and other non-regular files report size 0, since `file_size` has no portable
  // meaning for them.
  out["size"] = fs::is_regular_file(st) ? static_cast<std::uint64_t>(fs::file_size(path, ec)) : 0;
  auto mtime = fs::last_write_time(path, ec);
  // A time that cannot be read gives a null "mtime" and does not fail the whole command.
  if (!ec) {
    // g++ 12 has no clock_cast: shift by the two clocks' offset now.
    auto sys = std::chrono::system_clock::now() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(mtime - fs::file_time_type::clock::now());
    // Milliseconds since the Unix epoch. A file written 5 s ago differs from its own clock's now
    // by -5 s, so `sys` is the system time less 5 s. The two clocks are read one after the other,
    // so results for an unchanged file can differ slightly between calls.
    out["mtime"] = std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
  } else {
    out["mtime"] = nullptr;
  }
  // Looks at the owner's write bit alone, not at whether this process may write.
  out["readonly"] = (st.permissions() & fs::perms::owner_write) == fs::perms::none;
  return out;
}

}  // namespace

FsFamily::FsFamily(std::shared_ptr<FsScope> scope) : scope_(std::move(scope)) {}

Json FsFamily::invoke(const std::string& command, const Json& args, const InvokeContext&) {
  const std::string full = "plugin:fs|" + command;
  // Commands must use the path returned here and not the page's string: it is the resolved one
  // that was compared with the scope. A path outside throws, which ends the command before it
  // touches the disk.
  auto scoped = [&](const char* key) { return scope_->check(full, requireString(args, full, key)); };
  std::error_code ec;

  // With an error code passed, a failed lookup answers false and does not throw; only a path
  // outside the scope is an error.
  if (command == "exists") return fs::exists(scoped("path"), ec);
  if (command == "stat") return statJson(scoped("path"), true, full);
  if (command == "lstat") return statJson(scoped("path"), false, full);
  if (command == "read_file") {
    std::string bytes = readAll(full, scoped("path"));
    Json out = Json::array();
    // The unsigned loop variable matters: a byte 0xFF must go out as 255, where a signed char
    // would give -1.
    for (unsigned char c : bytes) out.push_back(c);
    return out;
  }
  if (command == "read_text_file") return readAll(full, scoped("path"));
  if (command == "write_file" || command == "write_text_file") {
    fs::path path = scoped("path");
    // Decoded before `writeAll` opens the file, because opening without append truncates it. A bad
    // "data" argument thus leaves the old content in place.
    std::string bytes = command == "write_file" ? bytesArgument(args, full) : requireString(args, full, "data");
    writeAll(full, path, bytes, option(args, "append"));
    return nullptr;
  }
  if (command == "mkdir") {
    fs::path path = scoped("path");
    bool made = option(args, "recursive") ? fs::create_directories(path, ec) : fs::create_directory(path, ec);
    // `create_directories` returns false without an error when the folder is already there, so a
    // recursive mkdir accepts an existing folder while a plain one reports it.
    if (ec || (!made && !option(args, "recursive"))) throw ioError(full, path, ec ? ec.message() : "it already exists");
    return nullptr;
  }
  if (command == "read_dir") {
    fs::path path = scoped("path");
    Json out = Json::array();
    // If the folder cannot be opened, `ec` is set and the iterator equals the end, so the loop is
    // skipped and the check below it reports the failure.
    for (const auto& entry : fs::directory_iterator(path, ec)) {
      out.push_back({{"name", entry.path().filename().string()},
                     {"isFile", entry.is_regular_file()},
                     {"isDirectory", entry.is_directory()},
                     {"isSymlink", entry.is_symlink()}});
    }
    if (ec) throw ioError(full, path, ec.message());
    return out;
  }
  if (command == "remove") {
    fs::path path = scoped("path");
    if (option(args, "recursive")) {
      fs::remove_all(path, ec);
    } else if (!fs::remove(path, ec) && !ec) {
      throw ioError(full, path, "no such file or folder");
    }
    if (ec) throw ioError(full, path, ec.message());
    return nullptr;
  }
  if (command == "rename" || command == "copy_file") {
    fs::path from = scoped("fromPath");
    // Both ends are checked before either is touched, so a forbidden destination leaves the source
    // as it was.
    fs::path to = scoped("toPath");
    if (command == "rename") {
      fs::rename(from, to, ec);
    } else {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) throw ioError(full, from, ec.message());
    return nullptr;
  }
  if (command == "truncate") {
    fs::path path = scoped("path");
    // Without "len" the file is emptied. A length beyond the current size extends the file with
    // zero bytes.
    std::uint64_t len = 0;
    if (args.contains("len")) {
      if (!args.at("len").is_number_unsigned()) throw invalidArgument(full, "len", "a length");
      len = args.at("len").get<std::uint64_t>();
    }
    fs::resize_file(path, len, ec);
    if (ec) throw ioError(full, path, ec.message());
    return nullptr;
  }
  throw unknownCommand(full);
}

}  // namespace hostbridge
