/*
 * Resolves a reference against a base URL by parsing both into components. It then takes scheme,
 * authority, path and query from the reference or the base, depending on which parts the reference
 * has. For a relative path it merges the path with the base's directory, removes dot segments, and
 * writes the pieces back out with the reference's fragment.
 */
#include "Platform/Web/URLResolution.h"

#include "Platform/Foundation/URLComponents.h"

namespace kavrel::platform::web {
namespace {

using foundation::URLComponents;

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  // For example, "/a/b/c/./../../g" becomes "/a/g". The segments "/a", "/b" and "/c" are copied
  // out, "/./" is dropped, and each "/../" removes the last output segment before "/g" is
  // appended.
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      // "/.." becomes "/" so that a trailing slash remains: "/a/b/.." becomes "/a/".
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto cut = output.rfind('/');
      // With no slash in the output, the whole output is cleared.
      output.erase(cut == std::string::npos ? 0 : cut);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Searching from index 1 keeps a leading slash together with its segment.
      const auto next = input.find('/', 1);
      const auto segment = input.substr(0, next);
      output.append(segment);
      input.remove_prefix(segment.size());
    }
  }
  return output;
}

std::optional<std::string> authorityOf(const URLComponents& url) {
  // Without a host there is no authority, even if user or port parts exist.
  if (!url.percentEncodedHost()) return std::nullopt;
  std::string out;
  if (url.percentEncodedUser()) {
    out += *url.percentEncodedUser();
    // A password is written only after a user.
    if (url.percentEncodedPassword()) out += ":" + *url.percentEncodedPassword();
    out += "@";
  }
  out += *url.percentEncodedHost();
  // Appended piece by piece: GCC 12 misreads `":" + std::to_string(...)` as an overlapping copy
  // (-Wrestrict) at -O3.
  if (url.port()) {
    out += ':';
    out += std::to_string(*url.port());
  }
  return out;
}

}  // namespace

std::optional<std::string> resolveURL(std::string_view base, std::string_view reference) {
  const auto ref = URLComponents::parse(reference);
  // An unparseable base is tolerated here, because an absolute reference does not need it.
  if (!ref) return std::nullopt;
  const auto b = URLComponents::parse(base);
  // An absolute reference needs no base.
  if (!ref->scheme() && (!b || !b->scheme())) return std::nullopt;

  std::string scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  if (ref->scheme()) {
    scheme = *ref->scheme();
    authority = authorityOf(*ref);
    path = removeDotSegments(ref->percentEncodedPath());
    query = ref->percentEncodedQuery();
  } else {
    scheme = *b->scheme();
    // A reference with a host but no scheme, such as "//h/p", replaces everything after the
    // scheme.
    if (ref->percentEncodedHost()) {
      authority = authorityOf(*ref);
      path = removeDotSegments(ref->percentEncodedPath());
      query = ref->percentEncodedQuery();
    } else {
      authority = authorityOf(*b);
      const std::string& refPath = ref->percentEncodedPath();
      if (refPath.empty()) {
        path = b->percentEncodedPath();
        query = ref->percentEncodedQuery() ? ref->percentEncodedQuery() : b->percentEncodedQuery();
      } else {
        if (refPath.front() == '/') {
          path = removeDotSegments(refPath);
        } else {
          const std::string& basePath = b->percentEncodedPath();
          std::string merged;
          if (authority && basePath.empty()) {
            merged = "/" + refPath;
          } else {
            // Otherwise the last segment of the base path is dropped: "c/d" against "/a/b" gives
            // "/a/c/d". A base path without a slash contributes nothing.
            const auto slash = basePath.rfind('/');
            merged = (slash == std::string::npos ? std::string() : basePath.substr(0, slash + 1)) + refPath;
          }
          path = removeDotSegments(merged);
        }
        query = ref->percentEncodedQuery();
      }
    }
  }

  std::string out = scheme + ":";
  if (authority) out += "//" + *authority;
  out += path;
  if (query) out += "?" + *query;
  // The base's fragment is never carried over.
  if (ref->percentEncodedFragment()) out += "#" + *ref->percentEncodedFragment();
  return out;
}

}  // namespace kavrel::platform::web
