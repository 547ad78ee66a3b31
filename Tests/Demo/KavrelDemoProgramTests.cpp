#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Support/Platform/TestEnvironment.h"

extern char** environ;

// The demo program run as a tester runs it: its own process, its output read from a pipe, its temporary
// folder in a directory of the test's (TMPDIR), so what it leaves behind can be seen.
namespace {

namespace fs = std::filesystem;

class DemoProcess {
 public:
  DemoProcess(const std::vector<std::string>& args, const fs::path& tmpdir) {
    std::vector<std::string> argv = {KAVREL_DEMO_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"TMPDIR=" + tmpdir.string()};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
    }
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // With the default dispositions and nothing blocked, whatever the test runner gave this process.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, terminating;
    sigemptyset(&none);
    sigemptyset(&terminating);
    sigaddset(&terminating, SIGTERM);
    sigaddset(&terminating, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &terminating);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (::posix_spawn(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~DemoProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads the output until it holds `text` (empty: until it ends), at most `timeoutMs` of real time.
  // Whether it holds the text.
  bool readUntil(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while ((text.empty() || output_.find(text) == std::string::npos) && out_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      pollfd pfd{out_, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
        break;
      }
      output_.append(buffer, static_cast<size_t>(n));
    }
    return output_.find(text) != std::string::npos;
  }
  // Reads the output to its end (at most `timeoutMs`) and waits for the exit; the wait status.
  int finish(int timeoutMs) {
    readUntil("", timeoutMs);
    return wait();
  }

 private:
  int wait() {
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// The processes whose command line mentions `text`. A process may end while the list is read: its
// entry then reads as empty (a stream would throw on the failed read).
std::vector<pid_t> processesMentioning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int fd = ::open((it->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string cmdline;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      cmdline.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

class DemoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(tmpdir_); }
  void TearDown() override {
    // Whatever a failed run left running goes, so that it does not outlive the suite.
    for (pid_t pid : processesMentioning(tmpdir_.string())) ::kill(pid, SIGKILL);
  }
  bool tmpdirEmpty() const { return fs::is_empty(tmpdir_); }
  // What is left in the folder, one path a line, for a failure's message.
  std::string tmpdirListing() const {
    std::string listing;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(tmpdir_, error); !error && it != fs::end(it);
         it.increment(error)) {
      listing += it->path().string() + "\n";
    }
    return listing;
  }

  kavrel::test::TestEnvironment env_;
  const fs::path tmpdir_ = env_.dataRoot() / "tmp";
};

// A line the screen writes straight from a tap, with no task on the main queue after it, still reaches the
// output: here the reason the library did not start, with a bundle that lacks its keys.
TEST_F(DemoProgramTest, EveryScreenLineReachesTheOutput) {
  const fs::path bundle = env_.dataRoot() / "Bundle";
  fs::create_directories(bundle);
  std::ofstream(bundle / "KavrelMediaConfig.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AppId</key><string>&lt;APP_ID&gt;</string>"
         "</dict></plist>";
  const fs::path ca = env_.dataRoot() / "ca.pem";
  std::ofstream(ca) << "not used: the library never starts\n";

  DemoProcess demo(
      {"--server", "127.0.0.1:9", "--ca", ca.string(), "--bundle", bundle.string(), "--formats", "reward"},
      tmpdir_);
  ASSERT_GT(demo.pid(), 0);
  const int status = demo.finish(120'000);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << demo.output();
  EXPECT_NE(demo.output().find("请在 KavrelMediaConfig.plist 填写 AppId、AppKey。"), std::string::npos)
      << demo.output();
  // The summary says what the format missed in words, not in the robot's notation.
  EXPECT_NE(demo.output().find("reward: FAILED (0/7 callbacks); missing the load (a line with "
                               "\"激励视频：加载成功，准备展示\"), the video start"),
            std::string::npos)
      << demo.output();
  EXPECT_TRUE(tmpdirEmpty());
}

// A demo stopped by a signal while its reference server runs stops the server and removes its folder, and
// still ends as killed by that signal.
TEST_F(DemoProgramTest, TerminationSignalStopsTheServerAndRemovesTheFolder) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    DemoProcess demo({"--formats", "reward"}, tmpdir_);
    ASSERT_GT(demo.pid(), 0);
    ASSERT_TRUE(demo.readUntil("reference ad server on 127.0.0.1:", 120'000)) << demo.output();
    // The fixture holds what the check compares: the server runs, with its data in the demo's folder.
    std::vector<pid_t> servers = processesMentioning(tmpdir_.string());
    std::erase(servers, demo.pid());
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_FALSE(tmpdirEmpty());

    ASSERT_EQ(::kill(demo.pid(), signal), 0);
    const int status = demo.finish(60'000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << "\n" << demo.output();
    EXPECT_TRUE(::kill(servers[0], 0) != 0 && errno == ESRCH) << "the server runs on as an orphan";
    EXPECT_EQ(processesMentioning(tmpdir_.string()), std::vector<pid_t>{});
    EXPECT_TRUE(tmpdirEmpty()) << tmpdirListing();
  }
}

// A usage error in the program's own checks names what is wrong and ends with status 2, before anything
// starts. A directory opens for reading like a file, and would only fail later, at every TLS handshake.
TEST_F(DemoProgramTest, UnreadableCaFileIsNamed) {
  const fs::path directory = env_.dataRoot() / "ca-folder";
  fs::create_directories(directory);
  struct Case {
    fs::path ca;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {env_.dataRoot() / "missing-ca.pem", ""},
      {directory, ": Is a directory"},
  };
  for (const auto& c : cases) {
    DemoProcess demo({"--server", "127.0.0.1:9", "--ca", c.ca.string()}, tmpdir_);
    const int status = demo.finish(60'000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.ca << "\n" << demo.output();
    EXPECT_NE(demo.output().find("cannot read the CA file " + c.ca.string() + c.reason), std::string::npos)
        << demo.output();
    EXPECT_TRUE(tmpdirEmpty());
  }
}

}  // namespace
