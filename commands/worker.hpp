// Runs host commands one at a time on a thread of its own, in the order they were
// posted, so that a long import or export never holds the UI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace dervalon::commands {

class CommandWorker {
 public:
  // A job gets the flag that turns true when it is cancelled.
  using Job = std::move_only_function<void(const std::atomic<bool>& cancelled)>;

  CommandWorker();
  // Cancels the running job and waits for it to end; queued jobs are dropped
  // without running.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Queues `job` behind every job posted before it. Only a `cancellable` job
  // sees its flag turn when cancel() is called.
  void post(Job job, bool cancellable);

  // Cancels the running job and the queued ones that are cancellable; they
  // still run, and end at once.
  void cancel();

 private:
  struct Entry {
    Job job;
    bool cancellable = false;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };

  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Entry> m_queue;
  std::shared_ptr<std::atomic<bool>> m_running_cancelled;  // of the running cancellable job
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace dervalon::commands
