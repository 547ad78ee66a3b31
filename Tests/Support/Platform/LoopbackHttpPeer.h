#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kavrel::test {

// A plain HTTP/1.1 peer on 127.0.0.1 (a port of its own) for the platform suites, which don't link the
// reference server. Each connection carries one request and gets the answer scripted for its path (the
// query is ignored; unknown paths get an empty 404), then closes. Answers can stop mid-body until the
// test releases them, or break off, to show a client what a slow or failing peer does.
// Thread-safe; destroying the peer stops it and waits for its threads.
class LoopbackHttpPeer {
 public:
  struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
    std::string body;
    // Sends this many body bytes, then waits for `release()` before the rest.
    std::optional<size_t> holdAfter;
    // Closes the connection after this many body bytes, though Content-Length promised them all.
    std::optional<size_t> closeAfter;
  };
  struct Request {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
  };

  LoopbackHttpPeer();
  ~LoopbackHttpPeer();
  LoopbackHttpPeer(const LoopbackHttpPeer&) = delete;
  LoopbackHttpPeer& operator=(const LoopbackHttpPeer&) = delete;

  void answer(std::string path, Answer answer);
  // Lets every held answer, now and later, send the rest of its body.
  void release();
  std::string url(std::string_view path) const;
  int port() const { return port_; }
  std::vector<Request> requests() const;
  // Answers that are waiting for `release()` right now.
  size_t heldCount() const;

 private:
  void acceptLoop();
  void serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool released_ = false;
  size_t held_ = 0;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
  std::thread acceptor_;
};

}  // namespace kavrel::test
