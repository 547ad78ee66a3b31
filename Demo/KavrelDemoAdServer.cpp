/*
 * Runs the reference ad server as a child process and learns its port and CA file from its
 * standard output. start builds the argument list, spawns the child with its stdout on a pipe and
 * a clean signal setup, and records the pid in a process-wide set. It then reads the announcement
 * until a deadline. stop and the destructor terminate and reap the child. stopAll, from the signal
 * thread, does the same for every recorded child and bars later spawns, and the set's mutex orders
 * it against start and stop.
 */
#include "Demo/KavrelDemoAdServer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "Platform/Net/URLSessionConfiguration.h"

extern char** environ;

namespace {

// Reads what the child printed until both of its lines arrived, the deadline passed or it closed.
bool readAnnouncement(int fd, int timeoutMs, int* port, std::string* caFile) {
  // Steady clock, so a wall-clock change neither shortens nor stretches the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  for (;;) {
    const auto portAt = text.find("port: ");
    const auto caAt = text.find("ca: ");
    // Parses only once the CA line has its newline: for "port: 40123\nca: /tmp/ca.pem\n" the port
    // is 40123 and the CA file "/tmp/ca.pem".
    if (portAt != std::string::npos && caAt != std::string::npos &&
        text.find('\n', caAt) != std::string::npos) {
      *port = std::atoi(text.c_str() + portAt + 6);
      *caFile = text.substr(caAt + 4, text.find('\n', caAt) - caAt - 4);
      // A zero or unparsable port, or an empty path, fails the start.
      return *port > 0 && !caFile->empty();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    // A signal interrupting poll retries with the recomputed time left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file (the child exited or closed stdout) or a read error ends the wait with failure.
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Every child a server started and has not stopped yet. Spawning and stopping hold the lock, so a child
// is either recorded or not started when `stopAll` comes from the termination signal thread.
struct Children {
  std::mutex mutex;
  std::set<pid_t> running;
  bool stopped = false;
};
Children& children() {
  // Allocated and never freed, so stopAll still finds it while static objects are destroyed at
  // exit.
  static Children* all = new Children;
  return *all;
}

void terminateChild(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  // Reaps the child so it leaves no zombie; retries only when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

KavrelDemoAdServer::~KavrelDemoAdServer() { stop(); }

void KavrelDemoAdServer::stopAll() {
  auto& all = children();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.stopped = true;
  for (pid_t pid : all.running) terminateChild(pid);
  all.running.clear();
}

bool KavrelDemoAdServer::start(const std::filesystem::path& program, const std::filesystem::path& dataDir,
                               const std::string& appId, const std::string& appKey,
                               const std::vector<std::pair<std::string, std::string>>& slotAliases,
                               int timeoutMs, std::string* error) {
  std::vector<std::string> args = {
      program.string(), "--port", "0", "--data-dir", dataDir.string(), "--app", appId + ":" + appKey};
  for (const auto& [slotId, fixture] : slotAliases) {
    args.push_back("--slot");
    args.push_back(slotId + ":" + fixture);
  }
  std::vector<char*> argv;
  // argv points into the strings of args, which must stay alive until posix_spawn returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  // The demo blocks its termination signals in every thread (and may have been started ignoring
  // SIGTERM); the server must inherit neither, or it could not be stopped.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, terminate;
  sigemptyset(&none);
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &terminate);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Stays ECANCELED when stopAll ran first, so the start fails without spawning anything.
  int spawned = ECANCELED;
  {
    auto& all = children();
    std::lock_guard<std::mutex> lock(all.mutex);
    if (!all.stopped) {
      spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
      if (spawned == 0) all.running.insert(pid_);
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  output_ = pipeFds[0];
  if (spawned != 0) {
    pid_ = -1;
    *error = program.string() + ": " + std::strerror(spawned);
    // stop closes the read end; pid_ is already -1, so no process is signalled.
    stop();
    return false;
  }
  if (!readAnnouncement(output_, timeoutMs, &port_, &caFile_)) {
    *error = program.string() + " did not announce its port and CA file";
    stop();
    return false;
  }
  return true;
}

void KavrelDemoAdServer::stop() {
  if (pid_ > 0) {
    auto& all = children();
    std::lock_guard<std::mutex> lock(all.mutex);
    // Gone from the set: stopAll reaped it already, and the id may belong to someone else by now.
    if (all.running.erase(pid_) != 0) terminateChild(pid_);
    pid_ = -1;
  }
  if (output_ >= 0) {
    ::close(output_);
    output_ = -1;
  }
}

void KavrelDemoPointLibraryAt(const std::string& address, const std::string& caFile) {
  namespace net = kavrel::platform::net;
  auto connectTo = net::defaultConnectTo();
  for (const char* host : {"config.kavrel.example", "ad.kavrel.example", "log.kavrel.example"}) {
    // Each of the three hosts on port 443 maps to the address; entries already in the default map
    // are kept.
    connectTo[std::string(host) + ":443"] = address;
  }
  net::setDefaultConnectTo(std::move(connectTo));
  net::setDefaultExtraTrustedCAFile(caFile);
}
