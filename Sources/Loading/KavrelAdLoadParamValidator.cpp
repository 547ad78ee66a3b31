/*
 * Turns a load's slot into null or an error: a null slot gets the invalid-load-params error tagged
 * "AdSlot", otherwise KavrelAdSlot::isValidSlotId judges the slot's id alone.
 */
#include "Sources/Loading/KavrelAdLoadParamValidator.h"

#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelSdkError.h>

std::shared_ptr<const KavrelError> KavrelAdLoadParamValidator::validateAdSlot(
    const std::shared_ptr<const KavrelAdSlot>& slot) {
  if (!slot) return KavrelSdkError::invalidLoadParams("AdSlot");
  return validateSlotId(slot->slotId());
}

std::shared_ptr<const KavrelError> KavrelAdLoadParamValidator::validateSlotId(std::string_view slotId) {
  if (KavrelAdSlot::isValidSlotId(slotId)) return nullptr;
  return KavrelSdkError::invalidSlotId();
}
