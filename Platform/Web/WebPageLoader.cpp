/*
 * Creates the loaders web views use for page loads. The default loader fetches through a lazily
 * created URL session that does not follow redirects. A process-wide registry holds an optional
 * factory: `createWebPageLoader` asks it first and falls back to the network loader, and
 * `setWebPageLoader` installs a factory that always returns one given loader.
 */
#include "Platform/Web/WebPageLoader.h"

#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Net/URLSession.h"

namespace kavrel::platform::web {
namespace {

class NetWebPageLoader final : public WebPageLoader {
 public:
  std::function<void()> load(const net::URLRequest& request,
                             std::function<void(WebPageLoadResult)> completion) override {
    auto task =
        session()->dataTask(request, [completion = std::move(completion)](
                                         std::shared_ptr<const net::HTTPURLResponse> response,
                                         std::vector<uint8_t> data, std::optional<foundation::Error> error) {
          // The body bytes are copied into a string, and the response and error are moved.
          completion(WebPageLoadResult{std::move(response), std::string(data.begin(), data.end()),
                                       std::move(error)});
        });
    task->resume();
    // The closure holds the task weakly, so cancelling after the task is gone does nothing.
    return [weak = std::weak_ptr<net::URLSessionDataTask>(task)] {
      if (auto running = weak.lock()) running->cancel();
    };
  }

 private:
  std::shared_ptr<net::URLSession> session() {
    std::lock_guard lock(mutex_);
    if (!session_) {
      auto configuration = net::URLSessionConfiguration::defaultConfiguration();
      // With redirects not followed, a redirect comes back as its own response.
      configuration.followRedirects = false;
      session_ = net::URLSession::create(configuration);
    }
    return session_;
  }

  std::mutex mutex_;
  std::shared_ptr<net::URLSession> session_;
};

struct Registry {
  std::mutex mutex;
  WebPageLoaderFactory factory;
};

Registry& registry() {
  // The registry is created on first use and never freed. A process reset clears its factory under
  // the registry's lock.
  static Registry* r = [] {
    auto* created = new Registry();
    foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->factory = nullptr;
    });
    return created;
  }();
  return *r;
}

}  // namespace

std::shared_ptr<WebPageLoader> createWebPageLoader() {
  WebPageLoaderFactory factory;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The factory is copied under the lock and called outside it, so it may itself call the
    // setters.
    factory = r.factory;
  }
  if (factory) {
    // A factory that returns null falls back to the network loader.
    if (auto loader = factory()) return loader;
  }
  return std::make_shared<NetWebPageLoader>();
}

void setWebPageLoaderFactory(WebPageLoaderFactory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.factory = std::move(factory);
}

void setWebPageLoader(std::shared_ptr<WebPageLoader> loader) {
  // A null loader removes the factory, so later web views use the network again.
  if (!loader) {
    setWebPageLoaderFactory(nullptr);
    return;
  }
  // Every web view created afterward shares this one loader.
  setWebPageLoaderFactory([loader] { return loader; });
}

}  // namespace kavrel::platform::web
