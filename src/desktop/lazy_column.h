#pragma once
// One fact of a desktop::Snapshot that is read on first use and then kept
// until the snapshot is refreshed: most checks need a column for a few
// processes only, so the others are never read. The value's storage stays
// from one reading to the next. Used by one thread at a time, like the
// snapshot that holds it.

#include <utility>

namespace kestrova::desktop {

template <typename T>
class LazyColumn {
 public:
  // The value READ gave the first time it was asked for since the last
  // forget(); READ is called at most once per reading.
  template <typename Read>
  const T& get(Read&& read) const {
    if (!read_) {
      value_ = std::forward<Read>(read)();
      read_ = true;
    }
    return value_;
  }

  // The next get() reads again.
  void forget() { read_ = false; }

 private:
  mutable bool read_ = false;
  mutable T value_{};
};

}  // namespace kestrova::desktop
