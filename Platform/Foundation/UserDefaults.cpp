/*
 * Named suites of persistent preferences, each backed by a JSON file named after the suite in the
 * preferences directory. suite() hands out one shared instance per name from a process-wide
 * registry. Every read takes the instance's mutex_ and loads the file lazily, the first time any
 * method needs it. Writes are collected by an Editor into an Ops list. commit applies that list in
 * order to the in-memory values and then rewrites the whole file. A failed write leaves the
 * in-memory change in place and marks it dirty so that synchronize can try again.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/UserDefaultsFile.h"

namespace kavrel::platform::foundation {
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "UserDefaults";

// A null or discarded JSON value has no Type, so typeForKey answers nothing for it.
std::optional<UserDefaults::Type> typeOf(const json& value) {
  switch (value.type()) {
    case json::value_t::string:
      return UserDefaults::Type::kString;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return UserDefaults::Type::kInteger;
    case json::value_t::number_float:
      return UserDefaults::Type::kDouble;
    case json::value_t::boolean:
      return UserDefaults::Type::kBool;
    case json::value_t::binary:
      return UserDefaults::Type::kData;
    case json::value_t::array:
      return UserDefaults::Type::kArray;
    case json::value_t::object:
      return UserDefaults::Type::kDictionary;
    default:
      return std::nullopt;
  }
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<UserDefaults>> suites;
};

Registry& registry() {
  // The registry is allocated on first use and never freed. The same first call registers resetAll
  // with the process reset hook.
  static Registry* const instance = [] {
    registerProcessReset([] { UserDefaults::resetAll(); });
    return new Registry();
  }();
  return *instance;
}

}  // namespace

// State is only reached through methods that hold mutex_, and each of them calls loadLocked first.
struct UserDefaults::State {
  bool loaded = false;
  bool dirty = false;
  defaults_file::Values values;
};

struct UserDefaults::Editor::Ops {
  enum class Kind { kSet, kRemove, kClear };
  struct Op {
    Kind kind;
    std::string key;
    json value;
  };
  std::vector<Op> list;
  // Once set, commit drops the whole batch, including every op that was accepted before the
  // refusal.
  bool refused = false;
};

UserDefaults::UserDefaults(std::string name, fs::path path)
    : name_(std::move(name)), path_(std::move(path)), state_(std::make_unique<State>()) {}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::isValidSuiteName(std::string_view name) {
  // The name is limited to letters, digits, ".", "_" and "-", and may not start with ".". This
  // keeps name + ".json" a single non-hidden file name inside the preferences directory.
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::string& name) {
  if (!isValidSuiteName(name)) {
    platformLog(5, kTag, "refused suite name \"" + validUtf8OrEmpty(name) + "\"");
    return nullptr;
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // operator[] creates an empty slot for a new name. The instance is made once, and every later
  // call returns the same pointer.
  auto& slot = r.suites[name];
  if (!slot) slot.reset(new UserDefaults(name, Paths::preferences() / (name + ".json")));
  return slot;
}

void UserDefaults::resetAll() {
  // `dropped` is declared before the lock, so it is destroyed after the lock is released.
  // Instances still held by callers stay alive, and the next suite() call for the same name builds
  // a fresh one.
  std::map<std::string, std::shared_ptr<UserDefaults>> dropped;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  dropped.swap(r.suites);
}

void UserDefaults::loadLocked() const {
  // `loaded` is set before the read, so a missing or unreadable file is tried only once and the
  // suite then stays empty.
  if (state_->loaded) return;
  state_->loaded = true;
  std::error_code ec;
  if (!fs::exists(path_, ec)) return;
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  size_t skipped = 0;
  // Any read or decode failure empties the values, even if some had already been decoded.
  // Malformed individual values are only counted in `skipped` and logged.
  if (!in || !defaults_file::decode(text.str(), &state_->values, &skipped)) {
    state_->values.clear();
    platformLog(5, kTag, "preferences file " + path_.string() + " is unreadable; the suite starts empty");
    return;
  }
  if (skipped > 0) {
    platformLog(5, kTag, "dropped " + std::to_string(skipped) + " malformed values of " + path_.string());
  }
}

bool UserDefaults::writeLocked() const {
  std::string failure;
  const bool ok = defaults_file::replaceAtomically(path_, defaults_file::encode(state_->values), &failure);
  if (!ok) platformLog(6, kTag, "can't save " + path_.string() + ": " + failure);
  // `dirty` records only whether the latest write failed. A later successful commit clears it.
  state_->dirty = !ok;
  return ok;
}

bool UserDefaults::commit(Editor::Ops& ops) {
  // A refused batch returns before locking, so neither the values nor the file are touched.
  if (ops.refused) return false;
  std::lock_guard lock(mutex_);
  // The file is loaded first, so the batch is applied on top of the values already stored instead
  // of replacing them.
  loadLocked();
  // Ops apply in the order they were queued. For example clear() followed by setObject("a", …)
  // leaves only "a".
  for (auto& op : ops.list) {
    switch (op.kind) {
      case Editor::Ops::Kind::kSet:
        state_->values[op.key] = std::move(op.value);
        break;
      case Editor::Ops::Kind::kRemove:
        state_->values.erase(op.key);
        break;
      case Editor::Ops::Kind::kClear:
        state_->values.clear();
        break;
    }
  }
  // Every commit writes the whole map. If the write fails, the values in memory keep the batch
  // anyway.
  return writeLocked();
}

UserDefaults::Editor& UserDefaults::Editor::setObject(const std::string& key, const json& value) {
  // Storing null is the same as removing the key.
  if (value.is_null()) return remove(key);
  auto normalized = defaults_file::normalize(value);
  if (!normalized) {
    platformLog(5, kTag, "refused a value that is not valid UTF-8 or nests too deeply");
    ops_.refused = true;
  } else {
    ops_.list.push_back({Ops::Kind::kSet, key, std::move(*normalized)});
  }
  return *this;
}

UserDefaults::Editor& UserDefaults::Editor::remove(const std::string& key) {
  ops_.list.push_back({Ops::Kind::kRemove, key, json()});
  return *this;
}

UserDefaults::Editor& UserDefaults::Editor::clear() {
  ops_.list.push_back({Ops::Kind::kClear, std::string(), json()});
  return *this;
}

bool UserDefaults::apply(const std::function<void(Editor&)>& edits) {
  Editor::Ops ops;
  // The editor only queues ops. Nothing changes until commit runs after the callback returns.
  Editor editor(ops);
  edits(editor);
  return commit(ops);
}

bool UserDefaults::setObject(const std::string& key, const json& value) {
  return apply([&](Editor& e) { e.setObject(key, value); });
}
bool UserDefaults::setString(const std::string& key, const std::string& value) {
  return setObject(key, json(value));
}
bool UserDefaults::setInteger(const std::string& key, int64_t value) { return setObject(key, json(value)); }
bool UserDefaults::setDouble(const std::string& key, double value) { return setObject(key, json(value)); }
bool UserDefaults::setBool(const std::string& key, bool value) { return setObject(key, json(value)); }
bool UserDefaults::setData(const std::string& key, const Data& value) {
  return setObject(key, json::binary(value));
}
bool UserDefaults::remove(const std::string& key) {
  return apply([&](Editor& e) { e.remove(key); });
}
bool UserDefaults::clear() {
  return apply([](Editor& e) { e.clear(); });
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  loadLocked();
  // The file is rewritten only when the last write failed. Otherwise nothing is written.
  return state_->dirty ? writeLocked() : true;
}

std::optional<json> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  const auto it = state_->values.find(key);
  if (it == state_->values.end()) return std::nullopt;
  return it->second;
}

bool UserDefaults::contains(const std::string& key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  return state_->values.count(key) != 0;
}

std::optional<UserDefaults::Type> UserDefaults::typeForKey(const std::string& key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  const auto it = state_->values.find(key);
  return it == state_->values.end() ? std::nullopt : typeOf(it->second);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  const auto value = objectForKey(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<int64_t> UserDefaults::integerForKey(const std::string& key) const {
  const auto value = objectForKey(key);
  // There is no conversion between number types: a stored 1.0 gives nothing here, and a stored 1
  // gives nothing from doubleForKey.
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<int64_t>();
}

std::optional<double> UserDefaults::doubleForKey(const std::string& key) const {
  const auto value = objectForKey(key);
  if (!value || !value->is_number_float()) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> UserDefaults::boolForKey(const std::string& key) const {
  const auto value = objectForKey(key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<UserDefaults::Data> UserDefaults::dataForKey(const std::string& key) const {
  const auto value = objectForKey(key);
  if (!value || !value->is_binary()) return std::nullopt;
  return Data(value->get_binary().begin(), value->get_binary().end());
}

json UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  loadLocked();
  json out = json::object();
  // Builds a copy of the values under the lock, so the caller's object does not change with later
  // edits.
  for (const auto& [key, value] : state_->values) out[key] = value;
  return out;
}

}  // namespace kavrel::platform::foundation
