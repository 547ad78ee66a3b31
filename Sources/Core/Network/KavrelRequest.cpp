/*
 * Stores a request's fields. The non-atomic ones sit under the request's own lock, where each
 * getter returns a copy and each setter moves the new value in. The scalar fields are atomics that
 * the header reads directly.
 */
#include "Sources/Core/Network/KavrelRequest.h"

std::shared_ptr<KavrelRequest> KavrelRequest::create(std::string URL, int64_t method,
                                                     std::map<std::string, std::string> headers,
                                                     std::optional<std::vector<uint8_t>> body,
                                                     double timeoutInterval, std::optional<std::string> tag) {
  // make_shared works here because the constructor is public; every argument is moved in, so the
  // request owns its own copies.
  return std::make_shared<KavrelRequest>(std::move(URL), method, std::move(headers), std::move(body),
                                         timeoutInterval, std::move(tag));
}

KavrelRequest::KavrelRequest(std::string URL, int64_t method, std::map<std::string, std::string> headers,
                             std::optional<std::vector<uint8_t>> body, double timeoutInterval,
                             std::optional<std::string> tag)
    : URL_(std::move(URL)),
      method_(method),
      headers_(std::move(headers)),
      body_(std::move(body)),
      timeoutInterval_(timeoutInterval),
      tag_(std::move(tag)) {}

std::string KavrelRequest::URL() const {
  std::lock_guard lock(mutex_);
  // Returned by value so the copy is taken while the lock is held; a reference would outlive the
  // lock and race with setURL.
  return URL_;
}

void KavrelRequest::setURL(std::string URL) {
  std::lock_guard lock(mutex_);
  URL_ = std::move(URL);
}

// Each getter locks on its own, so reading URL and then headers can mix two different updates.
std::map<std::string, std::string> KavrelRequest::headers() const {
  std::lock_guard lock(mutex_);
  return headers_;
}

void KavrelRequest::setHeaders(std::map<std::string, std::string> headers) {
  std::lock_guard lock(mutex_);
  headers_ = std::move(headers);
}

std::optional<std::vector<uint8_t>> KavrelRequest::body() const {
  std::lock_guard lock(mutex_);
  return body_;
}

void KavrelRequest::setBody(std::optional<std::vector<uint8_t>> body) {
  std::lock_guard lock(mutex_);
  body_ = std::move(body);
}

std::optional<std::string> KavrelRequest::tag() const {
  std::lock_guard lock(mutex_);
  return tag_;
}

void KavrelRequest::setTag(std::optional<std::string> tag) {
  std::lock_guard lock(mutex_);
  tag_ = std::move(tag);
}
