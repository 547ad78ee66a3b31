/*
 * Wraps one user-defaults suite as a key-value store. Typed getters read a value, check its JSON
 * type and fall back to the caller's default when the value is absent or of the wrong type. Writes
 * go through an editor that queues operations and applies them in one batch. The suite pointer and
 * its name sit in a StorageState that is never freed, guarded by one lock and cleared by reset and
 * by the process reset hook. Until initialization succeeds, every getter returns its default and
 * every editor is a no-op whose commit returns false.
 */
#include "Sources/Core/Storage/KavrelStorage.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/UserDefaults.h"

namespace foundation = kavrel::platform::foundation;
using foundation::UserDefaults;

namespace {

// `defaults` is null until a suite is created and again after reset; `suiteName` is empty in the
// same cases.
struct StorageState {
  std::mutex mutex;
  std::shared_ptr<UserDefaults> defaults;
  std::string suiteName;
};

StorageState& storageState() {
  static StorageState* s = [] {
    auto* created = new StorageState();
    foundation::registerProcessReset([] { KavrelStorage::reset(); });
    return created;
  }();
  return *s;
}

// Booleans count as numbers, so a stored true can be read by integerForKey and a stored number by
// boolForKey, each through the foundation converters.
bool isNumber(const nlohmann::json& value) { return value.is_number() || value.is_boolean(); }

// Copies the shared pointer under the lock, so a concurrent reset cannot free the suite during a
// read.
std::shared_ptr<UserDefaults> currentDefaults() {
  auto& s = storageState();
  std::lock_guard lock(s.mutex);
  return s.defaults;
}

// The suite is fetched under the class lock and read without it: the suite guards itself.
std::optional<nlohmann::json> storedValue(const std::string& key) {
  auto defaults = currentDefaults();
  if (!defaults) return std::nullopt;
  return defaults->objectForKey(key);
}

std::optional<nlohmann::json> storedNumber(const std::string& key) {
  auto value = storedValue(key);
  if (!value || !isNumber(*value)) return std::nullopt;
  return value;
}

}  // namespace

// --- KavrelStorage -------------------------------------------------------------------------------------

std::shared_ptr<UserDefaults> KavrelStorage::defaults() { return currentDefaults(); }

void KavrelStorage::initializeDefaultStorage() { initializeWithSuiteName(kDefaultSuiteName); }

// An empty name means the default suite. The first successful call wins, and later calls, with any
// name, return without change; if the suite cannot be created, nothing is stored and a later call
// may try again.
void KavrelStorage::initializeWithSuiteName(const std::string& suiteName) {
  const std::string name = suiteName.empty() ? std::string(kDefaultSuiteName) : suiteName;
  auto& s = storageState();
  std::lock_guard lock(s.mutex);
  if (s.defaults) return;
  auto suite = UserDefaults::suite(name);
  if (!suite) return;
  s.defaults = std::move(suite);
  s.suiteName = name;
}

bool KavrelStorage::isInitialized() { return defaults() != nullptr; }

std::string KavrelStorage::suiteName() {
  auto& s = storageState();
  std::lock_guard lock(s.mutex);
  return s.suiteName;
}

// Only a stored string counts: a stored 5 returns the default, not "5".
std::string KavrelStorage::stringForKey(const std::string& key, const std::string& defaultValue) {
  auto value = storedValue(key);
  if (!value || !value->is_string()) return defaultValue;
  return value->get<std::string>();
}

std::optional<nlohmann::json> KavrelStorage::numberForKey(const std::string& key) {
  return storedNumber(key);
}

int64_t KavrelStorage::integerForKey(const std::string& key, int64_t defaultValue) {
  auto value = storedNumber(key);
  // A number that the converter cannot turn into an integer also yields the default.
  return value ? foundation::integerValue(*value).value_or(defaultValue) : defaultValue;
}

int64_t KavrelStorage::longLongForKey(const std::string& key, int64_t defaultValue) {
  auto value = storedNumber(key);
  return value ? foundation::longLongValue(*value).value_or(defaultValue) : defaultValue;
}

float KavrelStorage::floatForKey(const std::string& key, float defaultValue) {
  auto value = storedNumber(key);
  if (!value) return defaultValue;
  auto d = foundation::doubleValue(*value);
  // The double is narrowed to float, so any precision beyond float is lost.
  return d ? static_cast<float>(*d) : defaultValue;
}

bool KavrelStorage::boolForKey(const std::string& key, bool defaultValue) {
  auto value = storedNumber(key);
  return value ? foundation::boolValue(*value).value_or(defaultValue) : defaultValue;
}

std::set<std::string> KavrelStorage::stringSetForKey(const std::string& key,
                                                     const std::set<std::string>& defaultValue) {
  // A value that is not an array gives the default. Inside an array, members that are not strings
  // are dropped, so ["a", 1] reads as {"a"}, and an array of only numbers reads as an empty set
  // rather than the default.
  auto value = storedValue(key);
  if (!value || !value->is_array()) return defaultValue;
  std::set<std::string> result;
  for (const auto& member : *value) {
    if (member.is_string()) result.insert(member.get<std::string>());
  }
  return result;
}

// True for a value of any type, even one the typed getters would reject.
bool KavrelStorage::containsKey(const std::string& key) {
  auto suite = defaults();
  return suite != nullptr && suite->contains(key);
}

std::shared_ptr<KavrelStorageEditor> KavrelStorage::edit() {
  // Whether the editor is a no-op is fixed when it is created: an editor made before
  // initialization stays a no-op afterwards.
  return KavrelStorageEditor::create(!isInitialized());
}

// removeKey and clear ignore whether the write succeeded; the put...Sync variants return it.
void KavrelStorage::removeKey(const std::string& key) { edit()->removeKey(key)->apply(); }

void KavrelStorage::clear() { edit()->clear()->apply(); }

bool KavrelStorage::putStringSync(const std::string& value, const std::string& key) {
  return edit()->putString(value, key)->commit();
}

bool KavrelStorage::putIntegerSync(int64_t value, const std::string& key) {
  return edit()->putInteger(value, key)->commit();
}

bool KavrelStorage::putLongLongSync(int64_t value, const std::string& key) {
  return edit()->putLongLong(value, key)->commit();
}

bool KavrelStorage::putFloatSync(float value, const std::string& key) {
  return edit()->putFloat(value, key)->commit();
}

bool KavrelStorage::putBoolSync(bool value, const std::string& key) {
  return edit()->putBool(value, key)->commit();
}

// Forgets the suite but leaves its stored data untouched; an editor created earlier then fails at
// commit, which finds no suite.
void KavrelStorage::reset() {
  auto& s = storageState();
  std::lock_guard lock(s.mutex);
  s.defaults.reset();
  s.suiteName.clear();
}

// --- KavrelStorageEditor -------------------------------------------------------------------------------

struct KavrelStorageEditor::Operation {
  enum class Kind { kSet, kRemove, kClear };
  Kind kind;
  std::string key;
  nlohmann::json value;
  // Text the suite would refuse (invalid UTF-8); it makes the whole commit fail.
  bool refused = false;
};

KavrelStorageEditor::KavrelStorageEditor(bool noOp) : noOp_(noOp) {}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::create(bool noOp) {
  return std::shared_ptr<KavrelStorageEditor>(new KavrelStorageEditor(noOp));
}

// A no-op editor drops the operation but still returns itself, so chained calls keep working;
// otherwise a key that is not valid UTF-8 marks the operation refused.
std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::queue(Operation operation) {
  if (!noOp_) {
    if (!foundation::isValidUtf8(operation.key)) operation.refused = true;
    operations_.push_back(std::move(operation));
  }
  return shared_from_this();
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::putString(const std::optional<std::string>& value,
                                                                    const std::string& key) {
  // No value means removal, so putString(std::nullopt, k) does the same as removeKey(k).
  if (!value) return removeKey(key);
  Operation op{Operation::Kind::kSet, key, *value};
  op.refused = !foundation::isValidUtf8(*value);
  return queue(std::move(op));
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::putInteger(int64_t value, const std::string& key) {
  return putNumber(value, key);
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::putLongLong(int64_t value, const std::string& key) {
  return putNumber(value, key);
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::putFloat(float value, const std::string& key) {
  // Widened to double before storing; 1.5f is stored as 1.5.
  return putNumber(static_cast<double>(value), key);
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::putBool(bool value, const std::string& key) {
  return putNumber(value, key);
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::putNumber(const nlohmann::json& number,
                                                                    const std::string& key) {
  // Anything other than a number or a boolean is dropped silently rather than stored.
  if (!isNumber(number)) return shared_from_this();
  return queue(Operation{Operation::Kind::kSet, key, number});
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::putStringSet(
    const std::optional<std::set<std::string>>& value, const std::string& key) {
  // No value means removal; otherwise a single member that is not valid UTF-8 marks the set
  // refused and fails the whole commit.
  if (!value) return removeKey(key);
  Operation op{Operation::Kind::kSet, key, nlohmann::json::array()};
  // A std::set is ordered by bytes, which for UTF-8 is code point order.
  for (const auto& member : *value) {
    if (!foundation::isValidUtf8(member)) op.refused = true;
    op.value.push_back(member);
  }
  return queue(std::move(op));
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::removeKey(const std::string& key) {
  return queue(Operation{Operation::Kind::kRemove, key, nullptr});
}

std::shared_ptr<KavrelStorageEditor> KavrelStorageEditor::clear() {
  return queue(Operation{Operation::Kind::kClear, std::string(), nullptr});
}

bool KavrelStorageEditor::commit() {
  if (noOp_) return false;
  auto& s = storageState();
  std::lock_guard lock(s.mutex);
  // Holding the lock through apply and synchronize keeps reset from removing the suite midway.
  if (!s.defaults) return false;
  bool refused = false;
  // Every operation is checked before any is applied, so one refused operation leaves the suite
  // unchanged: all or nothing.
  for (const auto& op : operations_) refused = refused || op.refused;
  if (refused) return false;
  // The operations run inside one apply call, in the order they were queued.
  s.defaults->apply([this](UserDefaults::Editor& editor) {
    for (const auto& op : operations_) {
      switch (op.kind) {
        case Operation::Kind::kSet:
          editor.setObject(op.key, op.value);
          break;
        case Operation::Kind::kRemove:
          editor.remove(op.key);
          break;
        case Operation::Kind::kClear:
          editor.clear();
          break;
      }
    }
  });
  // Every value was checked above, so a failed apply can only be a failed write, which keeps the changes
  // in memory: synchronising tries the file again and tells whether it now holds them.
  return s.defaults->synchronize();
}

// Runs the same commit and drops its result.
void KavrelStorageEditor::apply() { (void)commit(); }
