#pragma once
// A small pool of worker threads. Threads are started on demand up to a
// maximum and live until the pool is destroyed. A job that throws is caught
// here: nothing escapes a worker thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace kestrova {

class TaskPool {
 public:
  explicit TaskPool(std::size_t max_threads);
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

// The asynchronous runtime of the commands: task threads, and a separate pool
// for work that blocks (process scans, closing applications, mixer calls), so
// a task waiting for blocking work never starves the others.
class TaskPools {
 public:
  TaskPools(std::size_t task_threads = 4, std::size_t blocking_threads = 16)
      : tasks_(task_threads), blocking_(blocking_threads) {}

  bool spawn(std::function<void()> task) { return tasks_.submit(std::move(task)); }

  // Runs JOB on the blocking pool and waits for it. A job that throws, or
  // that the pool could not run, gives an error text.
  template <typename T>
  Result<T> run_blocking(std::function<Result<T>()> job) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    bool queued = blocking_.submit([promise, job = std::move(job)] {
      try {
        promise->set_value(job());
      } catch (const std::exception& e) {
        promise->set_value(error(std::string("blocking job failed: ") + e.what()));
      } catch (...) {
        promise->set_value(error("blocking job failed"));
      }
    });
    if (!queued) return error("blocking job was cancelled");
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return error("blocking job was cancelled");
    }
  }

 private:
  TaskPool tasks_;
  TaskPool blocking_;
};

}  // namespace kestrova
