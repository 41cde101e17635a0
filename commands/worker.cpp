/*
 * Hands jobs from posting threads to one worker thread through a queue that the mutex guards. Each
 * entry carries its own cancel flag, so a job can be cancelled while it waits or runs. Stopping
 * goes ahead of queued work.
 */
#include "commands/worker.hpp"

#include <utility>

#include "commands/thread_priority.hpp"

namespace dervalon::commands {

CommandWorker::CommandWorker() : m_thread([this] { run(); }) {}

CommandWorker::~CommandWorker() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_queue.clear();
    if (m_running_cancelled) m_running_cancelled->store(true);
  }
  m_wake.notify_all();
  m_thread.join();
}

void CommandWorker::post(Job job, bool cancellable) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_queue.push_back({std::move(job), cancellable, std::make_shared<std::atomic<bool>>(false)});
  }
  m_wake.notify_one();
}

void CommandWorker::cancel() {
  const std::lock_guard lock(m_mutex);
  if (m_running_cancelled) m_running_cancelled->store(true);
  for (Entry& entry : m_queue) {
    if (entry.cancellable) entry.cancelled->store(true);
  }
}

void CommandWorker::run() {
  // Long commands keep the processor busy; the windows' thread comes first.
  lower_this_thread_priority();
  while (true) {
    Entry entry;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_stopping) return;
      entry = std::move(m_queue.front());
      m_queue.pop_front();
      // A running job that isn't cancellable leaves this pointer null, so neither cancel() nor the
      // destructor turns its flag; the destructor just waits until it ends.
      if (entry.cancellable) m_running_cancelled = entry.cancelled;
    }
    // Runs without the lock, so post() and cancel() don't wait for a long job.
    entry.job(*entry.cancelled);
    const std::lock_guard lock(m_mutex);
    m_running_cancelled.reset();
  }
}

}  // namespace dervalon::commands
