#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Foundation/Error.h"

class KavrelRequest;
class KavrelNetworkResponse;

// An opaque handle on one running transport, returned by an executor and handed back to it to cancel.
// Executors derive their own.
class KavrelRequestToken {
 public:
  virtual ~KavrelRequestToken() = default;
};

// The transport behind a KavrelRequestQueue.
class KavrelRequestExecuting {
 public:
  using Completion = std::function<void(std::shared_ptr<const KavrelNetworkResponse> response,
                                        std::optional<kavrel::platform::foundation::Error> error)>;

  virtual ~KavrelRequestExecuting() = default;

  // Starts the transport for `request` and returns a token for it (may be null: such a transport can't
  // be stopped). Must call `completion` exactly once, on any thread, possibly before returning.
  virtual std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>& request,
                                                             Completion completion) = 0;
  // Stops the transport behind `token` if it can; a token this executor didn't make is ignored.
  virtual void cancelToken(const std::shared_ptr<KavrelRequestToken>& token) = 0;
};
