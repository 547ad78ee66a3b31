#include "Sources/Model/KavrelAdResponseMaterial.h"

KavrelAdResponseMaterial::KavrelAdResponseMaterial(Fields&& fields)
    : fields_(std::move(fields)),
      creativeType_(fields_.creativeType),
      videoDurationMs_(fields_.videoDurationMs) {}

std::shared_ptr<KavrelAdResponseMaterial> KavrelAdResponseMaterial::create(Fields fields) {
  // The object and its reference count in one allocation: an answer builds dozens of these per ad.
  // The local class may call the private constructor.
  struct Shared : KavrelAdResponseMaterial {
    explicit Shared(Fields&& f) : KavrelAdResponseMaterial(std::move(f)) {}
  };
  return std::make_shared<Shared>(std::move(fields));
}

bool KavrelAdResponseMaterial::storeVideoDurationIfUnknown(int64_t durationMs) {
  int64_t current = videoDurationMs_.load(std::memory_order_relaxed);
  while (current <= 0) {
    if (videoDurationMs_.compare_exchange_weak(current, durationMs, std::memory_order_relaxed)) return true;
  }
  return false;
}
