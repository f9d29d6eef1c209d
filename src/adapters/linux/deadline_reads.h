#pragma once
// Reads of another process's files that it can make wait forever. Its
// arguments and environment live in its own memory, and /proc hands them
// over by reading that memory: a process that put a file of a FUSE server of
// its own under those pages (munmap, then mmap of the file at the same
// place) stalls every reader until the server answers, which it need never
// do. Such reads are made on a thread of their own and waited for a bounded
// time; a reader that did not answer is left behind, stuck, and a new one
// takes its place, a few times at most (then such reads fail at once).

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::linux_platform {

// What a read does with a file longer than its limit.
enum class PastLimit {
  Fail,  // nothing
  Cut,   // its first LIMIT bytes
};

// The whole of PATH when it is no longer than LIMIT; read on the calling
// thread (for files that cannot block: /proc's own text about a process).
std::optional<std::string> read_whole_file(const std::string& path, std::size_t limit,
                                           PastLimit past = PastLimit::Fail);

class DeadlineReads {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{100};
  static constexpr int kMaxStuckReaders = 4;

  explicit DeadlineReads(std::chrono::milliseconds wait = kDefaultWait);
  ~DeadlineReads();
  DeadlineReads(const DeadlineReads&) = delete;
  DeadlineReads& operator=(const DeadlineReads&) = delete;

  // read_whole_file(PATH, LIMIT, PAST) on the reader's thread; nothing when
  // it failed or did not answer within the wait (then *TIMED_OUT is set,
  // when given). A path whose reader is still stuck is not read again until
  // that reader comes back. Safe from several threads (one read at a time).
  std::optional<std::string> read(const std::string& path, std::size_t limit, PastLimit past = PastLimit::Fail,
                                  bool* timed_out = nullptr) const;

  // Readers left behind and not yet back.
  int stuck_readers() const;

  struct Reader;

 private:
  std::chrono::milliseconds wait_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<Reader> reader_;
  mutable std::vector<std::shared_ptr<Reader>> stuck_;  // readers left behind, until they come back
};

}  // namespace kestrova::linux_platform
