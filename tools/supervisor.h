// The import's own process: bxf2-import runs the import in a child that makes its private
// temporary folder inside the user's, and waits for it whatever the signals. The child removes
// the folder however it ends, also after its parent has died; the parent removes it again once
// the child has ended. Only when both are killed at once can the folder stay.
#pragma once

#include <atomic>
#include <climits>
#include <functional>

namespace tool {

// What the child and its parent share: the parent's stop request, how far the child got, for
// the parent to tell when it has to end the child, and the child's folder.
struct TShared {
  enum { stop_none, stop_asked, stop_closed };
  enum { folder_none, folder_made, folder_failed };

  std::atomic<int> stop{stop_none};
  std::atomic<int> status{0};           // the child's exit status, once closed
  std::atomic<int> documents_built{0};  // documents read and built so far
  std::atomic<int> printing{0};         // the entities are being printed, not yet all of them
  std::atomic<int> prompting{0};        // the child asks at the terminal, and answers Ctrl-C
  std::atomic<int> folder_state{folder_none};
  char step[256] = {};         // the progress display's text, for the parent's message
  char folder[PATH_MAX] = {};  // the private folder's pattern, its name once made

  // Whether the import is asked to stop at its next stop point.
  bool stop_requested() const { return stop.load() == stop_asked; }

  // The import is over with `exit_status`: from here on neither a stop request nor a signal to
  // the tool changes how it ends. Whether a stop request came before.
  bool close(int exit_status) {
    status.store(exit_status);
    return stop.exchange(stop_closed) == stop_asked;
  }
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers use it");

// Runs `import` in a child process with TMPDIR pointing at the private folder and returns the
// tool's exit status: the child's own, or 128+N when signal N ended it. A first SIGINT asks the
// child to stop at its next stop point and is acknowledged at once on standard error; a second
// one, SIGTERM and SIGHUP end the child at once. A signal that the tool was started with ignored
// stays ignored. `import` ends with `end_import`, or returns its status.
int supervise(const std::function<int(TShared&)>& import);

// In the child: whether its parent has died. Its output then goes nowhere, and it stops at the
// import's next stop point.
bool orphaned();

// In the child, once its last byte is written: closes the import with `status` (unless it is
// closed already), removes the private folder and ends the process at once, leaving what the
// import built to the process's end.
[[noreturn]] void end_import(int status);

}  // namespace tool
