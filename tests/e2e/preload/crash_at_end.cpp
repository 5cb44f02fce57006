// Loaded before bxf2-import: its import process, which is not the leader of the tool's process
// group, crashes where it would end of itself, after its import is closed.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"), noreturn)) void _exit(int status) {
  if (::getpid() != ::getpgrp()) {
    ::signal(SIGABRT, SIG_DFL);
    ::raise(SIGABRT);
  }
  using TExit = void (*)(int);
  reinterpret_cast<TExit>(dlsym(RTLD_NEXT, "_exit"))(status);
  __builtin_unreachable();
}
