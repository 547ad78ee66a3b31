#pragma once

#include <map>
#include <memory>
#include <string>

class KavrelVideoSourceBuilder;

// What a player plays: a URL, whether it names a local file, and the HTTP header fields to send with
// the requests for a remote URL. Immutable once built; any thread.
class KavrelVideoSource {
 public:
  using Headers = std::map<std::string, std::string>;

  // A new builder for `url`.
  static std::shared_ptr<KavrelVideoSourceBuilder> builderWithURL(std::string url);

  const std::string& url() const { return url_; }
  bool isLocal() const { return local_; }
  // Empty when there are none.
  const Headers& headers() const { return headers_; }
  // "KavrelVideoSource{url='…', isLocal=YES|NO, headers={…}}".
  std::string description() const;

  explicit KavrelVideoSource(const KavrelVideoSourceBuilder& builder);

 private:
  std::string url_;
  bool local_;
  Headers headers_;
};

// Collects the fields of a source. Setters return the builder. Not thread-safe: one thread builds.
class KavrelVideoSourceBuilder : public std::enable_shared_from_this<KavrelVideoSourceBuilder> {
 public:
  using Ptr = std::shared_ptr<KavrelVideoSourceBuilder>;

  explicit KavrelVideoSourceBuilder(std::string url) : url_(std::move(url)) {}

  Ptr withLocal(bool local);
  // Replaces every header given so far.
  Ptr withHeaders(KavrelVideoSource::Headers headers);
  // Ignored for an empty name.
  Ptr addHeader(const std::string& name, std::string value);

  // Throws KavrelException (NSInvalidArgumentException, "Video URL must not be null or empty") when the
  // URL is empty; otherwise a new source.
  std::shared_ptr<const KavrelVideoSource> build() const;

  const std::string& url() const { return url_; }
  bool isLocal() const { return local_; }
  const KavrelVideoSource::Headers& headers() const { return headers_; }

 private:
  std::string url_;
  bool local_ = false;
  KavrelVideoSource::Headers headers_;
};
