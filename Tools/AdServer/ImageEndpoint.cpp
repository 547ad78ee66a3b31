/*
 * Serves GET /media/images/<name> from a shared State that holds per-name scripted answers,
 * per-name hit counters, a release counter and a closed flag, all guarded by one mutex and one
 * condition variable. Each request counts its hit, takes its scripted answer (the fixture image
 * when none is scripted), may block until a release or for a delay, and then writes the response.
 * The test-side methods change scripts, bump the release counter, or wait on the same condition
 * variable for hit counts.
 */
#include "Tools/AdServer/ImageEndpoint.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "Tools/AdServer/AdServer.h"
#include "Tools/AdServer/ImageFixtures.h"

namespace kavrel::tools {

struct ImageEndpoint::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::map<std::string, Answer> scripts;
  std::map<std::string, size_t> hits;
  // Counts calls to release; a held request compares against the value it saw on arrival, so each
  // release frees everything held before it.
  uint64_t releases = 0;
  // Set only by the destructor and never reset; once true, held and delayed answers stop waiting.
  bool closed = false;

  // The answer for `name` and the release count it arrived under (a held answer waits for the next one).
  std::pair<Answer, uint64_t> take(const std::string& name) {
    std::lock_guard lock(mutex);
    // The hit is counted before any hold or delay, and the notify wakes waitForHitCount, so a test
    // sees a held request as soon as it arrives.
    ++hits[name];
    cv.notify_all();
    const auto it = scripts.find(name);
    // The release count is read under the same lock as the hit. If releaseHeld runs between take
    // and hold, hold sees a changed count and returns at once instead of waiting for the next
    // release.
    return {it == scripts.end() ? Answer::image() : it->second, releases};
  }

  void hold(uint64_t seen) {
    std::unique_lock lock(mutex);
    // Example: a request arrives with releases at 3; it waits until a release makes it 4, or until
    // closed.
    cv.wait(lock, [&] { return closed || releases != seen; });
  }

  void release(bool close) {
    std::lock_guard lock(mutex);
    ++releases;
    // Keeps closed true once set, so releaseHeld after the destructor's release cannot reopen it.
    closed = closed || close;
    cv.notify_all();
  }
};

ImageEndpoint::ImageEndpoint() : state_(std::make_shared<State>()) {}

// Passing true ends every current and future hold and cuts delays short, so no handler thread
// stays blocked on this endpoint.
ImageEndpoint::~ImageEndpoint() { state_->release(true); }

std::string ImageEndpoint::url(std::string_view origin, std::string_view name) {
  return std::string(origin) + kPathPrefix + std::string(name);
}

void ImageEndpoint::registerRoutes(AdServer& server) {
  // The lambda captures its own shared_ptr copy, which keeps State alive for the route even after
  // this object is destroyed.
  auto state = state_;
  server.registerRoutes(
      "GET", "/media/images/([^/]+)", [state](const ServerRequest& request, ServerResponse& response) {
        // Without a capture group the name is "", which counts hits under "" and matches no
        // fixture.
        const std::string name = request.matches.size() > 1 ? request.matches[1] : "";
        const auto [answer, releases] = state->take(name);
        // The hold comes before the delay, so a held and delayed answer waits for the release and
        // then for the delay.
        if (answer.held) state->hold(releases);
        if (answer.delayMs > 0) {
          std::unique_lock lock(state->mutex);
          // A timed wait rather than a sleep, so closing the endpoint ends the delay early.
          state->cv.wait_for(lock, std::chrono::milliseconds(answer.delayMs), [&] { return state->closed; });
        }
        // Looked up after any wait. Only kImage uses the fixture, so the other kinds answer the
        // same way for names that have no fixture.
        const auto fixture = images::fixtureImageNamed(name);
        switch (answer.kind) {
          case Answer::Kind::kImage: {
            // A scripted image for a name without a fixture becomes a bare 404 with no body or
            // Content-Type.
            if (!fixture) {
              response.status = 404;
              return;
            }
            const auto& bytes = images::fixtureImageBytes(*fixture);
            response.setHeader("Content-Type", fixture->jpeg ? "image/jpeg" : "image/png");
            response.body.assign(bytes.begin(), bytes.end());
            return;
          }
          case Answer::Kind::kNotFound:
            response.status = 404;
            response.setHeader("Content-Type", "text/plain");
            response.body = "not found";
            return;
          case Answer::Kind::kNotAnImage:
            response.setHeader("Content-Type", "image/png");
            response.body = "<html><body>This is not an image.</body></html>";
            return;
          case Answer::Kind::kOversizedHeader: {
            // A hand-built PNG header that states 16400 × 16000 pixels and carries no pixel data.
            const auto bytes = images::pngHeaderOnly(16400, 16000);
            response.setHeader("Content-Type", "image/png");
            response.body.assign(bytes.begin(), bytes.end());
            return;
          }
          case Answer::Kind::kEmptyBody:
            // No body is set, so the client gets a 200 with nothing to decode.
            response.status = 200;
            return;
        }
      });
}

void ImageEndpoint::script(const std::string& name, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[name] = answer;
}

void ImageEndpoint::clearScripts() {
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
}

// Passing false bumps the release count only, so answers held later wait again.
void ImageEndpoint::releaseHeld() { state_->release(false); }

size_t ImageEndpoint::hitCount(const std::string& name) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->hits.find(name);
  return it == state_->hits.end() ? 0 : it->second;
}

bool ImageEndpoint::waitForHitCount(const std::string& name, size_t count, int64_t timeoutMs) const {
  std::unique_lock lock(state_->mutex);
  // Woken by each notify_all in take; returns false if the count is still short when the timeout
  // ends.
  return state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const auto it = state_->hits.find(name);
    return it != state_->hits.end() && it->second >= count;
  });
}

}  // namespace kavrel::tools
