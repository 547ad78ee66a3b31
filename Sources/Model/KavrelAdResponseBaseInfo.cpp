#include "Sources/Model/KavrelAdResponseBaseInfo.h"

std::shared_ptr<const KavrelAdResponseBaseInfo> KavrelAdResponseBaseInfo::create(Fields fields) {
  return std::shared_ptr<const KavrelAdResponseBaseInfo>(new KavrelAdResponseBaseInfo(std::move(fields)));
}
