#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::platform::security {

// Result codes of the keychain calls, with the values the Security framework gives them.
using OSStatus = int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;     // the store's files could not be read or written
inline constexpr OSStatus errSecParam = -50;  // a malformed request (see each call)
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;  // the device is locked (tests inject it)
inline constexpr OSStatus errSecDecode = -26275;                 // the stored item is unreadable

// When an item may be read. Stored with the item and handed back; the Linux store has no lock screen,
// so it does not restrict reads.
enum class Accessibility : uint8_t {
  kWhenUnlocked = 1,
  kAfterFirstUnlock = 2,
  kWhenUnlockedThisDeviceOnly = 3,
  kAfterFirstUnlockThisDeviceOnly = 4,
};

// The keychain's generic-password items, keyed by (service, account), kept as one file per item under
// "<data root>/Keychain/" (directory 0700, files 0600). A file is named by a SHA-256 of the key, so no
// service or account text ever becomes part of a path, and is replaced atomically (written to a temporary
// file, then renamed), so a crash leaves either the old item or the new one.
//
// Every call is thread-safe (serialised by one process-wide lock) and does blocking file I/O on the
// calling thread. Service and account are arbitrary bytes; an empty service is a malformed request
// (errSecParam), an empty account is allowed. The store owns nothing beyond its files.
class Keychain {
 public:
  // Adds an item. Returns errSecSuccess, errSecDuplicateItem when an item with this key exists (its
  // data is left alone), errSecParam or errSecIO.
  static OSStatus add(std::string_view service, std::string_view account, std::string_view data,
                      Accessibility accessible = Accessibility::kWhenUnlocked);

  // Reads an item. On errSecSuccess writes its data and accessibility through the non-null pointers.
  // Returns errSecItemNotFound when there is none, errSecDecode when its file is damaged, errSecParam or
  // errSecIO; the outputs are untouched on failure.
  static OSStatus copyMatching(std::string_view service, std::string_view account, std::string* data,
                               Accessibility* accessible = nullptr);

  // Replaces an existing item's data, and its accessibility when one is given (else it is kept).
  // A damaged item file is replaced outright (with kWhenUnlocked unless told otherwise), so a caller can
  // always repair its own item. Returns errSecSuccess, errSecItemNotFound, errSecParam or errSecIO.
  static OSStatus update(std::string_view service, std::string_view account, std::string_view data,
                         std::optional<Accessibility> accessible = std::nullopt);

  // Removes an item. Returns errSecSuccess, errSecItemNotFound, errSecParam or errSecIO.
  static OSStatus deleteItem(std::string_view service, std::string_view account);

  // --- fault injection, for tests of the callers' failure paths ---
  enum class Operation { kAny, kAdd, kCopyMatching, kUpdate, kDelete };
  static constexpr int kAlways = -1;
  // The next `times` calls of `operation` (kAny: of any call) fail with `status` without touching the
  // store; kAlways keeps failing until cleared. Faults are consumed in the order they were added; the
  // first one that matches a call applies to it. Cleared by the test environment between tests.
  static void failNextForTesting(OSStatus status, Operation operation = Operation::kAny, int times = 1);
  static void clearFaultsForTesting();
};

}  // namespace kavrel::platform::security
