/*
 * Serves canned HTTP answers on a kernel-chosen loopback port from a background thread started in
 * the constructor. Tests register answers with page, redirect or set, keyed by the exact
 * request-target, and read back requests(). The serving thread touches answers_ and requests_
 * concurrently with the test, so both are guarded by mutex_. The destructor wakes the thread
 * through a pipe, joins it, and then closes the descriptors.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::platform::web::testing {

// A minimal HTTP/1.1 peer on 127.0.0.1 for the web view's tests: one connection at a time, one answer
// per connection ("Connection: close"), answers looked up by request path (query included). Unknown
// paths get a 404. Records the method and path of every request.
class LoopbackHTTPServer {
 public:
  struct Answer {
    int status = 200;
    std::map<std::string, std::string> headers;
    std::string body;
  };

  LoopbackHTTPServer() {
    // sin_port is left zero by value-initialisation, so bind picks a free port and getsockname
    // reads it back into port_.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listener_, 16);
    // The pipe only wakes serve() from its blocking poll. If the pipe cannot be created, both ends
    // are -1 and the destructor shuts down the listener instead.
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHTTPServer() {
    // One byte on the pipe makes poll report the wake end, so serve() returns and join() can
    // complete.
    if (::write(wake_[1], "x", 1) != 1) ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
  LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  void page(const std::string& path, std::string html, int status = 200) {
    set(path, {status, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(html)});
  }
  void redirect(const std::string& path, std::string location, int status = 302) {
    set(path, {status, {{"Location", std::move(location)}}, ""});
  }
  void set(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  // "GET /path" per request, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // One connection is handled to completion before the next is accepted. Any wake event ends the
  // loop, even with a connection pending.
  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }

  // Reads up to the blank line that ends the headers, ignoring any body, and then splits the
  // request line. For "GET /r2?x=1 HTTP/1.1", firstSpace is 3 and secondSpace is 11, giving "GET"
  // and "/r2?x=1".
  void answer(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<size_t>(n));
    }
    const auto firstSpace = head.find(' ');
    const auto secondSpace = head.find(' ', firstSpace + 1);
    const std::string method = head.substr(0, firstSpace);
    const std::string path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // Unregistered paths get this default. The matching Answer is copied under the lock, so
    // sending happens unlocked.
    Answer reply{404, {{"Content-Type", "text/html"}}, "<html><title>Not Found</title></html>"};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(method + " " + path);
      if (auto it = answers_.find(path); it != answers_.end()) reply = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    // send may write less than asked, so the loop resumes at sent. MSG_NOSIGNAL stops a closed
    // peer from raising SIGPIPE in the test process.
    for (size_t sent = 0; sent < out.size();) {
      const ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
};

// A loopback port nobody listens on: connecting is refused.
inline int closedLoopbackPort() {
  // Binds a kernel-chosen loopback port, reads its number and closes the socket without listening.
  // Connections to that port are refused unless another socket takes it in between.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace kavrel::platform::web::testing
