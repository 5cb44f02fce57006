// Loaded before bxf2-import: holds its import process (not the leader of the tool's process
// group) at the moment it opens for reading a file whose path ends with $BXF2_HOLD_NAME, for as
// long as the test likes: a staged document's reading ("_a.bxf2"), a chosen file's staging
// ("/a.bxf2"). The import opens the FIFO $BXF2_HOLD_FIFO, makes the file
// "$BXF2_HOLD_FIFO.held" and waits until the FIFO has been opened for writing and closed again.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool ends_with(const char* text, const char* end) {
  const size_t length = strlen(text), end_length = strlen(end);
  return length >= end_length && strcmp(text + length - end_length, end) == 0;
}

template <class F>
F next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

void hold(const char* path) {
  const char* name = getenv("BXF2_HOLD_NAME");
  const char* fifo = getenv("BXF2_HOLD_FIFO");
  if (!path || !name || !*name || !fifo || !ends_with(path, name)) return;
  if (getpid() == getpgrp()) return;  // the tool itself
  static const auto open_file = next<int (*)(const char*, int, ...)>("open");
  // The gate is open for reading before the sign is made, so that the test's writer finds it.
  const int gate = open_file(fifo, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (gate < 0) return;
  char held[4096];
  snprintf(held, sizeof held, "%s.held", fifo);
  const int sign = open_file(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (sign >= 0) ::close(sign);
  // Until a writer has come and gone.
  for (;;) {
    pollfd ready{gate, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char c;
    if (::read(gate, &c, 1) == 0 || (ready.revents & POLLHUP)) break;
  }
  ::close(gate);
}

int mode_of(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, int) : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  if (mode && mode[0] == 'r' && !strchr(mode, '+')) hold(path);
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
  if (mode && mode[0] == 'r' && !strchr(mode, '+')) hold(path);
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = mode_of(flags, arguments);
  va_end(arguments);
  if ((flags & O_ACCMODE) == O_RDONLY) hold(path);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int mode = mode_of(flags, arguments);
  va_end(arguments);
  if ((flags & O_ACCMODE) == O_RDONLY) hold(path);
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

}  // extern "C"
