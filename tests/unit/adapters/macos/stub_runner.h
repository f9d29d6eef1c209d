#pragma once
// A stand-in for the script runner: a small shell script in a temporary
// folder. It records its arguments in that folder and answers as told there.

#include <string>

namespace kestrova::macos::testing_support {

class StubRunner {
 public:
  // BODY is the shell text run after the stub has recorded its arguments;
  // $dir is the stub's folder.
  explicit StubRunner(const std::string& body);
  ~StubRunner();
  StubRunner(const StubRunner&) = delete;
  StubRunner& operator=(const StubRunner&) = delete;

  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }
  // The contents of a file in the stub's folder ("" when missing).
  std::string file(const std::string& name) const;

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace kestrova::macos::testing_support
