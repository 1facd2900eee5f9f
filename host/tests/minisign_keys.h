#pragma once
// A minisign key pair made at test time: the public-key file the updater trusts and
// prehashed signature files for the packages a loopback update server hands out.
#include "host/updater/minisign.h"

#include <sodium.h>

#include <stdexcept>
#include <string>

namespace hosttest {

struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

  KeyPair() {
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    crypto_sign_keypair(pk, sk);
  }
  // The text of a minisign public-key file.
  std::string publicKeyFile() const {
    return "untrusted comment: minisign public key 0102030405060708\n" +
           hostupdater::encodeBase64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
  }
  std::string sign(const std::string& bytes) const {
    return raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // The text of a prehashed minisign signature file.
  std::string signatureFile(const std::string& data) const {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    std::string sig = sign(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
    std::string trusted = "timestamp:1700000000\tfile:tavimor";
    std::string global = sign(sig + trusted);
    return "untrusted comment: signature from minisign secret key\n" + hostupdater::encodeBase64("ED" + id + sig) +
           "\ntrusted comment: " + trusted + "\n" + hostupdater::encodeBase64(global) + "\n";
  }

 private:
  std::string raw(const char* data, std::size_t size) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data), size, sk);
    return std::string(reinterpret_cast<const char*>(sig), sizeof sig);
  }
};

}  // namespace hosttest
