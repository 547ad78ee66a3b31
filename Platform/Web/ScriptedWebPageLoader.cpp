/*
 * Serves web page loads from scripted answers instead of the network. `Answer` factories build
 * pages, redirects and failures, and `resultFor` turns an answer into a load result. `load` either
 * completes at once from a stored answer or queues a `Pending` entry with a fresh id. `setAnswer`
 * and `answerPending` remove matching queued entries and run their completions after releasing the
 * mutex. The cancel closure returned by `load` removes its entry by id and records the URL, and
 * every request is logged for inspection.
 */
#include "Platform/Web/ScriptedWebPageLoader.h"

#include <algorithm>

namespace kavrel::platform::web {

using Answer = ScriptedWebPageLoader::Answer;

Answer Answer::page(std::string body, int64_t statusCode, net::HTTPHeaderMap headers) {
  Answer answer;
  answer.kind = Kind::Page;
  answer.statusCode = statusCode;
  answer.headers = std::move(headers);
  // Adds the HTML default only when the caller gave no Content-Type.
  if (answer.headers.find("Content-Type") == answer.headers.end()) {
    answer.headers.emplace("Content-Type", "text/html; charset=utf-8");
  }
  answer.body = std::move(body);
  return answer;
}

Answer Answer::redirect(std::string location, int64_t statusCode) {
  Answer answer;
  answer.kind = Kind::Redirect;
  answer.statusCode = statusCode;
  answer.headers.emplace("Location", std::move(location));
  return answer;
}

Answer Answer::failure(foundation::Error error) {
  Answer answer;
  answer.kind = Kind::Failure;
  // A failure has no response, so its status is 0.
  answer.statusCode = 0;
  answer.error = std::move(error);
  return answer;
}

Answer Answer::failure(int64_t urlErrorCode) {
  // For example, `failure(-1009)` gives an error in the URL error domain with code -1009 and the
  // message "scripted error -1009".
  return failure(foundation::Error{
      foundation::kURLErrorDomain, urlErrorCode, "scripted error " + std::to_string(urlErrorCode), {}});
}

Answer Answer::failureAfterResponse(foundation::Error error) {
  // Starts from `page()`, so the answer keeps status 200, the HTML Content-Type and an empty body.
  Answer answer = page();
  answer.kind = Kind::FailureAfterResponse;
  answer.error = std::move(error);
  return answer;
}

WebPageLoadResult ScriptedWebPageLoader::resultFor(const std::string& url, const Answer& answer) {
  WebPageLoadResult result;
  // Redirects, pages and failures after a response all get a response, with the answer's headers
  // (including Location) and body. Only a plain failure gets neither.
  if (answer.kind != Answer::Kind::Failure) {
    result.response = std::make_shared<net::HTTPURLResponse>(url, answer.statusCode, answer.headers);
    result.body = answer.body;
  }
  // A failure after a response carries both a response and an error.
  if (answer.kind == Answer::Kind::Failure || answer.kind == Answer::Kind::FailureAfterResponse) {
    result.error = answer.error;
  }
  return result;
}

void ScriptedWebPageLoader::setAnswer(const std::string& url, Answer answer) {
  std::vector<Pending> ready;
  {
    std::lock_guard lock(mutex_);
    // Replaces any earlier answer for the URL, so later loads get this one.
    answers_[url] = answer;
    // Takes every waiting load of this URL in queue order; loads of other URLs stay queued.
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->url == url) {
        ready.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Completions run after the lock is released, so a completion may call back into the loader
  // without deadlocking.
  for (auto& waiting : ready) waiting.completion(resultFor(url, answer));
}

bool ScriptedWebPageLoader::answerPending(const std::string& url, Answer answer) {
  Pending waiting;
  {
    std::lock_guard lock(mutex_);
    // Because loads are appended at the back, the first match is the oldest. The answer is not
    // stored, so later loads of the URL still wait.
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.url == url; });
    if (it == pending_.end()) return false;
    waiting = std::move(*it);
    pending_.erase(it);
  }
  waiting.completion(resultFor(url, answer));
  return true;
}

std::function<void()> ScriptedWebPageLoader::load(const net::URLRequest& request,
                                                  std::function<void(WebPageLoadResult)> completion) {
  std::optional<Answer> answer;
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    // Every request is logged, whether it is answered at once or waits.
    requests_.push_back(request);
    if (auto it = answers_.find(request.url); it != answers_.end()) {
      answer = it->second;
    } else {
      // Ids start at 1 and identify one waiting load for its cancel closure.
      id = ++nextId_;
      pending_.push_back({id, request.url, std::move(completion)});
    }
  }
  if (answer) {
    // The completion runs inside `load`, and there is nothing left to cancel.
    completion(resultFor(request.url, *answer));
    return [] {};
  }
  // Holds the loader weakly, so cancelling after the loader is gone does nothing.
  return [weak = weak_from_this(), id] {
    auto self = weak.lock();
    if (!self) return;
    // Declared before the lock, so it is destroyed after the lock is released and the completion's
    // destructor runs outside the mutex.
    Pending dropped;  // released after the lock
    std::lock_guard lock(self->mutex_);
    auto it = std::find_if(self->pending_.begin(), self->pending_.end(),
                           [&](const Pending& p) { return p.id == id; });
    // A load that was already answered or cancelled is not found; nothing is recorded.
    if (it == self->pending_.end()) return;
    self->cancelled_.push_back(it->url);
    dropped = std::move(*it);
    self->pending_.erase(it);
  };
}

std::vector<net::URLRequest> ScriptedWebPageLoader::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> ScriptedWebPageLoader::requestedURLs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& request : requests_) out.push_back(request.url);
  return out;
}

std::vector<std::string> ScriptedWebPageLoader::pendingURLs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& waiting : pending_) out.push_back(waiting.url);
  return out;
}

std::vector<std::string> ScriptedWebPageLoader::cancelledURLs() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace kavrel::platform::web
