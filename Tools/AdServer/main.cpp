// kavrel-ad-server: runs the reference ad server until interrupted.
//
//   kavrel-ad-server [--port N] [--data-dir DIR]
//
// Prints the port and the path of the CA certificate a client must trust, one per line, then serves
// until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tools/AdServer/AdServer.h"

namespace {

void usage() { std::fprintf(stderr, "usage: kavrel-ad-server [--port N] [--data-dir DIR]\n"); }

}  // namespace

int main(int argc, char** argv) {
  kavrel::tools::AdServer::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--port" || arg == "--data-dir") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--data-dir") {
        options.dataDir = value;
        continue;
      }
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || port < 0 || port > 65535) {
        usage();
        return 2;
      }
      options.port = static_cast<int>(port);
    } else {
      usage();
      return 2;
    }
  }

  // Block the stop signals before any server thread exists, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  kavrel::tools::AdServer server(options);
  kavrel::platform::foundation::Error error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "kavrel-ad-server: %s\n", error.description.c_str());
    return 1;
  }
  std::printf("port: %d\nca: %s\n", server.port(), server.caFilePath().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  server.stop();
  return 0;
}
