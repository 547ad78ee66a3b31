/*
 * Tests NotificationCenter. Observers register for one name with synchronous, main-queue or
 * given-queue delivery, and each registration returns a token whose lifetime keeps it active.
 * Posts made on the main thread call observers inline in registration order. A post from another
 * thread leaves main-queue deliveries queued until env_.runUntilIdle drains them. Handlers may
 * throw, remove themselves, or add observers during a post without disturbing the other
 * deliveries.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::foundation {
namespace {
using nlohmann::json;

class NotificationCenterTest : public testing::Test {
 protected:
  // Posts from a thread that is not the main thread and waits for the post call to return.
  void postFromBackground(const std::string& name, const json& info = json()) {
    // Capturing by reference is sound because join waits for the post call to return.
    std::thread([&] { center_->post(name, info); }).join();
  }

  test::TestEnvironment env_;
  // Every test uses the one shared default center. Registrations last only as long as each test's
  // local tokens.
  std::shared_ptr<NotificationCenter> center_ = NotificationCenter::defaultCenter();
  std::vector<std::string> calls_;
};

TEST_F(NotificationCenterTest, DeliversNameAndUserInfoToObserversOfThatNameInOrder) {
  auto first = center_->addSynchronousObserver("Ping", [&](const std::string& name, const json& info) {
    calls_.push_back("first " + name + " " + info.dump());
  });
  auto other = center_->addSynchronousObserver(
      "Other", [&](const std::string&, const json&) { calls_.push_back("other"); });
  // Posted on the main thread, this main-queue observer runs inline, right after the synchronous
  // one. The is_object check is needed because the second post carries null info.
  auto second = center_->addObserver("Ping", [&](const std::string&, const json& info) {
    calls_.push_back("second " + (info.is_object() ? info.value("k", std::string()) : info.dump()));
  });
  center_->post("Ping", json{{"k", "v"}});
  center_->post("Ping");
  EXPECT_EQ(calls_, (std::vector<std::string>{"first Ping {\"k\":\"v\"}", "second v", "first Ping null",
                                              "second null"}));
}

TEST_F(NotificationCenterTest, MainQueueObserversRunOnTheMainQueueWhenPostedElsewhere) {
  auto token = center_->addObserver("Bg", [&](const std::string&, const json& info) {
    EXPECT_TRUE(dispatch::MainQueue::onMainThread());
    calls_.push_back(info.get<std::string>());
  });
  postFromBackground("Bg", json("payload"));
  EXPECT_TRUE(calls_.empty());  // the poster doesn't wait for the main thread
  // Running the main queue until it is idle delivers the queued post.
  env_.runUntilIdle();
  EXPECT_EQ(calls_, std::vector<std::string>{"payload"});
}

TEST_F(NotificationCenterTest, DroppingTheTokenStopsDeliveryEvenOfQueuedPosts) {
  auto token = center_->addObserver("N", [&](const std::string&, const json&) { calls_.push_back("call"); });
  center_->post("N");
  EXPECT_EQ(calls_.size(), 1u);
  postFromBackground("N");  // queued for the main thread
  // The token is dropped after the delivery was queued but before it ran. The queued call is still
  // skipped, so registration is checked when the delivery runs.
  token.reset();
  env_.runUntilIdle();
  center_->post("N");
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(NotificationCenterTest, QueueObserversRunOnTheirQueue) {
  auto queue = dispatch::Queue::createSerial("com.kavrel.sdk.test.notifications");
  std::atomic<int> onQueue{0};
  auto token = center_->addObserverOnQueue("Q", queue, [&](const std::string&, const json&) {
    // Only calls made on the queue are counted, so a delivery on any other thread leaves the count
    // at 0.
    if (queue->isCurrent()) ++onQueue;
  });
  center_->post("Q");
  queue->sync([] {});  // the delivery was queued before this, so it has run
  EXPECT_EQ(onQueue.load(), 1);
}

TEST_F(NotificationCenterTest, HandlersMayThrowOrChangeObserversWhileBeingCalled) {
  // Declared before the lambdas so that they can capture the tokens by reference and reset or fill
  // them mid-call.
  NotificationCenter::Token self;
  NotificationCenter::Token added;
  auto thrower = center_->addSynchronousObserver("X", [&](const std::string&, const json&) {
    calls_.push_back("thrower");
    throw std::runtime_error("observer failure");
  });
  self = center_->addSynchronousObserver("X", [&](const std::string&, const json&) {
    calls_.push_back("self-removing");
    self.reset();  // removes itself from inside its own call
    added = center_->addSynchronousObserver(
        "X", [&](const std::string&, const json&) { calls_.push_back("added"); });
  });
  center_->post("X");
  // The throw does not stop the next observer. The observer added during the first post is not
  // called in that same post.
  EXPECT_EQ(calls_, (std::vector<std::string>{"thrower", "self-removing"}));
  calls_.clear();
  center_->post("X");
  // On the second post, the self-removed observer is gone and the added one runs.
  EXPECT_EQ(calls_, (std::vector<std::string>{"thrower", "added"}));
}

}  // namespace
}  // namespace kavrel::platform::foundation
