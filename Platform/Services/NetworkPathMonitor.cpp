/*
 * Turns the machine's network interfaces into a NetworkPath and reports it.
 * systemNetworkInterfaces reads them through getifaddrs and sysfs, and pathFromInterfaces folds
 * them into one path. The Linux monitor runs both on its queue at start and every poll interval,
 * and passes only changed paths to its handler. createNetworkPathMonitor prefers an installed
 * factory, and the scripted monitor lets tests post paths by hand.
 */
#include "Platform/Services/NetworkPathMonitor.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <filesystem>
#include <map>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Services/InstalledService.h"

namespace kavrel::platform::services {
namespace {

constexpr int64_t kPollIntervalMs = 2000;

InstalledService<NetworkPathMonitorFactory>& installedFactory() {
  // Allocated once and never destroyed, so the slot stays usable during static destruction.
  static auto& slot = *new InstalledService<NetworkPathMonitorFactory>();
  return slot;
}

// Polls the interfaces on the monitor queue and reports the path when it differs from the last report.
class LinuxNetworkPathMonitor final : public NetworkPathMonitor,
                                      public std::enable_shared_from_this<LinuxNetworkPathMonitor> {
 public:
  ~LinuxNetworkPathMonitor() override {
    std::lock_guard lock(mutex_);
    if (timer_) timer_->cancel();
  }

  void setUpdateHandler(std::function<void(const NetworkPath&)> handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  // The callbacks hold a weak reference, so a tick that runs after the last owner let go does
  // nothing. weak_from_this is bound because createNetworkPathMonitor makes the monitor with
  // make_shared.
  void start(std::shared_ptr<dispatch::Queue> queue) override {
    std::weak_ptr<LinuxNetworkPathMonitor> weak = weak_from_this();
    std::shared_ptr<dispatch::TimerSource> timer;
    {
      std::lock_guard lock(mutex_);
      // A second start, a start after cancel, or a null queue returns without creating a timer.
      if (started_ || cancelled_ || !queue) return;
      started_ = true;
      timer = dispatch::TimerSource::create(queue, kPollIntervalMs, kPollIntervalMs, true, [weak] {
        if (auto self = weak.lock()) self->check();
      });
      timer_ = timer;
      // One immediate check gives the first report without waiting a full poll interval.
      queue->async([weak] {
        if (auto self = weak.lock()) self->check();
      });
    }
    timer->start();
  }

  void cancel() override {
    std::shared_ptr<dispatch::TimerSource> timer;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      handler_ = nullptr;
      timer = std::move(timer_);
    }
    if (timer) timer->cancel();
  }

 private:
  void check() {
    // The interfaces are read before the lock is taken, so these system calls never block
    // setUpdateHandler or cancel.
    const NetworkPath path = pathFromInterfaces(systemNetworkInterfaces());
    std::function<void(const NetworkPath&)> handler;
    {
      std::lock_guard lock(mutex_);
      // reported_ forces the first report even when it equals the default path. With no usable
      // interface the path is Unsatisfied, like last_'s initial value, yet it is still delivered
      // once.
      if (cancelled_ || (reported_ && path == last_)) return;
      reported_ = true;
      last_ = path;
      handler = handler_;
    }
    // The handler is called through a copy outside the lock, so it may call setUpdateHandler or
    // cancel without deadlocking on the non-recursive mutex.
    if (handler) handler(path);
  }

  std::mutex mutex_;
  std::function<void(const NetworkPath&)> handler_;
  std::shared_ptr<dispatch::TimerSource> timer_;
  bool started_ = false;
  bool cancelled_ = false;
  bool reported_ = false;
  NetworkPath last_;
};

bool isCellularName(const std::string& name) { return name.rfind("wwan", 0) == 0; }

}  // namespace

NetworkPath pathFromInterfaces(const std::vector<NetworkInterface>& interfaces) {
  NetworkPath path;
  for (const auto& itf : interfaces) {
    if (!itf.up || !itf.running || itf.loopback) continue;
    path.status = NetworkPath::Status::Satisfied;
    // Each usable interface sets one flag, and wireless wins over cellular. With eth0 and wlan0
    // both up and running, the path is Satisfied with usesWifi and usesWiredEthernet set. With
    // only lo up, it is Unsatisfied with no flags.
    if (itf.wireless) {
      path.usesWifi = true;
    } else if (itf.cellular) {
      path.usesCellular = true;
    } else {
      path.usesWiredEthernet = true;
    }
  }
  return path;
}

std::vector<NetworkInterface> systemNetworkInterfaces() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  // getifaddrs lists one entry per address family and address; the flags are the link's.
  std::map<std::string, NetworkInterface> byName;
  for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_name == nullptr) continue;
    // Flags are OR'd across all entries of one name, so an interface counts as up if any of its
    // entries says so.
    auto& itf = byName[entry->ifa_name];
    itf.name = entry->ifa_name;
    itf.up = itf.up || (entry->ifa_flags & IFF_UP) != 0;
    itf.running = itf.running || (entry->ifa_flags & IFF_RUNNING) != 0;
    itf.loopback = itf.loopback || (entry->ifa_flags & IFF_LOOPBACK) != 0;
  }
  ::freeifaddrs(list);
  std::vector<NetworkInterface> result;
  result.reserve(byName.size());
  // The map yields the interfaces sorted by name. The sysfs probe takes an error_code, so a
  // failure reads as not wireless instead of throwing.
  for (auto& [name, itf] : byName) {
    std::error_code ec;
    itf.wireless = std::filesystem::exists(std::filesystem::path("/sys/class/net") / name / "wireless", ec);
    itf.cellular = isCellularName(name);
    result.push_back(std::move(itf));
  }
  return result;
}

std::shared_ptr<NetworkPathMonitor> createNetworkPathMonitor() {
  const auto factory = installedFactory().get();
  if (factory) return (*factory)();
  return std::make_shared<LinuxNetworkPathMonitor>();
}

void setNetworkPathMonitorFactory(NetworkPathMonitorFactory factory) {
  // An empty function stores null, so the next create falls back to the Linux monitor.
  installedFactory().set(factory ? std::make_shared<NetworkPathMonitorFactory>(std::move(factory)) : nullptr);
}

void ScriptedNetworkPathMonitor::setUpdateHandler(std::function<void(const NetworkPath&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void ScriptedNetworkPathMonitor::start(std::shared_ptr<dispatch::Queue> queue) {
  std::lock_guard lock(mutex_);
  if (started_ || cancelled_) return;
  started_ = true;
  queue_ = std::move(queue);
}

void ScriptedNetworkPathMonitor::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  handler_ = nullptr;
  queue_.reset();
}

void ScriptedNetworkPathMonitor::deliver(const NetworkPath& path) {
  std::shared_ptr<dispatch::Queue> queue;
  {
    std::lock_guard lock(mutex_);
    if (!started_ || cancelled_ || !queue_) return;
    queue = queue_;
  }
  std::weak_ptr<ScriptedNetworkPathMonitor> weak = weak_from_this();
  queue->async([weak, path] {
    auto self = weak.lock();
    if (!self) return;
    std::function<void(const NetworkPath&)> handler;
    {
      std::lock_guard lock(self->mutex_);
      // Checked again on the queue, so a cancel made between posting and running drops the update.
      if (self->cancelled_) return;
      handler = self->handler_;
    }
    if (handler) handler(path);
  });
}

bool ScriptedNetworkPathMonitor::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool ScriptedNetworkPathMonitor::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace kavrel::platform::services
