#pragma once
// The pool the commands that block run on (process scans, closing
// applications, mixer calls, lockdown's waits). Threads are started on demand
// up to a maximum and live until the pool is destroyed. A job that throws is
// caught here: nothing escapes a worker thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova::app {

class TaskPool {
 public:
  static constexpr std::size_t kDefaultThreads = 16;

  explicit TaskPool(std::size_t max_threads = kDefaultThreads);
  ~TaskPool();  // drops queued jobs, waits for running ones
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // False when the pool is shutting down (JOB is then destroyed unrun).
  bool submit(std::function<void()> job);

 private:
  void worker();

  std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace kestrova::app
