/*
 * Runs HTTP data tasks over libcurl's multi interface, on one worker thread per session.
 * URLSession makes tasks and forwards to SessionCore; a task's resume or cancel queues a command
 * under the core's mutex and wakes the worker. Each loop the worker drains commands, adds waiting
 * transfers up to the per-host limit, drives curl, reads finished transfers, expires timed-out
 * ones and polls. Every completion goes through URLSessionDataTask::finish, which runs the handler
 * at most once, whichever path gets there first. On invalidation the worker cancels what is left
 * and cleans up the multi handle before it exits.
 */
#include "Platform/Net/URLSession.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>

#include "Platform/Dispatch/WorkerExit.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Net/CurlTransfer.h"

namespace kavrel::platform::net {
namespace fnd = kavrel::platform::foundation;

namespace detail {

// TaskKey is complete only in this file, so code elsewhere can't make the value
// URLSessionDataTask's public constructor needs, while make_shared here can still call that
// constructor.
struct TaskKey {};

// The worker side of a session. The worker thread alone touches `multi_` (apart from
// curl_multi_wakeup, which libcurl allows from any thread) and every Transfer; other threads only queue
// commands under `mutex_` and wake it.
class SessionCore : public std::enable_shared_from_this<SessionCore> {
 public:
  explicit SessionCore(URLSessionConfiguration configuration);
  ~SessionCore();

  void start();
  // Records the task weakly under its identifier, so invalidation can reach tasks that were made
  // but never resumed.
  void registerTask(const std::shared_ptr<URLSessionDataTask>& task);
  // Both return false when the session no longer takes work.
  bool enqueueResume(std::shared_ptr<URLSessionDataTask> task);
  bool enqueueCancel(std::shared_ptr<URLSessionDataTask> task);
  void invalidate();
  // invalidate, then wait for the worker (or let it finish alone when called on it).
  void shutdown();
  const URLSessionConfiguration& configuration() const { return configuration_; }

 private:
  void run();
  void wakeLocked();
  // Starts the worker unless it runs already or was released. Needs `mutex_`.
  void startWorkerLocked();
  void startTransfer(const std::shared_ptr<URLSessionDataTask>& task);
  void cancelTransfer(const std::shared_ptr<URLSessionDataTask>& task);
  void promoteWaiting();
  void readFinished();
  void enforceDeadlines();
  long nextWaitMs();
  // Takes the transfer out of the worker's books (and the multi handle) and completes its task.
  void finishTransfer(uint64_t id, std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
                      std::optional<fnd::Error> error);
  void complete(const std::shared_ptr<URLSessionDataTask>& task,
                std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
                std::optional<fnd::Error> error);
  void cancelEverything();

  const URLSessionConfiguration configuration_;
  TransferSettings settings_;
  // At least 1. Caps both curl's connections per host and how many transfers of one host key sit
  // in the multi handle at once.
  int perHostLimit_;
  // Whole-transfer limit in milliseconds, counted from resume; it is one week when the configured
  // value is not positive.
  int64_t resourceTimeoutMs_;
  // Null when curl_multi_init failed or after cleanup; no worker starts without it.
  CURLM* multi_ = nullptr;

  std::mutex mutex_;
  // Only ever goes from true to false: when the multi handle is missing, when a never-started
  // session closes, or when the worker cancels everything.
  bool accepting_ = true;
  bool invalidated_ = false;
  // Guards curl_multi_wakeup from other threads. It is cleared under the mutex before the multi
  // handle is cleaned up, so no wakeup reaches a freed handle.
  bool multiAlive_ = false;
  std::vector<std::shared_ptr<URLSessionDataTask>> resumes_;
  std::vector<std::shared_ptr<URLSessionDataTask>> cancels_;
  // Weak, so a task the caller dropped without resuming does not stay alive here; an entry goes
  // when its task completes through complete().
  std::map<uint64_t, std::weak_ptr<URLSessionDataTask>> liveTasks_;
  std::thread thread_;
  bool threadStarted_ = false;
  // threadStarted_ prevents a second start; threadReleased_ marks that shutdown has taken thread_,
  // after which no worker starts.
  bool threadReleased_ = false;

  // Worker-only state.
  std::map<uint64_t, std::unique_ptr<Transfer>> transfers_;
  // Identifiers of prepared transfers not yet in the multi handle, kept per host key in resume
  // order.
  std::map<std::string, std::deque<uint64_t>> waiting_;
  // Number of transfers per host key currently in the multi handle; finishTransfer lowers it.
  std::map<std::string, int> activePerHost_;
};

namespace {

// Zero, negative and NaN all fail the test and give the fallback. Values are clamped to 1e9
// seconds so the product fits in int64_t; for example 1.5 gives 1500 ms.
int64_t secondsToMs(double seconds, int64_t fallback) {
  if (!(seconds > 0)) return fallback;
  return static_cast<int64_t>(std::min(seconds, 1e9) * 1000.0);
}

// Prefers the CA directory that libcurl reports, which it reports only from version-info age 7 on.
// Otherwise it uses /etc/ssl/certs when that exists, and an empty string when not.
std::string systemCAPath() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->age >= CURLVERSION_SEVENTH && info->capath != nullptr) return info->capath;
  std::error_code ec;
  return std::filesystem::is_directory("/etc/ssl/certs", ec) ? "/etc/ssl/certs" : "";
}

// The session's own CA file wins over the default. For connect-to the defaults are copied first
// and session entries overwrite equal keys: default {a:443→x} plus session {a:443→y} gives y.
URLSessionConfiguration withProcessDefaults(URLSessionConfiguration configuration) {
  if (configuration.extraTrustedCAFile.empty())
    configuration.extraTrustedCAFile = defaultExtraTrustedCAFile();
  auto merged = defaultConnectTo();
  for (auto& [from, to] : configuration.connectTo) merged[from] = to;
  configuration.connectTo = std::move(merged);
  return configuration;
}

// Shared by every session and starting at 1, so no two tasks in the process get the same
// identifier.
std::atomic<uint64_t> nextTaskIdentifier{1};

}  // namespace

// Copies what every Transfer needs into settings_ once. Idle time falls back to 60 seconds and
// whole-transfer time to one week.
SessionCore::SessionCore(URLSessionConfiguration configuration)
    : configuration_(withProcessDefaults(std::move(configuration))) {
  ensureCurlGlobalInit();
  // A limit of 0 would let no transfer through promoteWaiting.
  perHostLimit_ = std::max(1, configuration_.httpMaximumConnectionsPerHost);
  settings_.followRedirects = configuration_.followRedirects;
  settings_.caFile = configuration_.extraTrustedCAFile;
  if (!settings_.caFile.empty()) settings_.caPath = systemCAPath();
  settings_.connectTo = buildConnectToList(configuration_.connectTo);
  // Every transfer gets an easy handle of its own, and curl keeps TLS sessions per easy handle: without a
  // share the session's next connection to a host (after the server closed the last one) repeats the full
  // handshake instead of resuming. The share is touched only on the worker thread, so it needs no locks.
  settings_.share = curl_share_init();
  if (settings_.share != nullptr)
    curl_share_setopt(settings_.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  settings_.idleTimeoutMs = secondsToMs(configuration_.timeoutIntervalForRequest, 60'000);
  resourceTimeoutMs_ = secondsToMs(configuration_.timeoutIntervalForResource, 7LL * 24 * 3600 * 1000);
  multi_ = curl_multi_init();
  // Without a multi handle the core is still built, and start() then makes it refuse work.
  if (multi_ != nullptr) {
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(perHostLimit_));
    multiAlive_ = true;
  }
}

SessionCore::~SessionCore() {
  transfers_.clear();  // their easy handles use the share, which must outlive them
  if (settings_.share != nullptr) curl_share_cleanup(settings_.share);
  if (settings_.connectTo != nullptr) curl_slist_free_all(settings_.connectTo);
}

// Called once by URLSession::create, right after construction. Without a multi handle it stops the
// core taking work, so resume and cancel complete their task with -999 themselves.
void SessionCore::start() {
  if (multi_ == nullptr) {
    fnd::platformLog(6, "Net", "curl_multi_init failed; the session refuses every task");
    std::lock_guard lock(mutex_);
    accepting_ = false;
  }
  // The worker starts with the first command: a session that is never used costs no thread.
}

void SessionCore::startWorkerLocked() {
  if (threadStarted_ || threadReleased_ || multi_ == nullptr) return;
  threadStarted_ = true;
  // The thread holds a shared reference, so the core outlives the URLSession while the worker
  // runs; that is how the last session reference can go away on the worker.
  thread_ = std::thread([self = shared_from_this()] { self->run(); });
}

void SessionCore::registerTask(const std::shared_ptr<URLSessionDataTask>& task) {
  std::lock_guard lock(mutex_);
  // A task made after intake stopped is not recorded; because accepting_ never turns true again,
  // its resume is refused and it completes with -999.
  if (accepting_) liveTasks_[task->taskIdentifier()] = task;
}

bool SessionCore::enqueueResume(std::shared_ptr<URLSessionDataTask> task) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;  // an invalidated session still running cancels it on its own thread
  resumes_.push_back(std::move(task));
  startWorkerLocked();
  // Ends a curl_multi_poll in progress, so the worker picks up the command without waiting out its
  // poll timeout.
  wakeLocked();
  return true;
}

bool SessionCore::enqueueCancel(std::shared_ptr<URLSessionDataTask> task) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  cancels_.push_back(std::move(task));
  startWorkerLocked();
  wakeLocked();
  return true;
}

// A running worker sees invalidated_ on its next loop and cancels everything. A never-started
// session either starts its worker only to complete live tasks, or closes here at once.
void SessionCore::invalidate() {
  std::lock_guard lock(mutex_);
  invalidated_ = true;
  if (!threadStarted_ && !threadReleased_) {
    // Tasks made but never resumed still complete with -999, on the worker as always; with none, the
    // never-started session just closes here.
    const bool anyLive = std::any_of(liveTasks_.begin(), liveTasks_.end(),
                                     [](const auto& entry) { return !entry.second.expired(); });
    if (anyLive) {
      startWorkerLocked();
    } else {
      accepting_ = false;
      liveTasks_.clear();
      // No worker ever ran, so this thread may clean up the multi handle; clearing multiAlive_
      // under the same lock stops any later wakeup.
      if (multi_ != nullptr) curl_multi_cleanup(multi_);
      multi_ = nullptr;
      multiAlive_ = false;
      return;
    }
  }
  wakeLocked();
}

// Only the first call takes thread_; a later call returns after invalidate.
void SessionCore::shutdown() {
  invalidate();
  std::thread worker;
  {
    std::lock_guard lock(mutex_);
    if (threadReleased_) return;
    threadReleased_ = true;
    // The thread is moved out under the lock and joined after it is released, because the worker
    // needs mutex_ to finish.
    worker = std::move(thread_);
  }
  // When the last session reference went away in a completion, the worker ends by itself after it.
  dispatch::joinOrRetire(worker);
}

void SessionCore::wakeLocked() {
  if (multiAlive_) curl_multi_wakeup(multi_);
}

// Each pass drains the commands, then either stops when invalidated, or drives curl once and
// sleeps in curl_multi_poll until a wakeup, a socket event or the next deadline.
void SessionCore::run() {
  while (true) {
    std::vector<std::shared_ptr<URLSessionDataTask>> resumes, cancels;
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      // Swapping takes whole queues in one step, so commands are handled outside the lock while
      // callers keep queueing.
      resumes.swap(resumes_);
      cancels.swap(cancels_);
      stopping = invalidated_;
    }
    // Resumes run first. A task cancelled after resuming is already kCanceling, so startTransfer
    // skips it and cancelTransfer completes it directly.
    for (const auto& task : resumes) startTransfer(task);
    for (const auto& task : cancels) cancelTransfer(task);
    // Commands already taken are handled before stopping, so a queued cancel completes through its
    // own path.
    if (stopping) break;

    // Promoting before perform puts newly resumed transfers into this pass; the second call fills
    // the slots that readFinished and enforceDeadlines freed.
    promoteWaiting();
    int running = 0;
    curl_multi_perform(multi_, &running);
    readFinished();
    enforceDeadlines();
    promoteWaiting();
    int ignored = 0;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(nextWaitMs()), &ignored);
  }
  // Runs on the worker, so leftover tasks are also completed on the worker thread.
  cancelEverything();
}

void SessionCore::startTransfer(const std::shared_ptr<URLSessionDataTask>& task) {
  if (task->state() != URLSessionDataTask::State::kRunning) return;  // cancelled before its turn
  auto transfer = std::make_unique<Transfer>();
  transfer->task = task;
  transfer->receiver = task->receiver_;
  // Starts the resource timeout; the idle clock starts only in promoteWaiting.
  transfer->resumedAt = SteadyClock::now();
  // A request that prepareTransfer refuses completes at once with that error and is never queued.
  if (auto refused = prepareTransfer(*transfer, task->originalRequest(), settings_)) {
    complete(task, nullptr, {}, std::move(refused));
    return;
  }
  const uint64_t id = task->taskIdentifier();
  waiting_[transfer->hostKey].push_back(id);
  transfers_[id] = std::move(transfer);
}

// A prepared transfer is finished, which takes it out of the multi handle or its wait queue. A
// task without one (never started, refused or already done) goes to complete, and finish ignores
// it if it has already completed.
void SessionCore::cancelTransfer(const std::shared_ptr<URLSessionDataTask>& task) {
  const uint64_t id = task->taskIdentifier();
  const std::string url = task->originalRequest().url;
  if (transfers_.count(id) != 0) {
    finishTransfer(id, nullptr, {}, urlError(fnd::kURLErrorCancelled, url));
  } else {
    complete(task, nullptr, {}, urlError(fnd::kURLErrorCancelled, url));
  }
}

// Adds queued transfers while their host has fewer than perHostLimit_ active; with a limit of 4, 3
// active and 2 waiting, one is added.
void SessionCore::promoteWaiting() {
  const auto now = SteadyClock::now();
  for (auto& [host, queue] : waiting_) {
    int& active = activePerHost_[host];
    while (!queue.empty() && active < perHostLimit_) {
      const uint64_t id = queue.front();
      queue.pop_front();
      auto it = transfers_.find(id);
      if (it == transfers_.end()) continue;
      Transfer& t = *it->second;
      // The idle timeout counts from here, when the transfer gets its slot.
      t.lastActivity = now;
      // A failed add finishes the transfer with an unknown-error code; no slot was counted for it
      // yet.
      if (curl_multi_add_handle(multi_, t.easy) != CURLM_OK) {
        finishTransfer(id, nullptr, {}, urlError(fnd::kURLErrorUnknown, t.task->originalRequest().url));
        continue;
      }
      t.active = true;
      ++active;
    }
  }
  // Empty queues are dropped, while activePerHost_ keeps its entries.
  std::erase_if(waiting_, [](const auto& entry) { return entry.second.empty(); });
}

// Turns each done curl message into a completion, finding the Transfer through the easy handle's
// private pointer.
void SessionCore::readFinished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    if (t == nullptr) continue;
    const CURLcode result = msg->data.result;
    const uint64_t id = t->task->taskIdentifier();
    const std::string& url = t->task->originalRequest().url;
    // A cancel that came while the last bytes arrived still wins: the task completes as cancelled.
    if (t->task->state() == URLSessionDataTask::State::kCanceling) {
      finishTransfer(id, nullptr, {}, urlError(fnd::kURLErrorCancelled, url));
      continue;
    }
    // Maps the curl failure to an NSURLError code and attaches curl's error text.
    if (result != CURLE_OK) {
      finishTransfer(id, nullptr, {}, urlError(urlErrorCodeForCurl(result), url, t->errorBuffer));
      continue;
    }
    // A streaming task already has the response it handed to its receiver; any other task gets one
    // built from what was collected.
    auto response = t->streamResponse ? t->streamResponse : responseFor(*t);
    // A status of 0 or less is reported as a bad server response.
    if (response->statusCode() <= 0) {
      finishTransfer(id, nullptr, {}, urlError(fnd::kURLErrorBadServerResponse, url, "no HTTP status"));
      continue;
    }
    std::vector<uint8_t> data = std::move(t->received);
    finishTransfer(id, std::move(response), std::move(data), std::nullopt);
  }
}

// Collects expired identifiers first, because finishTransfer erases from transfers_. Waiting
// transfers count toward the resource limit; only active ones count toward the idle limit.
void SessionCore::enforceDeadlines() {
  const auto now = SteadyClock::now();
  std::vector<uint64_t> expired;
  for (const auto& [id, t] : transfers_) {
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->resumedAt).count();
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity).count();
    if (total >= resourceTimeoutMs_ || (t->active && idle >= t->idleTimeoutMs)) expired.push_back(id);
  }
  for (uint64_t id : expired) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) continue;
    finishTransfer(id, nullptr, {},
                   urlError(fnd::kURLErrorTimedOut, it->second->task->originalRequest().url));
  }
}

// Waits at most one second, shortened to curl's timeout and to the nearest deadline of any
// transfer. If curl wants 250 ms and a transfer has 40 ms of idle time left, the result is 40; a
// deadline already past gives 0.
long SessionCore::nextWaitMs() {
  long wait = 1000;
  long curlWait = -1;
  curl_multi_timeout(multi_, &curlWait);
  // -1 means curl has no timeout pending, so the one-second cap stays.
  if (curlWait >= 0) wait = std::min(wait, curlWait);
  const auto now = SteadyClock::now();
  for (const auto& [id, t] : transfers_) {
    auto ms = [&](SteadyClock::time_point from, int64_t limit) {
      return limit - std::chrono::duration_cast<std::chrono::milliseconds>(now - from).count();
    };
    wait = std::min<long>(wait, std::max<int64_t>(0, ms(t->resumedAt, resourceTimeoutMs_)));
    if (t->active) wait = std::min<long>(wait, std::max<int64_t>(0, ms(t->lastActivity, t->idleTimeoutMs)));
  }
  return std::max(0L, wait);
}

// Does nothing for an identifier already finished, so several endings reached in one pass complete
// the task once.
void SessionCore::finishTransfer(uint64_t id, std::shared_ptr<const HTTPURLResponse> response,
                                 std::vector<uint8_t> data, std::optional<fnd::Error> error) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  std::unique_ptr<Transfer> t = std::move(it->second);
  transfers_.erase(it);
  // An active transfer frees its host slot; a waiting one leaves its queue, so promoteWaiting
  // never meets it.
  if (t->active) {
    curl_multi_remove_handle(multi_, t->easy);
    --activePerHost_[t->hostKey];
  } else if (auto w = waiting_.find(t->hostKey); w != waiting_.end()) {
    std::erase(w->second, id);
  }
  auto task = t->task;
  t.reset();  // the easy handle goes before the completion runs, so a completion can't observe it
  complete(task, std::move(response), std::move(data), std::move(error));
}

// Removes the task from liveTasks_ under the lock, then runs the handler outside it, so a handler
// that calls into the session does not block on mutex_.
void SessionCore::complete(const std::shared_ptr<URLSessionDataTask>& task,
                           std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
                           std::optional<fnd::Error> error) {
  {
    std::lock_guard lock(mutex_);
    liveTasks_.erase(task->taskIdentifier());
  }
  task->finish(std::move(response), std::move(data), std::move(error));
}

// Completes with -999 the queued commands, the registered tasks still alive and every transfer; a
// task found in several of these completes once, through finish.
void SessionCore::cancelEverything() {
  std::vector<std::shared_ptr<URLSessionDataTask>> leftovers;
  {
    std::lock_guard lock(mutex_);
    // Cleared before collecting, so no resume or cancel can be queued after the queues are
    // emptied.
    accepting_ = false;
    for (auto& task : resumes_) leftovers.push_back(std::move(task));
    for (auto& task : cancels_) leftovers.push_back(std::move(task));
    resumes_.clear();
    cancels_.clear();
    for (auto& [id, weak] : liveTasks_) {
      if (auto task = weak.lock()) leftovers.push_back(std::move(task));
    }
    liveTasks_.clear();
  }
  std::vector<uint64_t> ids;
  // Identifiers are copied first, because finishTransfer erases from transfers_.
  for (const auto& [id, t] : transfers_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) continue;
    finishTransfer(id, nullptr, {},
                   urlError(fnd::kURLErrorCancelled, it->second->task->originalRequest().url));
  }
  for (const auto& task : leftovers) {
    task->finish(nullptr, {}, urlError(fnd::kURLErrorCancelled, task->originalRequest().url));
  }
  {
    std::lock_guard lock(mutex_);
    // Cleared under the lock before cleanup, so a late invalidate cannot wake the handle being
    // destroyed.
    multiAlive_ = false;
  }
  curl_multi_cleanup(multi_);
  multi_ = nullptr;
}

}  // namespace detail

// --- URLSessionDataTask -------------------------------------------------------------------------------

URLSessionDataTask::URLSessionDataTask(const detail::TaskKey&, uint64_t identifier, URLRequest request,
                                       DataTaskReceiver receiver, DataTaskCompletion completion,
                                       std::weak_ptr<detail::SessionCore> core)
    : identifier_(identifier),
      request_(std::move(request)),
      receiver_(std::move(receiver)),
      core_(std::move(core)),
      completion_(std::move(completion)) {}

URLSessionDataTask::State URLSessionDataTask::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Only a suspended task becomes running, and the state changes before queueing, so a concurrent
// second resume returns early. When the core is gone or refuses, the task completes with -999 on
// the calling thread.
void URLSessionDataTask::resume() {
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kSuspended) return;
    state_ = State::kRunning;
  }
  auto core = core_.lock();
  if (!core || !core->enqueueResume(shared_from_this())) {
    finish(nullptr, {}, detail::urlError(foundation::kURLErrorCancelled, request_.url));
  }
}

// Moves any state except completed or canceling to canceling; startTransfer and readFinished check
// this state on the worker.
void URLSessionDataTask::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::kCompleted || state_ == State::kCanceling) return;
    state_ = State::kCanceling;
  }
  auto core = core_.lock();
  if (!core || !core->enqueueCancel(shared_from_this())) {
    finish(nullptr, {}, detail::urlError(foundation::kURLErrorCancelled, request_.url));
  }
}

// The state check and taking completion_ share one lock, so only one caller gets the handler; it
// runs outside the lock, so it may call back into this task.
bool URLSessionDataTask::finish(std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
                                std::optional<foundation::Error> error) {
  DataTaskCompletion completion;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::kCompleted) return false;
    state_ = State::kCompleted;
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  if (!completion) return true;
  // Exceptions from the handler are logged and dropped, so they do not unwind the worker loop.
  try {
    completion(std::move(response), std::move(data), std::move(error));
  } catch (const std::exception& e) {
    foundation::platformLog(6, "Net", std::string("data task completion threw: ") + e.what());
  } catch (...) {
    foundation::platformLog(6, "Net", "data task completion threw");
  }
  return true;
}

// --- URLSession ---------------------------------------------------------------------------------------

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration) {
  // start() must follow construction, so that a core without a multi handle refuses work.
  auto core = std::make_shared<detail::SessionCore>(std::move(configuration));
  core->start();
  return std::make_shared<URLSession>(std::move(core));
}

URLSession::URLSession(std::shared_ptr<detail::SessionCore> core) : core_(std::move(core)) {}

// Blocks until the worker ends, unless this runs on the worker itself.
URLSession::~URLSession() { core_->shutdown(); }

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataTaskCompletion completion) {
  return dataTask(std::move(request), nullptr, std::move(completion));
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataTaskReceiver receiver,
                                                         DataTaskCompletion completion) {
  // The task is registered before it is returned, so an invalidation right after dataTask still
  // completes it.
  auto task = std::make_shared<URLSessionDataTask>(detail::TaskKey{}, detail::nextTaskIdentifier++,
                                                   std::move(request), std::move(receiver),
                                                   std::move(completion), core_);
  core_->registerTask(task);
  return task;
}

void URLSession::invalidateAndCancel() { core_->invalidate(); }

const URLSessionConfiguration& URLSession::configuration() const { return core_->configuration(); }

}  // namespace kavrel::platform::net
