#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Foundation/Paths.h"
#include "Platform/Security/Keychain.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace fs = std::filesystem;
using kavrel::platform::security::Keychain;

namespace {

constexpr const char* kService = "com.kavrel.sdk";
constexpr const char* kAccount = "install_id";

// The one item's file, found once by storing an item in a private data root.
const fs::path& itemFile() {
  static const fs::path path = [] {
    const fs::path root = fs::temp_directory_path() / ("kavrel-fuzz-keychain-" + std::to_string(::getpid()));
    kavrel::platform::foundation::Paths::setDataRoot(root);
    static const fs::path removeAtExit = root;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(removeAtExit, ec);
    });
    Keychain::add(kService, kAccount, "seed");
    for (const auto& entry : fs::directory_iterator(root / "Keychain")) {
      if (entry.path().extension() == ".item") return entry.path();
    }
    std::abort();
  }();
  return path;
}

}  // namespace

// Keychain items: a stored file with any content reads as an item or as a clear error, and any data
// written reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const fs::path& path = itemFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  std::string read;
  (void)Keychain::copyMatching(kService, kAccount, &read);

  KAVREL_FUZZ_CHECK(Keychain::update(kService, kAccount, bytes) == kavrel::platform::security::errSecSuccess);
  read.clear();
  KAVREL_FUZZ_CHECK(Keychain::copyMatching(kService, kAccount, &read) ==
                    kavrel::platform::security::errSecSuccess);
  KAVREL_FUZZ_CHECK(read == bytes);
  return 0;
}
