#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace kavrel::platform::dispatch {
class Queue;
}
namespace kavrel::platform::ui {
class Image;
class ImageView;
}  // namespace kavrel::platform::ui
class KavrelImageDiskCache;
class KavrelImageMemoryCache;
class KavrelImageRequestBuilder;
class KavrelImageViewTarget;
class KavrelNetworkResponse;
class KavrelRequestQueue;

inline constexpr const char* KavrelImageLoaderErrorDomain = "com.kavrel.sdk.image_loader";
inline constexpr int64_t KavrelImageLoaderDefaultNetworkThreadPoolSize = 2;

// Codes of KavrelImageLoaderErrorDomain. A transport failure is delivered as the request queue's own error.
enum KavrelImageLoaderErrorCode : int64_t {
  KavrelImageLoaderErrorNotInitialized = 1,  // "ImageLoader not initialized"
  KavrelImageLoaderErrorInvalidURL = 2,      // "Image URL is nil or empty", "Image URL is invalid"
  KavrelImageLoaderErrorRequestQueue = 3,    // "RequestQueue unavailable", "Failed to enqueue image request"
  KavrelImageLoaderErrorEmptyResponse = 4,   // "Empty response data"
  KavrelImageLoaderErrorDecodeFailed = 5,    // "Failed to decode image"
  KavrelImageLoaderErrorHTTPStatus = 6,      // "HTTP status <status>" for 400 and above
};

// Receives the outcome of `KavrelImageLoader::loadWithBuilder(builder, callback)`, once, on the main queue.
class KavrelImageLoadCallback {
 public:
  virtual ~KavrelImageLoadCallback() = default;
  virtual void onSuccess(const std::shared_ptr<const kavrel::platform::ui::Image>& image) = 0;
  virtual void onError(const kavrel::platform::foundation::Error& error) = 0;
};

// Loads every image the library shows. A request (KavrelImageRequestBuilder) is looked up in the memory
// cache on the caller's thread, then in the disk cache on the concurrent decode queue
// ("com.kavrel.sdk.image_decode"), then downloaded through the loader's own request queue over its own
// URL session (2 connections per host, so images never compete with ad requests); the bytes go to the
// disk cache, are decoded, downsampled and transformed on the decode queue, fill the memory cache and are
// delivered on the main queue. A view load binds the view to the request's URL first: a result lands only
// while the view is still bound to it.
//
// Callers use it from the main thread (a view load called elsewhere moves to the main thread). The
// in-flight table, the started flag and the parts are guarded by the loader's lock, which is never held
// while calling out. Owns its parts; queued work and network completions hold the loader weakly and do
// nothing once it is gone. Results reach views and callbacks on the main queue only.
class KavrelImageLoader : public std::enable_shared_from_this<KavrelImageLoader> {
 public:
  // The process-wide loader, created on first use and started on every call. Never null.
  static std::shared_ptr<KavrelImageLoader> sharedLoader();
  // A new request builder (after making sure the shared loader exists).
  static std::shared_ptr<KavrelImageRequestBuilder> with();
  // Replaces the shared loader (null: the next `sharedLoader` makes a new one).
  static void setSharedLoader(std::shared_ptr<KavrelImageLoader> loader);

  // A started loader over the given parts; null parts are made by default: `defaultImageRequestQueue()`,
  // a memory cache of the default budget, a disk cache in the default directory and a new concurrent
  // "com.kavrel.sdk.image_decode" queue. Never null.
  static std::shared_ptr<KavrelImageLoader> create(
      std::shared_ptr<KavrelRequestQueue> requestQueue = nullptr,
      std::shared_ptr<KavrelImageMemoryCache> memoryCache = nullptr,
      std::shared_ptr<KavrelImageDiskCache> diskCache = nullptr,
      std::shared_ptr<kavrel::platform::dispatch::Queue> decodeQueue = nullptr);
  // A started request queue of pool size 2 over a URL-session executor whose new session (default
  // configuration, as the process's Net defaults stand now) allows 2 connections per host.
  static std::shared_ptr<KavrelRequestQueue> defaultImageRequestQueue();
  // An error of KavrelImageLoaderErrorDomain; an empty description becomes "Image load failed".
  static kavrel::platform::foundation::Error errorWithCode(int64_t code, std::string description);

  KavrelImageLoader(std::shared_ptr<KavrelRequestQueue> requestQueue,
                    std::shared_ptr<KavrelImageMemoryCache> memoryCache,
                    std::shared_ptr<KavrelImageDiskCache> diskCache,
                    std::shared_ptr<kavrel::platform::dispatch::Queue> decodeQueue);

  // Makes any missing part, starts the request queue and marks the loader started. Idempotent.
  void start();
  // Cancels every download (their results are never delivered), stops the request queue, empties the
  // memory cache and marks the loader not started: loads then fail with error 1 until `start`.
  void destroy();
  void clearMemoryCache();
  void clearDiskCache();
  // Cancels every download in flight; cancelled downloads deliver nothing.
  void cancelAll();

  // Loads `builder`'s request into `imageView`: an empty URL unbinds the view and shows the error image
  // (when there is one); the request the view is already bound to (same URL, size, configuration and
  // transformations) while its URL is still downloading is left to that download; otherwise the view is bound
  // to the URL, shows the placeholder (when there is one) and gets the image, or the error image, when the
  // load ends, unless it was bound elsewhere meanwhile. A null view or builder does nothing.
  void loadWithBuilder(const std::shared_ptr<KavrelImageRequestBuilder>& builder,
                       const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);
  // Loads `builder`'s request and reports to `callback` (held until then; may be null).
  void loadWithBuilder(const std::shared_ptr<KavrelImageRequestBuilder>& builder,
                       std::shared_ptr<KavrelImageLoadCallback> callback);

  // Downloads of `URL` in flight (0 for an empty URL).
  int64_t activeRequestCountForTag(std::string_view URL) const;
  bool isInitialized() const;

  std::shared_ptr<KavrelRequestQueue> requestQueue() const;
  std::shared_ptr<KavrelImageMemoryCache> memoryCache() const;
  std::shared_ptr<KavrelImageDiskCache> diskCache() const;
  std::shared_ptr<kavrel::platform::dispatch::Queue> decodeQueue() const;

 private:
  struct Request;
  using Target = std::shared_ptr<KavrelImageViewTarget>;
  using Callback = std::shared_ptr<KavrelImageLoadCallback>;

  void loadIntoView(const std::shared_ptr<const Request>& request, const Target& target);
  void executeLoad(const std::shared_ptr<const Request>& request, const Target& target,
                   const Callback& callback);
  // Decode queue.
  void loadFromDiskOrNetwork(const std::shared_ptr<const Request>& request, const Target& target,
                             const Callback& callback);
  void fetchFromNetwork(const std::shared_ptr<const Request>& request, const Target& target,
                        const Callback& callback);
  // Main queue.
  void handleNetworkResponse(const std::shared_ptr<const KavrelNetworkResponse>& response,
                             const std::optional<kavrel::platform::foundation::Error>& error,
                             const std::shared_ptr<const Request>& request, const Target& target,
                             const Callback& callback);
  // Decode queue.
  void processDownloadedData(const std::vector<uint8_t>& data, const std::shared_ptr<const Request>& request,
                             const Target& target, const Callback& callback);
  static std::shared_ptr<const kavrel::platform::ui::Image> decodeAndTransformData(
      const std::vector<uint8_t>& data, const Request& request);
  static void deliverSuccess(std::shared_ptr<const kavrel::platform::ui::Image> image, const Target& target,
                             const Callback& callback);
  static void deliverError(kavrel::platform::foundation::Error error, const Target& target,
                           const Callback& callback);

  void incrementActiveRequestTag(const std::string& URL);
  void decrementActiveRequestTag(const std::string& URL);

  mutable std::mutex mutex_;
  bool initialized_ = false;
  std::shared_ptr<KavrelRequestQueue> requestQueue_;
  std::shared_ptr<KavrelImageMemoryCache> memoryCache_;
  std::shared_ptr<KavrelImageDiskCache> diskCache_;
  std::shared_ptr<kavrel::platform::dispatch::Queue> decodeQueue_;
  std::unordered_map<std::string, int64_t> activeRequestTagCounts_;
};
