// Fuzz target for the readers of what a process of the user's shapes about
// the code in it: the executable mappings of /proc/PID/maps (the process
// picks its mappings and, through the files it maps, their paths), its
// environment block (which it may rewrite) and its status file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters/linux/proc_text.h"
#include "adapters/linux/process_code.h"

namespace {

using namespace kestrova::linux_platform;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void check_maps(std::string_view maps) {
  std::size_t seen = 0;
  (void)for_each_executable_mapping(maps, [&](const ExecutableMapping& mapping) {
    if (!inside(mapping.key, maps) || !inside(mapping.path, maps)) fail("a mapping is not part of the maps text");
    if (mapping.anonymous && !mapping.path.empty()) fail("anonymous memory with a path");
    if (!mapping.anonymous && !mapping.key.ends_with(mapping.path)) fail("the key does not end in the path");
    ++seen;
    return seen < 64;  // stopping early is allowed
  });
}

void check_environ(std::string_view environ) {
  const auto name = code_variable(environ);
  if (name && !inside(*name, environ)) fail("the variable is not part of the environment");
  // An entry with no name ("=value") is refused as the empty name, which
  // then stands where that entry begins, at its "=".
  if (name && name->empty() && (name->data() == environ.data() + environ.size() || *name->data() != '=')) {
    fail("an empty name stands for something other than a nameless entry");
  }
  // The variable stands at the start of an entry, before its "=".
  if (name && name->data() + name->size() < environ.data() + environ.size() && name->data()[name->size()] != '=') {
    fail("the variable's name is not followed by =");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_maps(input);
  check_environ(input);
  if (const auto status = parse_proc_status(input)) {
    if (status->effective_uid != effective_uid_from_status(input)) fail("status and uid readers disagree");
  }
  (void)generates_code(input);
  return 0;
}
