#include "Platform/Crypto/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <mutex>
#include <stdexcept>

#include "Platform/Dispatch/WorkerExit.h"

namespace kavrel::platform::crypto {
namespace {

// libcrypto frees its locks in an exit handler of its own; worker threads that used them last must be
// joined before it runs.
void initLibcrypto() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_crypto(0, nullptr);
    dispatch::awaitWorkersBeforeEarlierExitHandlers();
  });
}

// OpenSSL 3 looks a digest up in its provider tables on every call made with EVP_sha256() and the like;
// fetching each one once and keeping it makes that lookup a one-time cost. The fetched objects live for
// the whole process (they are needed until its last signature).
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
  initLibcrypto();
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md != nullptr ? md : fallback;
}

const EVP_MD* sha256Md() {
  static const EVP_MD* const md = fetched("SHA256", EVP_sha256());
  return md;
}

const EVP_MD* md5Md() {
  static const EVP_MD* const md = fetched("MD5", EVP_md5());
  return md;
}

// A one-shot HMAC looks up the MAC and its digest by name and schedules the key on every call, several
// times the cost of hashing a request body. Each thread keeps one context keyed with the last key it
// used (requests are signed with the app's one secret) and only restarts it for the next message.
class KeyedHmac {
 public:
  KeyedHmac() = default;
  KeyedHmac(const KeyedHmac&) = delete;
  KeyedHmac& operator=(const KeyedHmac&) = delete;
  ~KeyedHmac() { forget(); }

  // False when OpenSSL refuses (the caller then takes the one-shot path).
  bool compute(std::string_view key, std::initializer_list<std::string_view> pieces, Sha256Digest& out) {
    const bool ready =
        ctx_ != nullptr && key == key_ ? EVP_MAC_init(ctx_, nullptr, 0, nullptr) == 1 : rekey(key);
    if (!ready) return false;
    size_t length = 0;
    for (const std::string_view data : pieces) {
      if (!data.empty() &&
          EVP_MAC_update(ctx_, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
        forget();
        return false;
      }
    }
    if (EVP_MAC_final(ctx_, out.data(), &length, out.size()) != 1 || length != out.size()) {
      forget();
      return false;
    }
    return true;
  }

 private:
  bool rekey(std::string_view key) {
    static EVP_MAC* const mac = (initLibcrypto(), EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    forget();
    if (mac == nullptr || (ctx_ = EVP_MAC_CTX_new(mac)) == nullptr) return false;
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    static const unsigned char kEmpty = 0;
    const auto* bytes = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
    if (EVP_MAC_init(ctx_, bytes, key.size(), params) != 1) {
      forget();
      return false;
    }
    key_.assign(key);
    return true;
  }

  void forget() {
    EVP_MAC_CTX_free(ctx_);
    ctx_ = nullptr;
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.clear();
  }

  EVP_MAC_CTX* ctx_ = nullptr;
  std::string key_;
};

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

// HMAC-SHA256 over the pieces in order, as if joined.
Sha256Digest hmacOfPieces(std::string_view key, std::initializer_list<std::string_view> pieces) {
  // A key longer than the block is hashed first (as HMAC itself does), which also keeps any length within
  // the `int` the OpenSSL call takes.
  Sha256Digest longKeyDigest;
  if (key.size() > 64) {
    longKeyDigest = sha256(key);
    key = std::string_view(reinterpret_cast<const char*>(longKeyDigest.data()), longKeyDigest.size());
  }
  Sha256Digest out{};
  thread_local KeyedHmac keyed;
  if (keyed.compute(key, pieces, out)) return out;
  std::string data;
  for (const std::string_view piece : pieces) data.append(piece);
  unsigned int length = 0;
  // A null key pointer means "reuse the previous key" to parts of the HMAC API; always hand a valid one.
  static const unsigned char kEmpty = 0;
  const void* keyBytes = key.empty() ? static_cast<const void*>(&kEmpty) : key.data();
  const auto* dataBytes = data.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(data.data());
  if (HMAC(sha256Md(), keyBytes, static_cast<int>(key.size()), dataBytes, data.size(), out.data(), &length) ==
          nullptr ||
      length != out.size()) {
    throw std::runtime_error("HMAC computation failed");
  }
  return out;
}

}  // namespace

Sha256Digest hmacSha256(std::string_view key, std::string_view data) { return hmacOfPieces(key, {data}); }

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
  return toHex(hmacSha256(key, data));
}

std::string hmacSha256Hex(std::string_view key, std::initializer_list<std::string_view> pieces) {
  return toHex(hmacOfPieces(key, pieces));
}

Sha256Digest sha256(std::string_view data) { return digest<kSha256DigestLength>(sha256Md(), data); }

std::string sha256Hex(std::string_view data) { return toHex(sha256(data)); }

Md5Digest md5(std::string_view data) { return digest<kMd5DigestLength>(md5Md(), data); }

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
