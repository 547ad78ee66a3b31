#include "Sources/Model/KavrelAdResponseBaseInfo.h"

std::shared_ptr<const KavrelAdResponseBaseInfo> KavrelAdResponseBaseInfo::create(Fields fields) {
  // The object and its reference count in one allocation: an answer builds dozens of these per ad.
  // The local class may call the private constructor.
  struct Shared : KavrelAdResponseBaseInfo {
    explicit Shared(Fields&& f) : KavrelAdResponseBaseInfo(std::move(f)) {}
  };
  return std::make_shared<Shared>(std::move(fields));
}
