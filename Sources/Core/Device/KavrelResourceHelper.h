#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

#include "Platform/UI/View.h"

namespace kavrel::platform::foundation {
class Bundle;
}
namespace kavrel::platform::ui {
class Image;
}

// Finds the library's resource bundle ("KavrelAdSDK.bundle", identifier "com.kavrel.sdk.resources"), looks
// up resource files in it (with a small cache of hits), loads its images by name, and finds a view of a built
// template by accessibility identifier. Warnings go to the logger under "ResourceHelper" in debug mode.
//
// Threads: the bundle and resource lookups run on any thread; the cache sits behind a class lock held only
// for the lookup and the store, never during a search. The view search is main-thread work, like all view
// work.
class KavrelResourceHelper {
 public:
  using Bundle = kavrel::platform::foundation::Bundle;
  using View = kavrel::platform::ui::View;

  static constexpr const char* kResourceBundleIdentifier = "com.kavrel.sdk.resources";
  static constexpr const char* kResourceBundleName = "KavrelAdSDK";

  // The resource bundle, searched afresh on every call (first hit wins): a loaded bundle with the
  // identifier above; "KavrelAdSDK.bundle" beside the library's code (the executable's directory); in the
  // main bundle when that is elsewhere; in each loaded bundle in registration order. Null when none.
  static std::shared_ptr<Bundle> resourceBundle();
  // The bundle `name` (with or without ".bundle") inside `bundle` (null: the one holding the library's
  // code), or null.
  static std::shared_ptr<Bundle> resourceBundleNamed(const std::string& name,
                                                     const std::shared_ptr<Bundle>& bundle);
  // The file of `name`.`extension` in the subdirectory `type` of `bundle` (null: the resource bundle), else
  // at the bundle's top level; empty `type` or `extension` count as none. Nothing for an empty name, when
  // there is no bundle, or when nothing is found (a warning; misses are not cached).
  static std::optional<std::filesystem::path> resourceURLForName(const std::string& name,
                                                                 const std::string& type,
                                                                 const std::string& extension,
                                                                 const std::shared_ptr<Bundle>& bundle);
  // The named image of `bundle` (null: the resource bundle; the scale variant nearest the screen's), else its
  // "<name>.png" file. Null for an empty name, without a bundle, or when not found (a warning).
  static std::shared_ptr<const kavrel::platform::ui::Image> imageNamed(const std::string& name,
                                                                       const std::shared_ptr<Bundle>& bundle);

  // The first view, depth first in pre-order from `root` itself, whose accessibility identifier is
  // `identifier`; null for an empty identifier, a null root or no match. Main thread.
  static std::shared_ptr<View> findViewByAccessibilityIdentifier(const std::string& identifier,
                                                                 const std::shared_ptr<View>& root);
  // The same, expecting a `T` (or a subclass): a hit of another class gives a warning and null.
  template <typename T>
  static std::shared_ptr<T> findViewByAccessibilityIdentifier(const std::string& identifier,
                                                              const std::shared_ptr<View>& root) {
    auto view = findViewByAccessibilityIdentifier(identifier, root);
    if (!view) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(view);
    if (!typed) warnViewTypeMismatch(typeid(T), *view);
    return typed;
  }

  // Forgets the cached resource locations. Run by the process resets.
  static void resetCache();

  KavrelResourceHelper() = delete;

 private:
  static void warnViewTypeMismatch(const std::type_info& expected, const View& actual);
};
