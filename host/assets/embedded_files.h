#pragma once
// The client build compiled into the executable: each file brotli-compressed under its URL
// path (no leading "/"), with the SHA-256 hashes of an HTML page's inline scripts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostassets {

struct EmbeddedFile {
  std::string_view path;
  std::size_t offset;      // into the compressed blob
  std::size_t size;        // compressed
  std::size_t raw_size;    // decompressed
  std::string_view script_hashes;  // "'sha256-...' 'sha256-...'" or empty
};

// Thread-safety: immutable data; any thread.
class EmbeddedFiles {
 public:
  EmbeddedFiles(const EmbeddedFile* files, std::size_t count, const unsigned char* blob);
  // The files generated from the client build at compile time.
  static const EmbeddedFiles& builtIn();

  const EmbeddedFile* find(std::string_view path) const;
  // Throws std::runtime_error when the stored bytes do not decompress.
  std::string read(const EmbeddedFile& file) const;
  std::size_t count() const { return count_; }
  const EmbeddedFile& at(std::size_t i) const { return files_[i]; }

 private:
  const EmbeddedFile* files_;  // sorted by path
  std::size_t count_;
  const unsigned char* blob_;
};

}  // namespace hostassets
