/*
 * Builds immutable video sources. A shared builder collects the URL, a local flag and HTTP headers
 * through chained setters. `build` checks the URL and copies the builder's current fields into a
 * new const source, so later setter calls affect only sources built afterwards.
 */
#include "Sources/Media/KavrelVideoSource.h"

#include "Sources/Core/Errors/KavrelException.h"

// Returns the builder inside a shared_ptr because every setter returns shared_from_this(), which
// needs an owning shared_ptr.
std::shared_ptr<KavrelVideoSourceBuilder> KavrelVideoSource::builderWithURL(std::string url) {
  return std::make_shared<KavrelVideoSourceBuilder>(std::move(url));
}

KavrelVideoSource::KavrelVideoSource(const KavrelVideoSourceBuilder& builder)
    : url_(builder.url()), local_(builder.isLocal()), headers_(builder.headers()) {}

std::string KavrelVideoSource::description() const {
  // The headers read as a dictionary's description does.
  std::string headers = "{\n";
  // std::map iterates in name order, so the headers print sorted by name, not in the order they
  // were added.
  for (const auto& [name, value] : headers_) headers += "    " + name + " = " + value + ";\n";
  headers += "}";
  return "KavrelVideoSource{url='" + url_ + "', isLocal=" + (local_ ? "YES" : "NO") + ", headers=" + headers +
         "}";
}

KavrelVideoSourceBuilder::Ptr KavrelVideoSourceBuilder::withLocal(bool local) {
  local_ = local;
  return shared_from_this();
}

KavrelVideoSourceBuilder::Ptr KavrelVideoSourceBuilder::withHeaders(KavrelVideoSource::Headers headers) {
  headers_ = std::move(headers);
  return shared_from_this();
}

KavrelVideoSourceBuilder::Ptr KavrelVideoSourceBuilder::addHeader(const std::string& name,
                                                                  std::string value) {
  // A repeated name overwrites the earlier value.
  if (!name.empty()) headers_[name] = std::move(value);
  return shared_from_this();
}

std::shared_ptr<const KavrelVideoSource> KavrelVideoSourceBuilder::build() const {
  if (url_.empty())
    throw KavrelException("NSInvalidArgumentException", "Video URL must not be null or empty");
  return std::make_shared<const KavrelVideoSource>(*this);
}
