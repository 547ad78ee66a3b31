// Includes the publisher's header alone, builds a configuration and prints the library's version, so
// that the public headers and the package's link line are shown to stand on their own.
#include <KavrelAdSDK/KavrelAdSDK.h>

#include <cstdio>
#include <string>

int main() {
  auto config = KavrelSdkConfig::builderWithAppId("consumer-app", "consumer-key")->build();
  if (!config || config->appId() != "consumer-app") {
    std::fprintf(stderr, "consumer: the configuration was not built\n");
    return 1;
  }
  const std::string version = KavrelSdk::sharedInstance()->version();
  if (version.empty()) {
    std::fprintf(stderr, "consumer: the library reports no version\n");
    return 1;
  }
  std::printf("KavrelAdSDK %s\n", version.c_str());
  return 0;
}
