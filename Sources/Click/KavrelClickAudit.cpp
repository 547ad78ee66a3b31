/*
 * Gates click audit events on debug mode, so outside debug mode neither the context's parameters
 * are built nor the logger is called.
 */
#include "Sources/Click/KavrelClickAudit.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <nlohmann/json.hpp>

#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Core/Logging/KavrelLog.h"

void KavrelEmitClickAudit(std::string_view name, const std::shared_ptr<const KavrelClickContext>& context,
                          const nlohmann::json& params) {
  if (!KavrelLogger::isDebugMode()) return;
  KavrelLog::emitAuditEventWithName(name, context ? context->auditParamsByAdding(params) : params);
}
