/*
 * Test doubles for driving a track reporter. FakeTrackExecutor stores each request with its
 * completion instead of sending it, so the test decides when and how each transport ends by
 * calling answer or fail with the call's index. RecordingTrackCallback stores every success,
 * failure and redirect it receives, plus whether each success or failure arrived on the main
 * thread. Both guard their lists with a mutex because the reporter may call them on other threads
 * than the one the test reads from. Indexes follow the order of executeRequest calls, and an index
 * not yet recorded throws from vector::at.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Error.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequest.h"
#include "Sources/Core/Network/KavrelRequestExecuting.h"
#include "Sources/Tracking/KavrelTrackReporter.h"

namespace kavrel::test {

// Records what the reporter's request queue asks for; the test answers each transport when it likes.
class FakeTrackExecutor : public KavrelRequestExecuting {
 public:
  struct Call {
    std::shared_ptr<KavrelRequest> request;
    Completion completion;
  };

  // Nothing is sent; the completion waits in calls_ until the test answers or fails that index,
  // and the returned token is null.
  std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>& request,
                                                     Completion completion) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({request, std::move(completion)});
    return nullptr;
  }
  void cancelToken(const std::shared_ptr<KavrelRequestToken>&) override {}

  // Answers transport `index` with an HTTP status and headers.
  void answer(size_t index, int64_t status, std::map<std::string, std::string> headers = {}) {
    // Finishes the recorded transport with an empty second argument and no error; e.g. answer(1,
    // 500) ends the second recorded call with status 500.
    completionAt(index)(KavrelNetworkResponse::create(status, {}, headers), std::nullopt);
  }
  // Fails transport `index` as the transport would.
  void fail(size_t index, platform::foundation::Error error) {
    // Status 0 and no headers go with the error, as for a transport that got no HTTP reply at all.
    completionAt(index)(KavrelNetworkResponse::create(0, {}, std::map<std::string, std::string>{}),
                        std::move(error));
  }
  size_t callCount() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  std::string URLAt(size_t index) {
    std::lock_guard lock(mutex_);
    return calls_.at(index).request->URL();
  }
  std::shared_ptr<KavrelRequest> requestAt(size_t index) {
    std::lock_guard lock(mutex_);
    return calls_.at(index).request;
  }

 private:
  // Returns a copy, so the lock is released before answer or fail runs it; a completion that calls
  // executeRequest again can then take the lock instead of deadlocking. Calling the same index
  // twice runs the completion twice.
  Completion completionAt(size_t index) {
    std::lock_guard lock(mutex_);
    return calls_.at(index).completion;
  }
  std::mutex mutex_;
  std::vector<Call> calls_;
};

// Collects the outcomes of one report, from whichever thread they arrive on.
class RecordingTrackCallback : public KavrelTrackCallback {
 public:
  struct Redirect {
    std::string from;
    std::string to;
    int64_t count = 0;
  };

  void onSuccessWithURL(const std::string& URL) override {
    std::lock_guard lock(mutex_);
    successes_.push_back(URL);
    // Pushed in the same locked step as the outcome, so onMain_ follows arrival order across
    // successes and failures combined.
    onMain_.push_back(platform::dispatch::MainQueue::shared().isMainThread());
  }
  void onFailureWithURL(const std::string& URL, const platform::foundation::Error& error) override {
    std::lock_guard lock(mutex_);
    failures_.emplace_back(URL, error);
    onMain_.push_back(platform::dispatch::MainQueue::shared().isMainThread());
  }
  // Redirects go neither into onMain_ nor into outcomeCount.
  void onRedirectFromURL(const std::string& from, const std::string& to, int64_t count) override {
    std::lock_guard lock(mutex_);
    redirects_.push_back({from, to, count});
  }

  std::vector<std::string> successes() {
    std::lock_guard lock(mutex_);
    return successes_;
  }
  std::vector<std::pair<std::string, platform::foundation::Error>> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  std::vector<Redirect> redirects() {
    std::lock_guard lock(mutex_);
    return redirects_;
  }
  // Whether each outcome (success or failure) ran on the main thread, in delivery order.
  std::vector<bool> outcomesOnMain() {
    std::lock_guard lock(mutex_);
    return onMain_;
  }
  size_t outcomeCount() {
    std::lock_guard lock(mutex_);
    return successes_.size() + failures_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> successes_;
  std::vector<std::pair<std::string, platform::foundation::Error>> failures_;
  std::vector<Redirect> redirects_;
  std::vector<bool> onMain_;
};

}  // namespace kavrel::test
