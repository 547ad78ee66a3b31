/*
 * Serves scripted HTTP/1.1 answers on a loopback port, one request per connection. An accept
 * thread hands each socket to its own thread running serve, which parses the head, records the
 * request, looks up the answer by path and writes it, possibly pausing mid-body until release or
 * shutdown. mutex_ guards all shared fields. The destructor sets stopping_ and shuts sockets down
 * so blocked calls return, then joins every thread.
 */
#include "Support/Platform/LoopbackHttpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace kavrel::test {

namespace {

// Lower-cases header names; the unsigned char cast keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Loops because send may write only part of the data; MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A code with no listed phrase is sent with the word Status.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

LoopbackHttpPeer::LoopbackHttpPeer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Port 0 in addr lets the kernel choose a port, which getsockname then reads back.
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(listenFd_, 16);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpPeer::~LoopbackHttpPeer() {
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  {
    std::lock_guard lock(mutex_);
    // Joined only after the acceptor has stopped, so connections_ can no longer grow; the swap
    // lets the joins run without holding the mutex that serve needs to finish.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

void LoopbackHttpPeer::answer(std::string path, Answer answer) {
  std::lock_guard lock(mutex_);
  answers_[std::move(path)] = std::move(answer);
}

void LoopbackHttpPeer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  cv_.notify_all();
}

std::string LoopbackHttpPeer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<LoopbackHttpPeer::Request> LoopbackHttpPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t LoopbackHttpPeer::heldCount() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void LoopbackHttpPeer::acceptLoop() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    // A failed accept (the listener was shut down) or a connection that arrives while stopping
    // ends the loop.
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpPeer::serve(int fd) {
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string head;
  char buffer[4096];
  // Reads up to the blank line that ends the head, or 64 KiB; body bytes that arrive with it are
  // ignored.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }

  Request request;
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const size_t space1 = requestLine.find(' ');
  const size_t space2 = requestLine.find(' ', space1 + 1);
  if (space1 != std::string::npos && space2 != std::string::npos) {
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  }
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    if (lineEnd == std::string::npos || lineEnd == start) break;
    const std::string line = head.substr(start, lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t valueStart = colon + 1;
    while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
    request.headers[lower(line.substr(0, colon))] = line.substr(valueStart);
  }

  Answer answer{404, {}, "", std::nullopt, std::nullopt};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    // Drops the query, so /a?x=1 gets the answer scripted for /a.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
  }

  std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) response += name + ": " + value + "\r\n";
  // Content-Length names the whole body even when closeAfter cuts it short.
  response += "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
  std::string_view body = answer.body;
  size_t sendNow = body.size();
  if (answer.closeAfter) sendNow = std::min(sendNow, *answer.closeAfter);
  // For example, a 10-byte body with holdAfter 4 and closeAfter 7 sends 4 bytes now.
  if (answer.holdAfter) sendNow = std::min(sendNow, *answer.holdAfter);
  bool ok = sendAll(fd, response) && sendAll(fd, body.substr(0, sendNow));
  // Holds only if bytes remain before the close point; in the example, release sends bytes 4 to 6
  // and then the socket closes.
  if (ok && answer.holdAfter && sendNow < body.size() &&
      (!answer.closeAfter || *answer.closeAfter > sendNow)) {
    std::unique_lock lock(mutex_);
    ++held_;
    cv_.wait(lock, [&] { return released_ || stopping_; });
    --held_;
    // When woken by shutdown, it sends nothing more.
    ok = !stopping_;
    lock.unlock();
    const size_t end = answer.closeAfter ? std::min(body.size(), *answer.closeAfter) : body.size();
    if (ok) sendAll(fd, body.substr(sendNow, end - sendNow));
  }
  std::lock_guard lock(mutex_);
  // The descriptor leaves openFds_ under the lock before it is closed, so the destructor can't
  // shut down a reused descriptor number.
  std::erase(openFds_, fd);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace kavrel::test
