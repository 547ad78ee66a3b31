#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

class KavrelClickContext;

// Writes one audit event of a click route: the click's audit parameters (when there is a click) with
// `params` on top. Debug mode only; the parameters aren't merged otherwise. Any thread.
void KavrelEmitClickAudit(std::string_view name, const std::shared_ptr<const KavrelClickContext>& context,
                          const nlohmann::json& params);
