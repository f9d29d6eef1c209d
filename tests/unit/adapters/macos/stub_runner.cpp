/*
 * Writes an executable shell script into a fresh temporary folder, reads back the files that
 * script leaves there, and removes the folder on destruction.
 */
#include "stub_runner.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrova::macos::testing_support {

StubRunner::StubRunner(const std::string& body) {
  std::string pattern = (std::filesystem::temp_directory_path() / "levels-stub.XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  path_ = dir_ + "/osascript";
  std::ofstream script(path_);
  // argc, arg1 and arg2 are overwritten by each run, while scripts is appended to and so keeps the
  // order of the runs.
  script << "#!/bin/sh\n"
            "dir=$(dirname \"$0\")\n"
            "printf '%s' \"$#\" > \"$dir/argc\"\n"
            "printf '%s' \"$1\" > \"$dir/arg1\"\n"
            "printf '%s' \"$2\" > \"$dir/arg2\"\n"
            "printf '%s\\n--\\n' \"$2\" >> \"$dir/scripts\"\n"
         << body << "\n";
  // Closing flushes the text and gives up the write handle; Linux refuses to execute a file that
  // is open for writing.
  script.close();
  ::chmod(path_.c_str(), 0700);
}

StubRunner::~StubRunner() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string StubRunner::file(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kestrova::macos::testing_support
