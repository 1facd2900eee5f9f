#pragma once
// Minisign signatures (Ed25519): the public key and the signature as the texts of their
// standard files. Both the prehashed (BLAKE2b-512, "ED") and the legacy ("Ed") forms verify.
#include <stdexcept>
#include <string>

namespace hostupdater {

class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Standard base64 (with padding); throws SignatureError on malformed input.
std::string decodeBase64(const std::string& text);
std::string encodeBase64(const std::string& bytes);

// Throws SignatureError unless `signature_file` is a valid signature of `data` by the key of
// `public_key_file`, with its trusted comment signed too.
void verifyMinisign(const std::string& data, const std::string& signature_file, const std::string& public_key_file);

}  // namespace hostupdater
