#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavrel::platform::dispatch {
class Queue;
}

namespace kavrel::platform::services {

// The network path monitor (Network framework's nw_path_monitor): reports the current path once started
// and again whenever it changes, on the queue given to `start`.

struct NetworkPath {
  enum class Status { Unsatisfied, Satisfied };
  Status status = Status::Unsatisfied;
  bool usesWifi = false;
  bool usesCellular = false;
  bool usesWiredEthernet = false;

  bool operator==(const NetworkPath&) const = default;
};

// One network interface as the system lists it.
struct NetworkInterface {
  std::string name;
  bool up = false;
  bool running = false;
  bool loopback = false;
  // Wireless LAN (Linux: /sys/class/net/<name>/wireless exists).
  bool wireless = false;
  // A mobile broadband modem (Linux: the kernel's "wwan" interface names).
  bool cellular = false;
};

// The path the interfaces give: satisfied when one is up, running and not loopback; the flags tell which
// kinds of those carry it. Pure.
NetworkPath pathFromInterfaces(const std::vector<NetworkInterface>& interfaces);
// The interfaces of this machine (getifaddrs), one entry per name. Empty when the call fails.
std::vector<NetworkInterface> systemNetworkInterfaces();

// Threads: every method may be called from any thread. The update handler runs on the queue passed to
// `start`; no update starts after `cancel` returned (one already running finishes). The monitor holds the
// handler and the queue strongly until cancelled.
class NetworkPathMonitor {
 public:
  virtual ~NetworkPathMonitor() = default;
  virtual void setUpdateHandler(std::function<void(const NetworkPath&)> handler) = 0;
  // Starts monitoring: the first update (the current path) follows asynchronously. A second call does
  // nothing.
  virtual void start(std::shared_ptr<dispatch::Queue> queue) = 0;
  // Stops for good: no update starts afterwards.
  virtual void cancel() = 0;
};

// A new monitor from the installed factory, else the Linux one, which reads the interfaces at start and
// then every 2 s, reporting only changes. Null when the factory gives none (the system refused).
std::shared_ptr<NetworkPathMonitor> createNetworkPathMonitor();
using NetworkPathMonitorFactory = std::function<std::shared_ptr<NetworkPathMonitor>()>;
// Host or test installer; an empty function restores the Linux monitor, as does the shared test reset.
void setNetworkPathMonitorFactory(NetworkPathMonitorFactory factory);

// A monitor driven by hand: `deliver` posts one update to the started queue (dropped when not started or
// cancelled). Thread-safe.
class ScriptedNetworkPathMonitor final : public NetworkPathMonitor,
                                         public std::enable_shared_from_this<ScriptedNetworkPathMonitor> {
 public:
  void setUpdateHandler(std::function<void(const NetworkPath&)> handler) override;
  void start(std::shared_ptr<dispatch::Queue> queue) override;
  void cancel() override;

  void deliver(const NetworkPath& path);
  bool isStarted() const;
  bool isCancelled() const;

 private:
  mutable std::mutex mutex_;
  std::function<void(const NetworkPath&)> handler_;
  std::shared_ptr<dispatch::Queue> queue_;
  bool started_ = false;
  bool cancelled_ = false;
};

}  // namespace kavrel::platform::services
