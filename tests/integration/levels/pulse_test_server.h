#pragma once
// Helpers for talking to PulseAudio the way a user would: pactl for setting
// and checking levels, and a private server started (and stopped) by a test.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrova::linux_platform::testing_support {

// Runs pactl with ARGS against SERVER (empty: the session's server) and
// returns its standard output; fails the test when pactl fails.
std::string pactl(const std::string& server, const std::vector<std::string>& args);

// The channel volumes in percent of a sink or source, as pactl reports them.
std::vector<int> sink_percents(const std::string& server, const std::string& sink);
std::vector<int> source_percents(const std::string& server, const std::string& source);
bool sink_muted(const std::string& server, const std::string& sink);

// A PulseAudio server of the test's own, configured by the lines of SCRIPT
// (a protocol module on a socket in its own folder is added).
class PrivatePulseServer {
 public:
  explicit PrivatePulseServer(const std::string& script);
  ~PrivatePulseServer();
  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  bool started() const { return started_; }
  // The address to hand to libpulse or pactl.
  const std::string& address() const { return address_; }
  void stop_answering();  // SIGSTOP
  void resume();          // SIGCONT

 private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace kestrova::linux_platform::testing_support
