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

#include "Platform/Net/URLSessionConfiguration.h"

extern char** environ;

namespace {

// Reads what the child printed until both of its lines arrived, the deadline passed or it closed.
bool readAnnouncement(int fd, int timeoutMs, int* port, std::string* caFile) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  for (;;) {
    const auto portAt = text.find("port: ");
    const auto caAt = text.find("ca: ");
    if (portAt != std::string::npos && caAt != std::string::npos &&
        text.find('\n', caAt) != std::string::npos) {
      *port = std::atoi(text.c_str() + portAt + 6);
      *caFile = text.substr(caAt + 4, text.find('\n', caAt) - caAt - 4);
      return *port > 0 && !caFile->empty();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

KavrelDemoAdServer::~KavrelDemoAdServer() { stop(); }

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
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  output_ = pipeFds[0];
  if (spawned != 0) {
    pid_ = -1;
    *error = program.string() + ": " + std::strerror(spawned);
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
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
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
    connectTo[std::string(host) + ":443"] = address;
  }
  net::setDefaultConnectTo(std::move(connectTo));
  net::setDefaultExtraTrustedCAFile(caFile);
}
