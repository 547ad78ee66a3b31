#pragma once

#include <memory>
#include <string>
#include <string_view>

class KavrelAdSlotBuilder;
struct KavrelAdSlotRequestFields;

// The base ad slot: the slot id every format's slot carries. Each format's slot derives from it and is
// made by its own builder, passing the id to the protected constructor. Immutable once built, shared as
// std::shared_ptr<const KavrelAdSlot> (or of the derived type); copying gives back the same object.
// Safe to read from any thread.
class KavrelAdSlot : public std::enable_shared_from_this<KavrelAdSlot> {
 public:
  virtual ~KavrelAdSlot() = default;
  KavrelAdSlot(const KavrelAdSlot&) = delete;
  KavrelAdSlot& operator=(const KavrelAdSlot&) = delete;

  // True when `slotId` has 1 to 64 characters, each one of A-Z, a-z, 0-9, "_" and "-". The id is tested
  // as given, without trimming.
  static bool isValidSlotId(std::string_view slotId);

  // A new builder whose slot id is "".
  static std::shared_ptr<KavrelAdSlotBuilder> builder();

  // The id without surrounding white space and line breaks; "" when none was given. Not validated.
  const std::string& slotId() const { return slotId_; }

  // The same object.
  std::shared_ptr<const KavrelAdSlot> copy() const { return shared_from_this(); }

 protected:
  // Stores `slotId` trimmed of white space and line breaks; does not validate it.
  explicit KavrelAdSlot(std::string_view slotId);

 private:
  friend class KavrelAdSlotBuilder;
  friend class KavrelAdLoadRequestFactory;
  // Fills the slot part of an ad request with this format's fields. The base slot belongs to no format:
  // false.
  virtual bool fillRequestFields(KavrelAdSlotRequestFields* fields) const;

  const std::string slotId_;
};

// Builds a base KavrelAdSlot. Used on one thread at a time; owns only its value.
class KavrelAdSlotBuilder : public std::enable_shared_from_this<KavrelAdSlotBuilder> {
 public:
  // Use KavrelAdSlot::builder().
  static std::shared_ptr<KavrelAdSlotBuilder> create();

  // Stores the id as given; returns this builder for chaining.
  std::shared_ptr<KavrelAdSlotBuilder> withSlotId(std::string_view slotId);
  const std::string& slotId() const { return slotId_; }

  // A new slot made from the stored id (trimmed there). Never fails.
  std::shared_ptr<const KavrelAdSlot> build() const;

 private:
  KavrelAdSlotBuilder() = default;
  std::string slotId_;
};
