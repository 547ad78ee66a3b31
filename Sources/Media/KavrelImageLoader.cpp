/*
 * Loads an image for an image view or a callback. A load copies its builder into a Request and
 * checks the memory cache on the calling thread. On the decode queue it then tries the disk cache
 * and otherwise the network request queue, decodes and transforms the bytes, stores them in the
 * caches and delivers the result on the main queue. The dependencies, the initialized flag and a
 * per-URL count of network requests under way share one mutex. A process-wide shared loader is
 * created on first use and destroyed on process reset.
 */
#include "Sources/Media/KavrelImageLoader.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <functional>
#include <utility>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/Network/KavrelURLSessionRequestExecutor.h"
#include "Sources/Media/KavrelImageCacheKeyGenerator.h"
#include "Sources/Media/KavrelImageDecoder.h"
#include "Sources/Media/KavrelImageDiskCache.h"
#include "Sources/Media/KavrelImageGuard.h"
#include "Sources/Media/KavrelImageMemoryCache.h"
#include "Sources/Media/KavrelImageRequestBuilder.h"
#include "Sources/Media/KavrelImageTransformation.h"
#include "Sources/Media/KavrelImageViewTarget.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace ui = kavrel::platform::ui;

namespace {

constexpr std::string_view kTag = "ImageLoader";
constexpr const char* kDecodeQueueLabel = "com.kavrel.sdk.image_decode";
constexpr int64_t kMethodGet = 0;

// Holds the process-wide loader and the mutex that guards swapping it.
struct SharedLoader {
  std::mutex mutex;
  std::shared_ptr<KavrelImageLoader> loader;
};

SharedLoader& sharedLoaderState() {
  // The state is allocated once and never deleted, so it stays usable during static destruction.
  // The process-reset hook is registered once, with it, and replaces the shared loader with
  // nothing, which destroys the old one.
  static SharedLoader* state = [] {
    auto* created = new SharedLoader();
    foundation::registerProcessReset([] { KavrelImageLoader::setSharedLoader(nullptr); });
    return created;
  }();
  return *state;
}

bool isLoadableURL(const std::string& URL) {
  const auto components = foundation::URLComponents::parse(URL);
  if (!components || !components->scheme()) return false;
  const std::string scheme = foundation::lowercasedPosix(*components->scheme());
  return (scheme == "http" || scheme == "https") && components->percentEncodedHost() &&
         !components->percentEncodedHost()->empty();
}

std::string redacted(std::string_view URL) { return KavrelLog::redactURL(URL); }

}  // namespace

// What a load needs of its builder, copied when the load starts so that the decode queue never reads the
// caller's mutable builder.
struct KavrelImageLoader::Request {
  std::string URL;
  int64_t targetWidth = 0;
  int64_t targetHeight = 0;
  std::string configurationName;
  std::shared_ptr<const ui::Image> placeholderImage;
  std::shared_ptr<const ui::Image> errorImage;
  bool skipMemoryCache = false;
  bool skipDiskCache = false;
  std::vector<std::shared_ptr<const KavrelImageTransformation>> transformations;
  // The key is computed once here from the copied fields, so the lookup and the store of one load
  // use the same key.
  std::string memoryCacheKey;

  static std::shared_ptr<const Request> from(const KavrelImageRequestBuilder& builder) {
    auto request = std::make_shared<Request>();
    // A builder without a URL gives "", which a view load answers with the error image and
    // executeLoad answers with an invalid-URL error.
    request->URL = builder.URLString().value_or("");
    request->targetWidth = builder.targetWidth();
    request->targetHeight = builder.targetHeight();
    request->configurationName = builder.preferredConfigurationName();
    request->placeholderImage = builder.placeholderImage();
    request->errorImage = builder.errorImage();
    request->skipMemoryCache = builder.isSkipMemoryCache();
    request->skipDiskCache = builder.isSkipDiskCache();
    request->transformations = builder.transformations();
    request->memoryCacheKey = KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(
        request->URL, request->targetWidth, request->targetHeight, request->configurationName,
        request->transformations);
    return request;
  }
};

// --- shared loader and construction ------------------------------------------------------------------

std::shared_ptr<KavrelImageLoader> KavrelImageLoader::sharedLoader() {
  auto& state = sharedLoaderState();
  std::shared_ptr<KavrelImageLoader> loader;
  {
    std::lock_guard lock(state.mutex);
    // The loader is created under the lock, so concurrent first calls share one loader.
    if (!state.loader) state.loader = create();
    loader = state.loader;
  }
  // start runs outside the lock. It returns at once when the loader is already initialized, and
  // otherwise brings it up again, for example after destroy.
  loader->start();
  return loader;
}

std::shared_ptr<KavrelImageRequestBuilder> KavrelImageLoader::with() {
  // This call is made for its side effect: the shared loader exists and is started before the
  // builder is handed out.
  sharedLoader();
  return KavrelImageRequestBuilder::create();
}

void KavrelImageLoader::setSharedLoader(std::shared_ptr<KavrelImageLoader> loader) {
  auto& state = sharedLoaderState();
  std::shared_ptr<KavrelImageLoader> previous;
  {
    std::lock_guard lock(state.mutex);
    // The swap happens under the lock. The previous loader is destroyed after the lock is
    // released, and not at all when the same loader is set again.
    previous = std::exchange(state.loader, std::move(loader));
  }
  if (previous && previous != state.loader) previous->destroy();
}

std::shared_ptr<KavrelImageLoader> KavrelImageLoader::create(
    std::shared_ptr<KavrelRequestQueue> requestQueue, std::shared_ptr<KavrelImageMemoryCache> memoryCache,
    std::shared_ptr<KavrelImageDiskCache> diskCache, std::shared_ptr<dispatch::Queue> decodeQueue) {
  // create starts the loader at once; start fills every missing dependency with its default.
  auto loader = std::make_shared<KavrelImageLoader>(std::move(requestQueue), std::move(memoryCache),
                                                    std::move(diskCache), std::move(decodeQueue));
  loader->start();
  return loader;
}

KavrelImageLoader::KavrelImageLoader(std::shared_ptr<KavrelRequestQueue> requestQueue,
                                     std::shared_ptr<KavrelImageMemoryCache> memoryCache,
                                     std::shared_ptr<KavrelImageDiskCache> diskCache,
                                     std::shared_ptr<dispatch::Queue> decodeQueue)
    : requestQueue_(std::move(requestQueue)),
      memoryCache_(std::move(memoryCache)),
      diskCache_(std::move(diskCache)),
      decodeQueue_(std::move(decodeQueue)) {}

std::shared_ptr<KavrelRequestQueue> KavrelImageLoader::defaultImageRequestQueue() {
  // One pool size serves both the session and the request queue, and the queue is started before
  // it is returned.
  auto session = KavrelURLSessionRequestExecutor::defaultSessionWithNetworkThreadPoolSize(
      KavrelImageLoaderDefaultNetworkThreadPoolSize);
  auto queue =
      KavrelRequestQueue::create(KavrelURLSessionRequestExecutor::createWithSession(std::move(session)),
                                 KavrelImageLoaderDefaultNetworkThreadPoolSize);
  queue->start();
  return queue;
}

foundation::Error KavrelImageLoader::errorWithCode(int64_t code, std::string description) {
  if (description.empty()) description = "Image load failed";
  return foundation::Error{KavrelImageLoaderErrorDomain, code, std::move(description), {}};
}

// --- lifecycle ---------------------------------------------------------------------------------------

void KavrelImageLoader::start() {
  {
    std::lock_guard lock(mutex_);
    // A second start changes nothing, and only null dependencies are replaced, so injected ones
    // are kept.
    if (initialized_) return;
    if (!requestQueue_) requestQueue_ = defaultImageRequestQueue();
    if (!memoryCache_) memoryCache_ = KavrelImageMemoryCache::create();
    if (!diskCache_) diskCache_ = KavrelImageDiskCache::create();
    if (!decodeQueue_) decodeQueue_ = dispatch::Queue::createConcurrent(kDecodeQueueLabel);
    // The request queue is started here even when it was injected, which restarts one that destroy
    // had stopped.
    requestQueue_->start();
    initialized_ = true;
  }
  // The log line is written outside the lock, and only by the call that did the initializing.
  KavrelLog::d(kTag, "ImageLoader initialized");
}

void KavrelImageLoader::destroy() {
  // In-flight network requests are cancelled first, while the queue still runs. Clearing
  // `initialized_` then stops queued decode work and new loads. The disk cache is left as it is.
  cancelAll();
  std::shared_ptr<KavrelRequestQueue> queue;
  std::shared_ptr<KavrelImageMemoryCache> memory;
  {
    std::lock_guard lock(mutex_);
    queue = requestQueue_;
    memory = memoryCache_;
    initialized_ = false;
  }
  if (queue) queue->stop();
  if (memory) memory->clear();
  KavrelLog::d(kTag, "ImageLoader destroyed");
}

void KavrelImageLoader::clearMemoryCache() {
  if (auto memory = memoryCache()) memory->clear();
}

void KavrelImageLoader::clearDiskCache() {
  if (auto disk = diskCache()) disk->clear();
}

void KavrelImageLoader::cancelAll() {
  std::unordered_map<std::string, int64_t> inFlight;
  std::shared_ptr<KavrelRequestQueue> queue;
  {
    std::lock_guard lock(mutex_);
    // Swapping the counts out empties the table, so the completions of cancelled requests find no
    // entry and their decrement does nothing.
    inFlight.swap(activeRequestTagCounts_);
    queue = requestQueue_;
  }
  if (!queue) return;
  // The URL also serves as the request tag, because fetchFromNetwork passes it for both.
  for (const auto& [URL, count] : inFlight) queue->cancelAllWithTag(URL);
}

int64_t KavrelImageLoader::activeRequestCountForTag(std::string_view URL) const {
  if (URL.empty()) return 0;
  std::lock_guard lock(mutex_);
  const auto it = activeRequestTagCounts_.find(std::string(URL));
  return it == activeRequestTagCounts_.end() ? 0 : it->second;
}

bool KavrelImageLoader::isInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

std::shared_ptr<KavrelRequestQueue> KavrelImageLoader::requestQueue() const {
  std::lock_guard lock(mutex_);
  return requestQueue_;
}

std::shared_ptr<KavrelImageMemoryCache> KavrelImageLoader::memoryCache() const {
  std::lock_guard lock(mutex_);
  return memoryCache_;
}

std::shared_ptr<KavrelImageDiskCache> KavrelImageLoader::diskCache() const {
  std::lock_guard lock(mutex_);
  return diskCache_;
}

std::shared_ptr<dispatch::Queue> KavrelImageLoader::decodeQueue() const {
  std::lock_guard lock(mutex_);
  return decodeQueue_;
}

void KavrelImageLoader::incrementActiveRequestTag(const std::string& URL) {
  std::lock_guard lock(mutex_);
  ++activeRequestTagCounts_[URL];
}

void KavrelImageLoader::decrementActiveRequestTag(const std::string& URL) {
  std::lock_guard lock(mutex_);
  const auto it = activeRequestTagCounts_.find(URL);
  if (it == activeRequestTagCounts_.end()) return;
  // An entry is removed when its count reaches zero, so the table holds only URLs with requests
  // under way.
  if (--it->second <= 0) activeRequestTagCounts_.erase(it);
}

// --- loads -------------------------------------------------------------------------------------------

void KavrelImageLoader::loadWithBuilder(const std::shared_ptr<KavrelImageRequestBuilder>& builder,
                                        const std::shared_ptr<ui::ImageView>& imageView) {
  if (!imageView) {
    KavrelLog::w(kTag, "intoImageView called with nil imageView");
    return;
  }
  if (!builder) return;
  // The builder is copied on the calling thread, before the hop to the main queue.
  auto request = Request::from(*builder);
  auto target = builder->targetForImageView(imageView);
  // The view's binding is read and written on the main thread only.
  KavrelImageTargetRunOnMain([self = shared_from_this(), request = std::move(request),
                              target = std::move(target)] { self->loadIntoView(request, target); });
}

void KavrelImageLoader::loadIntoView(const std::shared_ptr<const Request>& request, const Target& target) {
  const auto imageView = target->imageView();
  // When the target yields no view, nothing happens.
  if (!imageView) return;
  if (request->URL.empty()) {
    // Unbinding first keeps a result of the view's earlier URL from landing over the error image.
    target->bindTag();
    if (request->errorImage) imageView->setImage(request->errorImage);
    return;
  }
  // Only the very same request is left to the download under way; another shape of the URL (size,
  // transformations) rebinds the view, so that the running one lands nowhere.
  if (target->isBoundToSameRequest() && activeRequestCountForTag(request->URL) > 0) {
    if (KavrelLog::isLoggable(KavrelLogger::kLevelVerbose)) {
      KavrelLog::vFormat(kTag, "Same URL already bound, skip: %@", redacted(request->URL));
    }
    return;
  }
  // Binding before the placeholder and the load makes this request the one that later binding
  // checks compare against.
  target->bindTag();
  target->setPlaceholder();
  executeLoad(request, target, nullptr);
}

void KavrelImageLoader::loadWithBuilder(const std::shared_ptr<KavrelImageRequestBuilder>& builder,
                                        std::shared_ptr<KavrelImageLoadCallback> callback) {
  if (!builder) return;
  // A callback load has no target, so it skips the binding and duplicate checks and goes straight
  // to executeLoad.
  executeLoad(Request::from(*builder), nullptr, callback);
}

void KavrelImageLoader::executeLoad(const std::shared_ptr<const Request>& request, const Target& target,
                                    const Callback& callback) {
  std::shared_ptr<KavrelImageMemoryCache> memory;
  std::shared_ptr<dispatch::Queue> decodeQueue;
  {
    std::lock_guard lock(mutex_);
    // Dependencies are read only from an initialized loader; otherwise both stay null and the load
    // fails with a not-initialized error.
    if (initialized_) {
      memory = memoryCache_;
      decodeQueue = decodeQueue_;
    }
  }
  if (!decodeQueue) {
    deliverError(errorWithCode(KavrelImageLoaderErrorNotInitialized, "ImageLoader not initialized"), target,
                 callback);
    return;
  }
  if (request->URL.empty()) {
    deliverError(errorWithCode(KavrelImageLoaderErrorInvalidURL, "Image URL is nil or empty"), target,
                 callback);
    return;
  }
  if (!request->skipMemoryCache) {
    // The memory cache is read on the calling thread, so a hit skips the decode queue; it is still
    // delivered through the main queue.
    if (auto image = memory->imageForKey(request->memoryCacheKey)) {
      deliverSuccess(std::move(image), target, callback);
      return;
    }
  }
  // The task holds the loader weakly and rechecks initialization, so a destroyed or released
  // loader drops the work without delivering anything.
  decodeQueue->async([weak = weak_from_this(), request, target, callback] {
    KavrelImageRunGuarded(kTag, "Error loading image", [&] {
      const auto self = weak.lock();
      if (!self || !self->isInitialized()) return;
      self->loadFromDiskOrNetwork(request, target, callback);
    });
  });
}

void KavrelImageLoader::loadFromDiskOrNetwork(const std::shared_ptr<const Request>& request,
                                              const Target& target, const Callback& callback) {
  // A view rebound to another request since the load started is skipped with no delivery, which
  // leaves the view to the newer load.
  if (target && !target->isBindingCurrent()) {
    if (KavrelLog::isLoggable(KavrelLogger::kLevelVerbose)) {
      KavrelLog::vFormat(kTag, "Target invalid before disk load, skip: %@", redacted(request->URL));
    }
    return;
  }
  if (!request->skipDiskCache) {
    const auto disk = diskCache();
    const auto bytes = disk ? disk->dataForURL(request->URL) : std::nullopt;
    if (bytes && !bytes->empty()) {
      // Bytes that decode go to the memory cache, unless it is skipped, and are delivered. Bytes
      // that don't decode fall through to the network, which rewrites the file when the download
      // succeeds.
      if (auto image = decodeAndTransformData(*bytes, *request)) {
        if (!request->skipMemoryCache) {
          if (auto memory = memoryCache()) memory->setImage(image, request->memoryCacheKey);
        }
        deliverSuccess(std::move(image), target, callback);
        return;
      }
      if (KavrelLog::isLoggable(KavrelLogger::kLevelWarn)) {
        KavrelLog::wFormat(kTag, "Disk cache decode failed, fallback network: %@", redacted(request->URL));
      }
    }
  }
  fetchFromNetwork(request, target, callback);
}

void KavrelImageLoader::fetchFromNetwork(const std::shared_ptr<const Request>& request, const Target& target,
                                         const Callback& callback) {
  // An unloadable URL fails before any count is taken or any request is queued.
  if (!isLoadableURL(request->URL)) {
    deliverError(errorWithCode(KavrelImageLoaderErrorInvalidURL, "Image URL is invalid"), target, callback);
    return;
  }
  const auto queue = requestQueue();
  if (!queue) {
    deliverError(errorWithCode(KavrelImageLoaderErrorRequestQueue, "RequestQueue unavailable"), target,
                 callback);
    return;
  }
  // The request is counted before enqueuing, so a view bind in the meantime sees it under way. The
  // count is undone on completion or when enqueuing fails.
  incrementActiveRequestTag(request->URL);
  // The configured read timeout in milliseconds becomes seconds: 15000 gives 15.0.
  const double timeoutSeconds =
      static_cast<double>(KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs()) / 1000.0;
  auto completion = [weak = weak_from_this(), request, target, callback](
                        std::shared_ptr<const KavrelNetworkResponse> response,
                        std::optional<foundation::Error> error) {
    const auto self = weak.lock();
    if (!self) return;
    // The count drops before the response is handled, so a new bind of the same URL after this
    // point starts its own request.
    self->decrementActiveRequestTag(request->URL);
    self->handleNetworkResponse(response, error, request, target, callback);
  };
  // The URL is passed as both address and tag, which cancelAll relies on.
  const auto handle = queue->addRequestWithURL(request->URL, kMethodGet, {}, std::nullopt, timeoutSeconds,
                                               request->URL, std::move(completion));
  if (!handle) {
    decrementActiveRequestTag(request->URL);
    deliverError(errorWithCode(KavrelImageLoaderErrorRequestQueue, "Failed to enqueue image request"), target,
                 callback);
  }
}

void KavrelImageLoader::handleNetworkResponse(const std::shared_ptr<const KavrelNetworkResponse>& response,
                                              const std::optional<foundation::Error>& error,
                                              const std::shared_ptr<const Request>& request,
                                              const Target& target, const Callback& callback) {
  // A transport error wins over the status. A status of 400 or more fails even with a body, so 404
  // gives "HTTP status 404". A missing response counts as status 0 and ends as empty data.
  if (error) {
    deliverError(*error, target, callback);
    return;
  }
  const int64_t status = response ? response->statusCode() : 0;
  if (status >= 400) {
    deliverError(errorWithCode(KavrelImageLoaderErrorHTTPStatus, "HTTP status " + std::to_string(status)),
                 target, callback);
    return;
  }
  if (!response || response->data().empty()) {
    deliverError(errorWithCode(KavrelImageLoaderErrorEmptyResponse, "Empty response data"), target, callback);
    return;
  }
  const auto decodeQueue = this->decodeQueue();
  // Without a decode queue the response is dropped and no result is delivered.
  if (!decodeQueue) return;
  // The body is copied into the task, so it outlives the response.
  decodeQueue->async([weak = weak_from_this(), data = response->data(), request, target, callback] {
    KavrelImageRunGuarded(kTag, "Error processing image data", [&] {
      const auto self = weak.lock();
      if (!self || !self->isInitialized()) return;
      self->processDownloadedData(data, request, target, callback);
    });
  });
}

void KavrelImageLoader::processDownloadedData(const std::vector<uint8_t>& data,
                                              const std::shared_ptr<const Request>& request,
                                              const Target& target, const Callback& callback) {
  // The binding is checked again after the download, because the view may have been rebound while
  // the request ran.
  if (target && !target->isBindingCurrent()) {
    if (KavrelLog::isLoggable(KavrelLogger::kLevelVerbose)) {
      KavrelLog::vFormat(kTag, "Target invalid after download, skip: %@", redacted(request->URL));
    }
    return;
  }
  if (!request->skipDiskCache) {
    // The bytes go to disk before decoding, so they are cached even when the decode below fails.
    if (auto disk = diskCache()) disk->setData(data, request->URL);
  }
  auto image = decodeAndTransformData(data, *request);
  if (!image) {
    deliverError(errorWithCode(KavrelImageLoaderErrorDecodeFailed, "Failed to decode image"), target,
                 callback);
    return;
  }
  if (!request->skipMemoryCache) {
    if (auto memory = memoryCache()) memory->setImage(image, request->memoryCacheKey);
  }
  deliverSuccess(std::move(image), target, callback);
}

std::shared_ptr<const ui::Image> KavrelImageLoader::decodeAndTransformData(const std::vector<uint8_t>& data,
                                                                           const Request& request) {
  auto image = KavrelImageDecoder::decodeData(data, request.targetWidth, request.targetHeight,
                                              request.configurationName);
  if (!image) return nullptr;
  // Transformations run in order on the latest image. A null result keeps the previous image, and
  // a transformation that throws is logged and skipped, so the others still run.
  for (const auto& transformation : request.transformations) {
    if (!transformation) continue;
    try {
      if (auto transformed = transformation->transformImage(image)) image = std::move(transformed);
    } catch (...) {
      KavrelLog::eFormat(kTag, "Error applying transformation: %@", transformation->key());
    }
  }
  return image;
}

void KavrelImageLoader::deliverSuccess(std::shared_ptr<const ui::Image> image, const Target& target,
                                       const Callback& callback) {
  // Results always go to the main queue, where the target is updated before the callback runs; the
  // guard keeps a throwing target or callback from escaping to the queue.
  dispatch::MainQueue::shared().async([image = std::move(image), target, callback] {
    KavrelImageRunGuarded(kTag, "Error delivering image success", [&] {
      if (target) target->setImage(image);
      if (callback) callback->onSuccess(image);
    });
  });
}

void KavrelImageLoader::deliverError(foundation::Error error, const Target& target,
                                     const Callback& callback) {
  // Errors follow the same order: the target shows its error state, then the callback gets the
  // error.
  dispatch::MainQueue::shared().async([error = std::move(error), target, callback] {
    KavrelImageRunGuarded(kTag, "Error delivering image error", [&] {
      if (target) target->setError();
      if (callback) callback->onError(error);
    });
  });
}
