/*
 * Looks up embedded files by binary search and unpacks them on demand; each read decompresses
 * afresh into a new string.
 */
#include "embedded_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace hostassets {

EmbeddedFiles::EmbeddedFiles(const EmbeddedFile* files, std::size_t count, const unsigned char* blob)
    : files_(files), count_(count), blob_(blob) {}

const EmbeddedFile* EmbeddedFiles::find(std::string_view path) const {
  const EmbeddedFile* end = files_ + count_;
  // Needs the table in ascending byte order of path. The result is the first entry not less than
  // path, so equality is still checked.
  const EmbeddedFile* it =
      std::lower_bound(files_, end, path, [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return (it != end && it->path == path) ? it : nullptr;
}

std::string EmbeddedFiles::read(const EmbeddedFile& file) const {
  std::string out(file.raw_size, '\0');
  // Goes in as the room available and comes back as the bytes written.
  std::size_t decoded = out.size();
  if (file.raw_size == 0) return out;
  if (BrotliDecoderDecompress(file.size, blob_ + file.offset, &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != file.raw_size) {
    throw std::runtime_error("embedded file does not decompress: " + std::string(file.path));
  }
  return out;
}

}  // namespace hostassets
