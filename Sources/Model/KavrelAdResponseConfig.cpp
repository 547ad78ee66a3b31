#include "Sources/Model/KavrelAdResponseConfig.h"

std::shared_ptr<const KavrelAdResponseConfig> KavrelAdResponseConfig::create(Fields fields) {
  return std::shared_ptr<const KavrelAdResponseConfig>(new KavrelAdResponseConfig(std::move(fields)));
}
