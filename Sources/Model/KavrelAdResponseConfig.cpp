#include "Sources/Model/KavrelAdResponseConfig.h"

std::shared_ptr<const KavrelAdResponseConfig> KavrelAdResponseConfig::create(Fields fields) {
  // The object and its reference count in one allocation: an answer builds dozens of these per ad.
  // The local class may call the private constructor.
  struct Shared : KavrelAdResponseConfig {
    explicit Shared(Fields&& f) : KavrelAdResponseConfig(std::move(f)) {}
  };
  return std::make_shared<Shared>(std::move(fields));
}
