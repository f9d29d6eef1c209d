#include "adapters/linux/deadline_reads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <system_error>
#include <thread>

namespace kestrova::linux_platform {

std::optional<std::string> read_whole_file(const std::string& path, std::size_t limit, PastLimit past) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  std::array<char, 65536> chunk{};
  while (true) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > limit) {
      if (past == PastLimit::Fail) {
        ::close(fd);
        return std::nullopt;
      }
      data.append(chunk.data(), limit - data.size());
      break;
    }
    data.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// One reader thread and the read it was handed; shared with that thread,
// which outlives the owner when it is stuck.
struct DeadlineReads::Reader {
  std::mutex mutex;
  std::condition_variable changed;
  bool has_job = false;
  bool done = false;
  bool quit = false;
  std::string path;
  std::size_t limit = 0;
  PastLimit past = PastLimit::Fail;
  std::optional<std::string> answer;

  static void run(const std::shared_ptr<Reader>& self) {
    std::unique_lock lock(self->mutex);
    while (true) {
      self->changed.wait(lock, [&] { return self->has_job || self->quit; });
      if (self->quit) return;
      const std::string path = self->path;
      const std::size_t limit = self->limit;
      const PastLimit past = self->past;
      lock.unlock();
      std::optional<std::string> answer = read_whole_file(path, limit, past);
      lock.lock();
      self->answer = std::move(answer);
      self->has_job = false;
      self->done = true;
      self->changed.notify_all();
    }
  }
};

DeadlineReads::DeadlineReads(std::chrono::milliseconds wait) : wait_(wait) {}

DeadlineReads::~DeadlineReads() {
  const std::lock_guard lock(mutex_);
  if (!reader_) return;
  const std::lock_guard reader_lock(reader_->mutex);
  reader_->quit = true;
  reader_->changed.notify_all();
}

std::optional<std::string> DeadlineReads::read(const std::string& path, std::size_t limit, PastLimit past,
                                               bool* timed_out) const {
  if (timed_out != nullptr) *timed_out = false;
  const std::lock_guard lock(mutex_);
  // Readers that came back are forgotten; one still stuck on PATH means PATH
  // still does not answer.
  std::erase_if(stuck_, [](const std::shared_ptr<Reader>& stuck) {
    const std::lock_guard stuck_lock(stuck->mutex);
    return stuck->done;
  });
  for (const std::shared_ptr<Reader>& stuck : stuck_) {
    const std::lock_guard stuck_lock(stuck->mutex);
    if (stuck->path == path || static_cast<int>(stuck_.size()) >= kMaxStuckReaders) {
      if (timed_out != nullptr) *timed_out = true;
      return std::nullopt;
    }
  }
  if (!reader_) {
    auto reader = std::make_shared<Reader>();
    try {
      std::thread([reader] { Reader::run(reader); }).detach();
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    reader_ = std::move(reader);
  }
  Reader& reader = *reader_;
  std::unique_lock reader_lock(reader.mutex);
  reader.path = path;
  reader.limit = limit;
  reader.past = past;
  reader.done = false;
  reader.has_job = true;
  reader.changed.notify_all();
  if (!reader.changed.wait_for(reader_lock, wait_, [&] { return reader.done; })) {
    // Stuck in the read: it keeps the job, and quits once it comes back.
    reader.quit = true;
    reader_lock.unlock();
    stuck_.push_back(std::move(reader_));
    if (timed_out != nullptr) *timed_out = true;
    return std::nullopt;
  }
  return std::move(reader.answer);
}

int DeadlineReads::stuck_readers() const {
  const std::lock_guard lock(mutex_);
  int stuck = 0;
  for (const std::shared_ptr<Reader>& reader : stuck_) {
    const std::lock_guard reader_lock(reader->mutex);
    if (!reader->done) ++stuck;
  }
  return stuck;
}

}  // namespace kestrova::linux_platform
