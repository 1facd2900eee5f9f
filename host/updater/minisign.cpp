/*
 * Checks a minisign signature over a package, with libsodium doing the base64, hashing and Ed25519
 * work. verifyMinisign splits both texts into lines, decodes the key and signature lines through
 * decodeBase64, and reads the result as a 2-byte algorithm tag, an 8-byte key id and then the key
 * or signature itself. The same public key then has to pass two checks: one over the package or
 * its hash, and one over the signature joined with the trusted comment. Failures leave as
 * SignatureError, so a plain return means that both checks passed.
 */
#include "minisign.h"

#include <sodium.h>

#include <sstream>
#include <vector>

namespace hostupdater {

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Drops the '\r' of CRLF files; left in place it would become part of the trusted comment and
    // change the bytes that were signed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

bool ensureSodium() { return sodium_init() >= 0; }

}  // namespace

std::string decodeBase64(const std::string& text) {
  if (!ensureSodium()) throw SignatureError("the signature library did not start");
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // Spaces and line ends are skipped. Since no end pointer is passed, other leftover characters
  // make the call fail instead of being ignored.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw SignatureError("malformed base64");
  }
  out.resize(len);
  return out;
}

std::string encodeBase64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

void verifyMinisign(const std::string& data, const std::string& signature_file, const std::string& public_key_file) {
  if (!ensureSodium()) throw SignatureError("the signature library did not start");
  std::vector<std::string> key_lines = lines(public_key_file);
  if (key_lines.size() < 2 || key_lines[0].rfind("untrusted comment:", 0) != 0) {
    throw SignatureError("the update key is not a minisign public key");
  }
  std::string key = decodeBase64(key_lines[1]);
  // 2 + 8 + 32 = 42 bytes. The key's tag is "Ed" for both signature forms; the form is chosen by
  // the signature's own tag below.
  if (key.size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key.compare(0, 2, "Ed") != 0) {
    throw SignatureError("the update key is not a minisign public key");
  }
  // Points into key, which therefore has to stay alive and unchanged until the second check is
  // done.
  const auto* pk = reinterpret_cast<const unsigned char*>(key.data() + 10);

  std::vector<std::string> sig_lines = lines(signature_file);
  const std::string trusted_prefix = "trusted comment: ";
  if (sig_lines.size() < 4 || sig_lines[0].rfind("untrusted comment:", 0) != 0 ||
      sig_lines[2].rfind(trusted_prefix, 0) != 0) {
    throw SignatureError("the signature is not a minisign signature");
  }
  std::string sig = decodeBase64(sig_lines[1]);
  if (sig.size() != 2 + 8 + crypto_sign_BYTES) throw SignatureError("the signature is not a minisign signature");
  if (sig.compare(2, 8, key, 2, 8) != 0) throw SignatureError("the signature was made with another key");

  std::string message;
  if (sig.compare(0, 2, "ED") == 0) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  } else if (sig.compare(0, 2, "Ed") == 0) {
    message = data;
  } else {
    throw SignatureError("unknown signature algorithm");
  }
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data() + 10),
                                  reinterpret_cast<const unsigned char*>(message.data()), message.size(), pk) != 0) {
    throw SignatureError("the signature does not match the package");
  }
  std::string global = decodeBase64(sig_lines[3]);
  // The 64 raw signature bytes followed by the comment without its prefix, so a comment taken from
  // another signature does not pass.
  std::string signed_part = sig.substr(10) + sig_lines[2].substr(trusted_prefix.size());
  if (global.size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  pk) != 0) {
    throw SignatureError("the signature's trusted comment does not match");
  }
}

}  // namespace hostupdater
