#pragma once

#include <filesystem>

namespace kavrel::platform::foundation {

// The app's sandbox directories. The data root is set by the host (`setDataRoot`), else taken from the
// environment variable KAVREL_HOME, else "<temp dir>/kavrel-home". The directories below it follow the
// iOS container: Library/Application Support, Library/Caches, Library/Preferences, tmp. The getters
// return paths only; callers create what they write into (`ensureDirectory`). Thread-safe.
class Paths {
 public:
  static std::filesystem::path dataRoot();
  static void setDataRoot(const std::filesystem::path& root);

  static std::filesystem::path applicationSupport();
  static std::filesystem::path caches();
  static std::filesystem::path preferences();
  static std::filesystem::path tmp();

  // Creates `dir` and its parents (mode 0700). Returns false when it can't.
  static bool ensureDirectory(const std::filesystem::path& dir);
};

}  // namespace kavrel::platform::foundation
