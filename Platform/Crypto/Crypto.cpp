#include "Platform/Crypto/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace kavrel::platform::crypto {
namespace {

template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* md, std::string_view data) {
  std::array<uint8_t, N> out{};
  unsigned int length = 0;
  // Only an allocation failure inside libcrypto can make this fail; a wrong digest would be worse
  // than an exception, so it is not passed off as a result.
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1 || length != N) {
    throw std::runtime_error("digest computation failed");
  }
  return out;
}

}  // namespace

Sha256Digest hmacSha256(std::string_view key, std::string_view data) {
  // A key longer than the block is hashed first (as HMAC itself does), which also keeps any length within
  // the `int` the OpenSSL call takes.
  Sha256Digest longKeyDigest;
  if (key.size() > 64) {
    longKeyDigest = sha256(key);
    key = std::string_view(reinterpret_cast<const char*>(longKeyDigest.data()), longKeyDigest.size());
  }
  Sha256Digest out{};
  unsigned int length = 0;
  // A null key pointer means "reuse the previous key" to parts of the HMAC API; always hand a valid one.
  static const unsigned char kEmpty = 0;
  const void* keyBytes = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  const auto* dataBytes = data.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(data.data());
  if (HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), dataBytes, data.size(), out.data(),
           &length) == nullptr ||
      length != out.size()) {
    throw std::runtime_error("HMAC computation failed");
  }
  return out;
}

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
  return toHex(hmacSha256(key, data));
}

Sha256Digest sha256(std::string_view data) { return digest<kSha256DigestLength>(EVP_sha256(), data); }

std::string sha256Hex(std::string_view data) { return toHex(sha256(data)); }

Md5Digest md5(std::string_view data) { return digest<kMd5DigestLength>(EVP_md5(), data); }

std::string md5Hex(std::string_view data) { return toHex(md5(data)); }

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string toHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return out;
}

std::string toHex(std::string_view bytes) {
  return toHex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace kavrel::platform::crypto
