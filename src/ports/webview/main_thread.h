#pragma once
// The web view's main-thread queue. The web engine and the toolkit may only be
// touched from the main thread; other threads post work to it. The main thread
// never waits for another thread, so a query made on it runs inline.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "base/result.h"

namespace kestrova::webview {

class MainThread {
 public:
  virtual ~MainThread() = default;

  virtual bool is_main_thread() const = 0;
  // Queues JOB to run on the main thread; returns at once. False when the
  // queue no longer runs (the application is ending).
  virtual bool post(std::function<void()> job) = 0;
  // Queues JOB to run on the main thread once DELAY has passed; returns at
  // once. False when the queue no longer runs.
  virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;

  // Runs QUERY on the main thread and returns its answer. Inline when already
  // on the main thread; otherwise waits, at most a few seconds, so a caller
  // never hangs on a main loop that has stopped.
  template <typename T>
  Result<T> query(std::function<Result<T>()> query_fn) {
    if (is_main_thread()) return query_fn();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto answer = promise->get_future();
    bool posted = post([promise, query_fn = std::move(query_fn)] {
      try {
        promise->set_value(query_fn());
      } catch (const std::exception& e) {
        promise->set_value(error(e.what()));
      } catch (...) {
        promise->set_value(error("the main-thread query failed"));
      }
    });
    if (!posted) return error("the main thread is not running");
    if (answer.wait_for(kQueryTimeout) != std::future_status::ready) return error("the main thread did not answer");
    return answer.get();
  }

  static constexpr std::chrono::seconds kQueryTimeout{5};
};

}  // namespace kestrova::webview
