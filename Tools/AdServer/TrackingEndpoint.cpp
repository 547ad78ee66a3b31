/*
 * Answers GET /track/... by recording each request as a hit and replying with a scripted or
 * default status and Location. The endpoint object and the registered handler share one State
 * through a shared_ptr, guarded by a single mutex. take() appends the hit and advances that path's
 * script under the same lock, so hit order and answer order agree. A condition variable wakes
 * waitForHitCount on every new hit.
 */
#include "Tools/AdServer/TrackingEndpoint.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "Tools/AdServer/AdServer.h"

namespace kavrel::tools {

struct TrackingEndpoint::State {
  struct Script {
    std::vector<Answer> answers;
    // Counts the answers already given for this path; take() clamps it to the last index, so the
    // last answer repeats.
    size_t served = 0;
  };

  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::vector<Hit> hits;
  std::map<std::string, Script> scripts;

  // Records the hit and picks its answer.
  Answer take(Hit hit) {
    std::lock_guard lock(mutex);
    // Numbering starts at 1 and restarts after clearHits, since it is derived from the vector's
    // size.
    hit.sequence = hits.size() + 1;
    // Looked up before hit is moved into the vector, which empties hit.path.
    const auto it = scripts.find(hit.path);
    hits.push_back(std::move(hit));
    cv.notify_all();
    if (it == scripts.end() || it->second.answers.empty()) return Answer::ok();
    auto& script = it->second;
    // With two answers, the third request has served = 2, so index = min(2, 1) = 1 and the second
    // answer repeats.
    const size_t index = std::min(script.served, script.answers.size() - 1);
    ++script.served;
    return script.answers[index];
  }
};

std::string TrackingEndpoint::Hit::target() const { return query.empty() ? path : path + "?" + query; }

TrackingEndpoint::TrackingEndpoint() : state_(std::make_shared<State>()) {}

TrackingEndpoint::~TrackingEndpoint() = default;

void TrackingEndpoint::registerRoutes(AdServer& server) {
  auto state = state_;
  server.registerRoutes("GET", "/track/.*", [state](const ServerRequest& request, ServerResponse& response) {
    Hit hit;
    hit.path = request.path;
    hit.query = request.query;
    hit.host = request.header("Host").value_or("");
    // Copied because hit is moved into take() on the next line.
    const std::string host = hit.host;
    const Answer answer = state->take(std::move(hit));
    response.status = answer.status;
    if (answer.location) {
      std::string location = *answer.location;
      const std::string placeholder = kOriginPlaceholder;
      for (size_t at = location.find(placeholder); at != std::string::npos;
           at = location.find(placeholder, at + host.size() + 8)) {
        location.replace(at, placeholder.size(), "https://" + host);
      }
      response.setHeader("Location", location);
    }
  });
}

void TrackingEndpoint::script(const std::string& path, Answer answer) {
  script(path, std::vector<Answer>{std::move(answer)});
}

void TrackingEndpoint::script(const std::string& path, std::vector<Answer> answers) {
  std::lock_guard lock(state_->mutex);
  if (answers.empty()) {
    state_->scripts.erase(path);
    return;
  }
  // Rescripting a path restarts its sequence at the first answer.
  state_->scripts[path] = State::Script{std::move(answers), 0};
}

void TrackingEndpoint::scriptRedirectChain(const std::string& path, int hops) {
  std::string from = path;
  // With hops <= 0 the loop does nothing and path itself answers 200.
  for (int hop = 1; hop <= hops; ++hop) {
    const std::string to = path + "/hop/" + std::to_string(hop);
    script(from, Answer::redirect(std::string(kOriginPlaceholder) + to));
    from = to;
  }
  script(from, Answer::ok());
}

void TrackingEndpoint::clearScripts() {
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
}

std::vector<TrackingEndpoint::Hit> TrackingEndpoint::hits() const {
  std::lock_guard lock(state_->mutex);
  return state_->hits;
}

std::vector<TrackingEndpoint::Hit> TrackingEndpoint::hitsForPath(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  std::vector<Hit> matching;
  for (const auto& hit : state_->hits) {
    if (hit.path == path) matching.push_back(hit);
  }
  return matching;
}

bool TrackingEndpoint::waitForHitCount(size_t count, int64_t timeoutMs) const {
  std::unique_lock lock(state_->mutex);
  // The predicate also covers hits that arrived before the wait began; the call returns false if
  // the timeout passes first.
  return state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return state_->hits.size() >= count; });
}

void TrackingEndpoint::clearHits() {
  std::lock_guard lock(state_->mutex);
  state_->hits.clear();
}

}  // namespace kavrel::tools
