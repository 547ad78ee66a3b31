#pragma once

#include <memory>
#include <string_view>

class KavrelAdSlot;
class KavrelError;

// The checks a load's slot must pass before any request is built. Class methods only; stateless, any
// thread.
class KavrelAdLoadParamValidator {
 public:
  KavrelAdLoadParamValidator() = delete;

  // Null when the slot is usable; 20004 with the detail "AdSlot" for a null slot; else validateSlotId's
  // answer for its id.
  static std::shared_ptr<const KavrelError> validateAdSlot(const std::shared_ptr<const KavrelAdSlot>& slot);
  // Null when KavrelAdSlot::isValidSlotId accepts the id, else 20003.
  static std::shared_ptr<const KavrelError> validateSlotId(std::string_view slotId);
};
