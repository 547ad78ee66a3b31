/*
 * Base slot: holds a trimmed slot id, checks slot ids against a fixed character set and length,
 * and contributes no request fields of its own. Builders must be made through create(), because
 * their setters return shared_from_this() and need a shared_ptr owner.
 */
#include <KavrelAdSDK/KavrelAdSlot.h>

#include "Platform/Foundation/Strings.h"

namespace {
constexpr size_t kMaxSlotIdLength = 64;

bool isSlotIdCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
}  // namespace

KavrelAdSlot::KavrelAdSlot(std::string_view slotId)
    : slotId_(kavrel::platform::foundation::trimWhitespaceAndNewlines(slotId)) {}

// Accepts 1 to 64 characters from A-Z, a-z, 0-9, '_' and '-'; e.g. "home_top-1" passes, "home top"
// fails on the space.
bool KavrelAdSlot::isValidSlotId(std::string_view slotId) {
  // Every accepted character is ASCII, so bytes and characters count the same here.
  if (slotId.empty() || slotId.size() > kMaxSlotIdLength) return false;
  for (char c : slotId) {
    if (!isSlotIdCharacter(c)) return false;
  }
  return true;
}

std::shared_ptr<KavrelAdSlotBuilder> KavrelAdSlot::builder() { return KavrelAdSlotBuilder::create(); }

std::shared_ptr<KavrelAdSlotBuilder> KavrelAdSlotBuilder::create() {
  return std::shared_ptr<KavrelAdSlotBuilder>(new KavrelAdSlotBuilder());
}

std::shared_ptr<KavrelAdSlotBuilder> KavrelAdSlotBuilder::withSlotId(std::string_view slotId) {
  slotId_ = std::string(slotId);
  return shared_from_this();
}

std::shared_ptr<const KavrelAdSlot> KavrelAdSlotBuilder::build() const {
  return std::shared_ptr<const KavrelAdSlot>(new KavrelAdSlot(slotId_));
}

// A plain slot fills nothing and returns false.
bool KavrelAdSlot::fillRequestFields(KavrelAdSlotRequestFields*) const { return false; }
