#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::platform::foundation {

// A user-defaults suite (NSUserDefaults initWithSuiteName:): typed values under string keys, kept in
// one JSON file per suite, <data root>/Library/Preferences/<suite>.json, mode 0600. Every change is
// written through at once by writing a temporary file and renaming it over the old one, so the file
// is always either the old or the new content. Keys are data, never file names. A file that can't be
// read or parsed reads as an empty suite and is replaced by the next write.
//
// Values are JSON values of these types: string, integer (int64; larger unsigned numbers saturate),
// double (NaN and infinities included), bool, data (bytes, a JSON binary value), array, dictionary.
// The stored type is kept exactly, so a reader can refuse a string where it wants a number.
// Strings (and dictionary keys) must be valid UTF-8 and nesting is limited to 256 levels; a set that
// breaks either is refused and changes nothing. JSON null is not a value: setting it removes the key.
//
// Thread-safe: any thread. The suite owns its values; writes are serialised on the suite's lock, so the
// file always matches the order of the changes.
class UserDefaults {
 public:
  enum class Type { kString, kInteger, kDouble, kBool, kData, kArray, kDictionary };
  using Data = std::vector<uint8_t>;

  // The shared instance of the suite `name` (one per name until `resetAll`), or null when the
  // name can't be a suite's: 1–128 characters of A–Z a–z 0–9 "." "_" "-", not starting with ".".
  static std::shared_ptr<UserDefaults> suite(const std::string& name);
  static bool isValidSuiteName(std::string_view name);
  // Forgets every shared instance (the files stay); the next `suite` call reads its file again,
  // under the data root then in force. Run by the process resets.
  static void resetAll();

  const std::string& name() const { return name_; }
  const std::filesystem::path& filePath() const { return path_; }

  bool contains(const std::string& key) const;
  std::optional<Type> typeForKey(const std::string& key) const;
  // A copy of the stored value (data as a JSON binary value), or nothing when the key is absent.
  std::optional<nlohmann::json> objectForKey(const std::string& key) const;
  // The value when it is stored with exactly that type; nothing otherwise (no coercion).
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<int64_t> integerForKey(const std::string& key) const;
  std::optional<double> doubleForKey(const std::string& key) const;
  std::optional<bool> boolForKey(const std::string& key) const;
  std::optional<Data> dataForKey(const std::string& key) const;
  // Every key with its value, as one JSON object.
  nlohmann::json dictionaryRepresentation() const;

  // Setters return true when the change is in memory and on disk; false when the value was refused
  // (nothing changed) or the file could not be written (the change stays in memory, as NSUserDefaults
  // keeps it, and the next write or `synchronize` tries again).
  bool setObject(const std::string& key, const nlohmann::json& value);
  bool setString(const std::string& key, const std::string& value);
  bool setInteger(const std::string& key, int64_t value);
  bool setDouble(const std::string& key, double value);
  bool setBool(const std::string& key, bool value);
  bool setData(const std::string& key, const Data& value);
  bool remove(const std::string& key);
  // Removes every key of the suite (removePersistentDomainForName:).
  bool clear();

  // Collects several changes and applies them together in one file replace. A refused value makes
  // `apply` change nothing and return false.
  class Editor {
   public:
    Editor& setObject(const std::string& key, const nlohmann::json& value);
    Editor& remove(const std::string& key);
    Editor& clear();

   private:
    friend class UserDefaults;
    struct Ops;
    explicit Editor(Ops& ops) : ops_(ops) {}
    Ops& ops_;
  };
  // Runs `edits` (outside the suite's lock, so it may read the suite), then applies what it queued
  // atomically. Returns as the setters do.
  bool apply(const std::function<void(Editor&)>& edits);

  // Writes the values again when an earlier write failed. Returns true when the file holds them.
  bool synchronize();

  ~UserDefaults();

 private:
  struct State;
  UserDefaults(std::string name, std::filesystem::path path);
  void loadLocked() const;
  bool writeLocked() const;
  bool commit(Editor::Ops& ops);

  const std::string name_;
  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace kavrel::platform::foundation
