#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrel::platform::foundation {
class UserDefaults;
}

class KavrelStorageEditor;

// The library's key-value store over one user-defaults suite ("kavrel_sdk_prefs" by default): the remote
// configuration cache and the frequency counters live in it. Values keep their stored type: strings,
// numbers (integers, floats and booleans all count as numbers) and string sets (stored as an array of
// strings in ascending order). A getter returns its default when the storage is not open or the stored
// value has another type; a string is never read as a number, nor a number as a string.
//
// Threads: any thread. The process-wide suite and its name sit behind one class lock; reads take it only
// to fetch the suite (which is thread-safe itself); commits hold it while they run, so commits of
// different editors never interleave.
class KavrelStorage {
 public:
  static constexpr const char* kDefaultSuiteName = "kavrel_sdk_prefs";

  // Opens the default suite.
  static void initializeDefaultStorage();
  // Opens the named suite ("" means the default). Only the first call that finds the storage closed takes
  // effect; later ones change nothing, whatever name they give. A name the platform can't use for a suite
  // (see UserDefaults::isValidSuiteName) leaves the storage closed.
  static void initializeWithSuiteName(const std::string& suiteName);
  static bool isInitialized();
  // The open suite's name, or "" when closed.
  static std::string suiteName();

  static std::string stringForKey(const std::string& key, const std::string& defaultValue);
  // The stored number (an integer, double or boolean JSON value), or nothing.
  static std::optional<nlohmann::json> numberForKey(const std::string& key);
  static int64_t integerForKey(const std::string& key, int64_t defaultValue);
  static int64_t longLongForKey(const std::string& key, int64_t defaultValue);
  static float floatForKey(const std::string& key, float defaultValue);
  static bool boolForKey(const std::string& key, bool defaultValue);
  // The string members of a stored array (others are dropped).
  static std::set<std::string> stringSetForKey(const std::string& key,
                                               const std::set<std::string>& defaultValue);
  // True when any value is stored under the key; false when closed.
  static bool containsKey(const std::string& key);

  // A new editor; a no-op editor when the storage is closed. Never null.
  static std::shared_ptr<KavrelStorageEditor> edit();
  // One-operation edits, applied at once.
  static void removeKey(const std::string& key);
  static void clear();

  // Write one value at once; return what the commit returns (false when closed).
  static bool putStringSync(const std::string& value, const std::string& key);
  static bool putIntegerSync(int64_t value, const std::string& key);
  static bool putLongLongSync(int64_t value, const std::string& key);
  static bool putFloatSync(float value, const std::string& key);
  static bool putBoolSync(bool value, const std::string& key);

  // Forgets the suite and its name (the stored data stays on disk). Run by the process resets.
  static void reset();

  KavrelStorage() = delete;

 private:
  friend class KavrelStorageEditor;
  static std::shared_ptr<kavrel::platform::foundation::UserDefaults> defaults();
};

// Queues changes and applies them together. Every queuing method returns the editor for chaining and does
// nothing on a no-op editor.
//
// Threads: an editor is filled on one thread; `commit` may run on any thread (under the storage lock).
class KavrelStorageEditor : public std::enable_shared_from_this<KavrelStorageEditor> {
 public:
  // An editor that queues and commits; `noOp` makes one that ignores everything and never commits.
  static std::shared_ptr<KavrelStorageEditor> create(bool noOp = false);

  bool isNoOp() const { return noOp_; }

  // Stores a copy of the text; std::nullopt removes the key.
  std::shared_ptr<KavrelStorageEditor> putString(const std::optional<std::string>& value,
                                                 const std::string& key);
  std::shared_ptr<KavrelStorageEditor> putInteger(int64_t value, const std::string& key);
  std::shared_ptr<KavrelStorageEditor> putLongLong(int64_t value, const std::string& key);
  std::shared_ptr<KavrelStorageEditor> putFloat(float value, const std::string& key);
  std::shared_ptr<KavrelStorageEditor> putBool(bool value, const std::string& key);
  // Queues a number (an integer, double or boolean JSON value); anything else is ignored.
  std::shared_ptr<KavrelStorageEditor> putNumber(const nlohmann::json& number, const std::string& key);
  // Stored as an array of the members in ascending order; std::nullopt removes the key.
  std::shared_ptr<KavrelStorageEditor> putStringSet(const std::optional<std::set<std::string>>& value,
                                                    const std::string& key);
  std::shared_ptr<KavrelStorageEditor> removeKey(const std::string& key);
  // Removes every key of the suite open when the editor commits.
  std::shared_ptr<KavrelStorageEditor> clear();

  // Under the storage lock, applies the queued operations in order (all together: a value the suite
  // refuses, such as text that is not valid UTF-8, makes the commit change nothing), then synchronises the
  // suite. Returns true when the suite's file holds the changes; false for a no-op editor, a closed
  // storage, a refused value or a write failure. The queue is kept: committing again repeats it.
  bool commit();
  // `commit` with the result ignored; synchronous.
  void apply();

 private:
  struct Operation;
  explicit KavrelStorageEditor(bool noOp);
  std::shared_ptr<KavrelStorageEditor> queue(Operation operation);

  const bool noOp_;
  std::vector<Operation> operations_;
};
