/*
 * Keeps keychain items as one file per (service, account) under the data root, each holding a
 * magic prefix and four little-endian length-prefixed fields. Every public call takes one
 * process-wide lock and first consumes any injected test fault that matches its operation, then
 * checks its arguments and touches the file. `add` publishes a finished temporary file through a
 * hard link, so an existing item is kept. `update` reads the old file only to keep its
 * accessibility, then renames a new file over it. `copyMatching` decodes the file and rejects it
 * unless the stored service and account are the ones asked for.
 */
#include "Platform/Security/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <list>
#include <mutex>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::platform::security {
namespace fs = std::filesystem;
namespace {

// Item file: magic, then four length-prefixed fields (service, account, accessibility, data); the
// service and account are kept so that a file found under a name is checked to be the one asked for.
constexpr std::string_view kMagic = "KAVRELKC\x01";
// Items hold small secrets; a larger file is not one of ours, and reading it whole would be unbounded.
constexpr size_t kMaxItemBytes = 16 * 1024 * 1024;

// One injected failure; `remaining` counts the calls it still applies to.
struct Fault {
  OSStatus status;
  Keychain::Operation operation;
  int remaining;  // Keychain::kAlways for a fault that stays
};

struct State {
  std::mutex mutex;
  std::list<Fault> faults;
};

State& state() {
  // The State is never deleted, so a call made during process exit still finds a live mutex; the
  // reset hook is registered once, on first use, and clears faults under the same lock.
  static State* s = [] {
    auto* created = new State();
    foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->faults.clear();
    });
    return created;
  }();
  return *s;
}

// Requires the state lock. Returns the injected status for this call, if any.
std::optional<OSStatus> takeFault(State& s, Keychain::Operation operation) {
  // Faults are tried in insertion order and the first that matches wins; kAny matches every
  // operation.
  for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
    if (it->operation != Keychain::Operation::kAny && it->operation != operation) continue;
    const OSStatus status = it->status;
    // A counted fault is erased when it runs out, e.g. remaining 2 applies to two calls and is
    // erased on the second; returning right after the erase keeps the dead iterator unused.
    if (it->remaining != Keychain::kAlways && --it->remaining <= 0) s.faults.erase(it);
    return status;
  }
  return std::nullopt;
}

// Writes the length as four little-endian bytes, then the bytes themselves; a 5-byte field starts
// 05 00 00 00.
void appendField(std::string& out, std::string_view field) {
  const auto size = static_cast<uint32_t>(field.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
  out.append(field);
}

// Consumes one field from the front of `in` on success. Given "\x03\0\0\0abcX", it yields "abc"
// and leaves "X". It returns false when the header or body is short.
bool readField(std::string_view& in, std::string_view* field) {
  if (in.size() < 4) return false;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<uint8_t>(in[i])) << (8 * i);
  in.remove_prefix(4);
  if (in.size() < size) return false;
  *field = in.substr(0, size);
  in.remove_prefix(size);
  return true;
}

// Short tags are what the file stores; the trailing return covers a value outside the four
// enumerators.
std::string_view accessibilityName(Accessibility a) {
  switch (a) {
    case Accessibility::kWhenUnlocked:
      return "ak";
    case Accessibility::kAfterFirstUnlock:
      return "ck";
    case Accessibility::kWhenUnlockedThisDeviceOnly:
      return "aku";
    case Accessibility::kAfterFirstUnlockThisDeviceOnly:
      return "cku";
  }
  return "ak";
}

// Reverse lookup by trying each enumerator's tag; an unknown tag gives nullopt, which decodeItem
// treats as damage.
std::optional<Accessibility> accessibilityFromName(std::string_view name) {
  for (auto a :
       {Accessibility::kWhenUnlocked, Accessibility::kAfterFirstUnlock,
        Accessibility::kWhenUnlockedThisDeviceOnly, Accessibility::kAfterFirstUnlockThisDeviceOnly}) {
    if (accessibilityName(a) == name) return a;
  }
  return std::nullopt;
}

struct Item {
  std::string data;
  Accessibility accessible = Accessibility::kWhenUnlocked;
};

std::string encodeItem(std::string_view service, std::string_view account, std::string_view data,
                       Accessibility accessible) {
  std::string out(kMagic);
  appendField(out, service);
  appendField(out, account);
  appendField(out, accessibilityName(accessible));
  appendField(out, data);
  return out;
}

// Rejects a wrong magic, a short field, trailing bytes, an unknown accessibility tag, or a file
// whose stored service and account differ from the requested key.
std::optional<Item> decodeItem(std::string_view bytes, std::string_view service, std::string_view account) {
  if (bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  std::string_view storedService, storedAccount, accessName, data;
  if (!readField(bytes, &storedService) || !readField(bytes, &storedAccount) ||
      !readField(bytes, &accessName) || !readField(bytes, &data) || !bytes.empty()) {
    return std::nullopt;
  }
  if (storedService != service || storedAccount != account) return std::nullopt;
  auto accessible = accessibilityFromName(accessName);
  if (!accessible) return std::nullopt;
  return Item{std::string(data), *accessible};
}

fs::path keychainDirectory() { return foundation::Paths::dataRoot() / "Keychain"; }

// The service is length-prefixed and the account appended raw; the SHA-256 hex of that string
// names the file.
fs::path itemPath(std::string_view service, std::string_view account) {
  // Length-prefixing the service keeps ("ab", "c") and ("a", "bc") apart.
  std::string key;
  appendField(key, service);
  key.append(account);
  return keychainDirectory() / (crypto::sha256Hex(key) + ".item");
}

enum class ReadResult { kOk, kMissing, kDamaged, kIOError };

// O_NOFOLLOW refuses a symlink at the final component. fstat runs on the opened descriptor, so the
// type and size checks apply to the file actually read.
ReadResult readFile(const fs::path& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadResult::kMissing;
    // A symlink planted in place of an item is not followed and reads as damage.
    return errno == ELOOP ? ReadResult::kDamaged : ReadResult::kIOError;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ReadResult::kIOError;
  }
  // A directory, device or file over kMaxItemBytes is reported as damage rather than read.
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxItemBytes) {
    ::close(fd);
    return ReadResult::kDamaged;
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadResult::kIOError;
    }
    // End of file before the size fstat gave means the file shrank; the bytes read so far are kept
    // and the buffer trimmed below.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  *out = std::move(bytes);
  return ReadResult::kOk;
}

// Loops over partial writes; a write returning 0 counts as failure so the loop cannot spin.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Syncs the directory so a rename or unlink is durable; failures are ignored, as callers have
// already succeeded.
void syncDirectory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `bytes` to a private temporary file beside `path` and moves it into place. With `exclusive`,
// an existing file at `path` is kept and the result is errSecDuplicateItem.
OSStatus writeItemFile(const fs::path& path, std::string_view bytes, bool exclusive) {
  const fs::path dir = path.parent_path();
  if (!foundation::Paths::ensureDirectory(dir)) return errSecIO;
  // The process id plus a per-process counter keep temporary names apart across threads and
  // processes; O_EXCL fails rather than reuse a leftover file.
  static std::atomic<uint64_t> counter{0};
  const fs::path temp = dir / (path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter.fetch_add(1)));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errSecIO;
  // fchmod sets exactly 0600 whatever the umask did. fsync before publishing makes the file's
  // content durable before its name appears.
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  // A failed close also counts as a failed write; the temporary file is removed either way.
  if (::close(fd) != 0 || !written) {
    ::unlink(temp.c_str());
    return errSecIO;
  }
  OSStatus status = errSecSuccess;
  if (exclusive) {
    // link() refuses to replace, which keeps a concurrent writer's item intact.
    if (::link(temp.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) {
        status = errSecDuplicateItem;
      } else {
        // When link fails for another reason, a missing path falls back to rename; symlink_status
        // makes a symlink at `path` count as existing.
        std::error_code ec;
        const bool exists = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
        if (exists) {
          status = errSecDuplicateItem;
        } else if (::rename(temp.c_str(), path.c_str()) != 0) {
          status = errSecIO;
        }
      }
    }
    ::unlink(temp.c_str());
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    status = errSecIO;
  }
  // The directory is synced only when a new entry was published.
  if (status == errSecSuccess) syncDirectory(dir);
  return status;
}

}  // namespace

// The fault check comes before argument checks, so an injected status wins even over a malformed
// request.
OSStatus Keychain::add(std::string_view service, std::string_view account, std::string_view data,
                       Accessibility accessible) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (auto fault = takeFault(s, Operation::kAdd)) return *fault;
  if (service.empty() || data.size() > kMaxItemBytes) return errSecParam;
  // Exclusive write: an existing item yields errSecDuplicateItem and keeps its data.
  return writeItemFile(itemPath(service, account), encodeItem(service, account, data, accessible), true);
}

OSStatus Keychain::copyMatching(std::string_view service, std::string_view account, std::string* data,
                                Accessibility* accessible) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (auto fault = takeFault(s, Operation::kCopyMatching)) return *fault;
  if (service.empty()) return errSecParam;
  std::string bytes;
  switch (readFile(itemPath(service, account), &bytes)) {
    case ReadResult::kMissing:
      return errSecItemNotFound;
    case ReadResult::kDamaged:
      return errSecDecode;
    case ReadResult::kIOError:
      return errSecIO;
    case ReadResult::kOk:
      break;
  }
  // The outputs are written only after the file decodes and matches the key.
  auto item = decodeItem(bytes, service, account);
  if (!item) return errSecDecode;
  if (data != nullptr) *data = std::move(item->data);
  if (accessible != nullptr) *accessible = item->accessible;
  return errSecSuccess;
}

// Never creates an item, since a missing file returns errSecItemNotFound. A damaged or undecodable
// file is overwritten.
OSStatus Keychain::update(std::string_view service, std::string_view account, std::string_view data,
                          std::optional<Accessibility> accessible) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (auto fault = takeFault(s, Operation::kUpdate)) return *fault;
  if (service.empty() || data.size() > kMaxItemBytes) return errSecParam;
  const fs::path path = itemPath(service, account);
  std::string bytes;
  // Used when the old file is damaged or fails to decode.
  Accessibility keep = Accessibility::kWhenUnlocked;
  switch (readFile(path, &bytes)) {
    case ReadResult::kMissing:
      return errSecItemNotFound;
    case ReadResult::kIOError:
      return errSecIO;
    case ReadResult::kDamaged:
      break;
    case ReadResult::kOk:
      if (auto item = decodeItem(bytes, service, account)) keep = item->accessible;
      break;
  }
  // Non-exclusive write: the rename replaces the old file.
  return writeItemFile(path, encodeItem(service, account, data, accessible.value_or(keep)), false);
}

// unlink removes the directory entry itself, even when it is a symlink; ENOTDIR means a component
// of the path is not a directory, reported as not found.
OSStatus Keychain::deleteItem(std::string_view service, std::string_view account) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (auto fault = takeFault(s, Operation::kDelete)) return *fault;
  if (service.empty()) return errSecParam;
  const fs::path path = itemPath(service, account);
  if (::unlink(path.c_str()) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? errSecItemNotFound : errSecIO;
  }
  syncDirectory(path.parent_path());
  return errSecSuccess;
}

void Keychain::failNextForTesting(OSStatus status, Operation operation, int times) {
  // Zero and any count below kAlways are ignored, so -1 is the only negative count accepted.
  if (times == 0 || times < kAlways) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults.push_back(Fault{status, operation, times});
}

// Removes counted and lasting faults alike.
void Keychain::clearFaultsForTesting() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.faults.clear();
}

}  // namespace kavrel::platform::security
