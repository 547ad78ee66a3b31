#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The reference ad server (kavrel-ad-server) run as a child process on a free loopback port for the
// demo, with the demo's app registered and the demo's slot ids answered by the fixture ad of their
// format. Main thread only, but for `stopAll`. Owns the child process: destroying the object stops it.
class KavrelDemoAdServer {
 public:
  KavrelDemoAdServer() = default;
  ~KavrelDemoAdServer();
  KavrelDemoAdServer(const KavrelDemoAdServer&) = delete;
  KavrelDemoAdServer& operator=(const KavrelDemoAdServer&) = delete;

  // Starts `program` with the app and the slot aliases (slot id -> fixture slot id) in `dataDir`, and
  // waits (at most `timeoutMs` of real time) for it to print its port and CA file. Returns false with
  // `error` set when it could not start or said nothing in time (the child is stopped then).
  bool start(const std::filesystem::path& program, const std::filesystem::path& dataDir,
             const std::string& appId, const std::string& appKey,
             const std::vector<std::pair<std::string, std::string>>& slotAliases, int timeoutMs,
             std::string* error);
  // Stops the child (SIGTERM, then waits for it). Idempotent.
  void stop();
  // Stops the child of every server of the process, from any thread (the demo's termination signal
  // thread); no server starts a child afterwards.
  static void stopAll();

  int port() const { return port_; }
  const std::string& caFile() const { return caFile_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int port_ = 0;
  std::string caFile_;
};

// Points every URL session made from now on at `address` ("127.0.0.1:PORT") for the library's three
// deployment hosts, trusting `caFile` besides the system's CAs; Host and TLS name stay the deployment
// names, so certificates are checked as usual.
void KavrelDemoPointLibraryAt(const std::string& address, const std::string& caFile);
