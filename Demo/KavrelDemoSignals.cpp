#include "Demo/KavrelDemoSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "Demo/KavrelDemoAdServer.h"

namespace {

// Never destroyed: the signal thread may use them while the process runs its static destructors.
std::mutex& folderMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::optional<std::filesystem::path>& folder() {
  static auto* path = new std::optional<std::filesystem::path>;
  return *path;
}

void removeFolderLocked() {
  if (!folder()) return;
  // The library's own threads may still write below the folder while it goes: try again a few times.
  std::error_code error;
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::filesystem::remove_all(*folder(), error);
    if (!error && !std::filesystem::exists(*folder(), error)) break;
  }
  folder().reset();
}

// SIGTERM and SIGINT, but for one the demo was started ignoring (nohup, a background job): that stays
// ignored, as the one who started it asked.
sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, signal);
  }
  return set;
}

[[noreturn]] void stopAndDie(int signal) {
  KavrelDemoAdServer::stopAll();
  {
    std::lock_guard<std::mutex> lock(folderMutex());
    removeFolderLocked();
  }
  std::fprintf(stderr, "KavrelDemo: stopped by %s\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
  // Die of the signal itself, as without this thread.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

void KavrelDemoHandleTerminationSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    const sigset_t set = terminationSignals();
    if (sigisemptyset(&set)) return;
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
      int signal = 0;
      while (::sigwait(&set, &signal) != 0) {
      }
      stopAndDie(signal);
    }).detach();
  });
}

void KavrelDemoSetTemporaryFolder(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> lock(folderMutex());
  folder() = path;
}

void KavrelDemoRemoveTemporaryFolder() {
  std::lock_guard<std::mutex> lock(folderMutex());
  removeFolderLocked();
}
