// Build step: compresses every file of the client build with brotli into one blob and writes
// the C++ index that places the blob in the executable with `.incbin` (fast to compile even
// for a large .wasm).
//   tavimor-embed-assets DIST_DIR OUT_BLOB OUT_CPP
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return s.str();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string sha256Source(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// Hashes of the inline scripts (no src attribute) of one HTML page, for its CSP.
std::string inlineScriptHashes(const std::string& html) {
  const std::string low = lower(html);
  std::string hashes;
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    std::string tag = low.substr(pos, tag_end - pos);
    std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    bool external = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                    tag.find("\nsrc=") != std::string::npos;
    if (!external) {
      if (!hashes.empty()) hashes += ' ';
      hashes += sha256Source(html.substr(tag_end + 1, close - tag_end - 1));
    }
    pos = close;
  }
  return hashes;
}

std::string compress(const std::string& raw, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string cppString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tavimor-embed-assets DIST_DIR OUT_BLOB OUT_CPP\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const fs::path dist = argv[1], blob_path = argv[2], cpp_path = argv[3];
  try {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      files.emplace_back(fs::relative(entry.path(), dist).generic_string(), entry.path());
    }
    std::sort(files.begin(), files.end());

    std::ofstream blob(blob_path, std::ios::binary | std::ios::trunc);
    std::ostringstream index;
    std::size_t offset = 0;
    unsigned char blob_digest[crypto_generichash_BYTES];
    crypto_generichash_state blob_hash;
    crypto_generichash_init(&blob_hash, nullptr, 0, sizeof blob_digest);
    for (const auto& [url_path, file] : files) {
      std::string raw = readAll(file);
      // Large files (the .wasm) get a faster setting to keep the build quick.
      std::string packed = compress(raw, raw.size() > (512u << 10) ? 9 : 11);
      bool html = url_path.size() > 5 && lower(url_path.substr(url_path.size() - 5)) == ".html";
      index << "    {" << cppString(url_path) << ", " << offset << "u, " << packed.size() << "u, " << raw.size()
            << "u, " << cppString(html ? inlineScriptHashes(raw) : "") << "},\n";
      blob.write(packed.data(), static_cast<std::streamsize>(packed.size()));
      crypto_generichash_update(&blob_hash, reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
      offset += packed.size();
    }
    blob.close();
    if (!blob) throw std::runtime_error("cannot write " + blob_path.string());
    crypto_generichash_final(&blob_hash, blob_digest, sizeof blob_digest);
    char hex[crypto_generichash_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, blob_digest, sizeof blob_digest);

    std::ostringstream cpp;
    std::string abs_blob = fs::absolute(blob_path).string();
    cpp << "// Generated by tavimor-embed-assets; do not edit. Blob digest " << hex << "\n"
        << "#include \"embedded_files.h\"\n\n"
        << "extern \"C\" const unsigned char tavimor_embedded_blob[];\n"
        << "__asm__(\".section .rodata\\n\"\n"
        << "        \".balign 16\\n\"\n"
        << "        \".global tavimor_embedded_blob\\n\"\n"
        << "        \"tavimor_embedded_blob:\\n\"\n"
        << "        \".incbin \\\"" << abs_blob << "\\\"\\n\"\n"
        << "        \".byte 0\\n\"\n"
        << "        \".previous\\n\");\n\n"
        << "namespace hostassets {\n"
        << "namespace {\n"
        << "const EmbeddedFile kFiles[] = {\n"
        << index.str() << "    {\"\", 0u, 0u, 0u, \"\"}};\n"
        << "}  // namespace\n\n"
        << "const EmbeddedFiles& EmbeddedFiles::builtIn() {\n"
        << "  static const EmbeddedFiles files(kFiles, " << files.size() << "u, tavimor_embedded_blob);\n"
        << "  return files;\n"
        << "}\n"
        << "}  // namespace hostassets\n";
    std::string text = cpp.str();
    // Leave an unchanged index untouched so nothing recompiles needlessly.
    if (!fs::exists(cpp_path) || readAll(cpp_path) != text) {
      std::ofstream out(cpp_path, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) throw std::runtime_error("cannot write " + cpp_path.string());
    }
  } catch (const std::exception& e) {
    std::cerr << "tavimor-embed-assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
