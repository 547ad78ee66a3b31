#include "Demo/KavrelDemoSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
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

// Calls `visit(name)` for each entry of the open directory `fd` but "." and "..", reading the entries
// into a buffer on the stack: once the other threads are frozen, one of them may hold the allocator's
// lock, so nothing below may allocate.
struct DirectoryEntry {  // the kernel's record for getdents64
  uint64_t inode;
  int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[];
};

template <typename Visit>
void forEachEntry(int fd, Visit visit) {
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
      at += entry->length;
      if (std::strcmp(entry->name, ".") != 0 && std::strcmp(entry->name, "..") != 0) visit(entry->name);
    }
  }
}

// Removes what is below the open directory `fd`, without following links.
void removeContents(int fd) {
  // Removing entries while reading the directory may skip some: read it again until it is empty.
  for (bool removedAny = true; removedAny;) {
    removedAny = false;
    // A pass reads the directory to its end: the next one starts again from the beginning.
    if (::lseek(fd, 0, SEEK_SET) != 0) return;
    forEachEntry(fd, [&](const char* name) {
      if (::unlinkat(fd, name, 0) == 0) {
        removedAny = true;
        return;
      }
      const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return;
      removeContents(child);
      ::close(child);
      if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removedAny = true;
    });
  }
}

// The library's own threads may still write below the folder while it goes, on a normal exit: try again
// a few times.
void removeTree(const char* path) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    removeContents(fd);
    ::close(fd);
    if (::rmdir(path) == 0) return;
  }
}

void removeFolderLocked() {
  if (!folder()) return;
  removeTree(folder()->c_str());
  folder().reset();
}

std::atomic<int> frozenThreads{0};

void freezeThisThread(int) {
  frozenThreads.fetch_add(1, std::memory_order_release);
  for (;;) ::pause();
}

// Stops every other thread of the process for good, each in a handler that never returns. The library's
// threads keep writing below the folder, and their writes make every missing parent, so one that came
// after the removal would make the folder again; frozen, they cannot. The process dies of its signal right
// after.
void freezeOtherThreads() {
  const int freezeSignal = SIGRTMIN + 2;
  struct sigaction action {};
  action.sa_handler = freezeThisThread;
  sigfillset(&action.sa_mask);
  ::sigaction(freezeSignal, &action, nullptr);

  const pid_t process = ::getpid();
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  // The threads signalled so far; a thread not yet frozen may start another, so read the list again
  // until it holds no new one. Thread ids are not reused while the list is read this quickly.
  constexpr int kMaxThreads = 1024;
  pid_t signalled[kMaxThreads];
  int count = 0;
  for (bool foundNew = true; foundNew && count < kMaxThreads;) {
    foundNew = false;
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return;
    forEachEntry(tasks, [&](const char* name) {
      const pid_t tid = static_cast<pid_t>(std::strtol(name, nullptr, 10));
      if (tid == self || count == kMaxThreads) return;
      for (int i = 0; i < count; ++i) {
        if (signalled[i] == tid) return;
      }
      signalled[count++] = tid;
      foundNew = true;
      ::syscall(SYS_tgkill, process, tid, freezeSignal);
    });
    ::close(tasks);
  }
  // A thread that ended before it took the signal never counts: wait a bounded time, not for ever.
  const timespec step{0, 1'000'000};
  for (int waited = 0; waited < 2000 && frozenThreads.load(std::memory_order_acquire) < count; ++waited) {
    ::nanosleep(&step, nullptr);
  }
}

void writeError(const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

[[noreturn]] void stopAndDie(int signal) {
  KavrelDemoAdServer::stopAll();
  // Held to the end, so no normal-exit removal runs beside this one (or is frozen half-way).
  folderMutex().lock();
  freezeOtherThreads();
  if (folder()) removeTree(folder()->c_str());
  writeError(signal == SIGINT ? "KavrelDemo: stopped by SIGINT\n" : "KavrelDemo: stopped by SIGTERM\n");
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
