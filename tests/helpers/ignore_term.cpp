// A process that ignores SIGTERM and waits to be killed. The tests copy it
// under catalogue names.

#include <signal.h>
#include <unistd.h>

int main() {
  signal(SIGTERM, SIG_IGN);
  for (;;) pause();
}
