// Loaded before bxf2-import: kills it at its first fork, the last moment before its import
// process exists.
#include <signal.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) pid_t fork() {
  ::raise(SIGKILL);
  return -1;
}
