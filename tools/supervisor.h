// The import's own process: bxf2-import runs the import in a child whose temporary folder is a
// private folder inside the user's, waits for it whatever the signals, and removes the folder
// however the child ends. The child stops writing and cleans up after itself when its parent
// dies; only when both are killed at once can the folder stay.
#pragma once

#include <atomic>
#include <functional>

namespace tool {

// What the child and its parent share: the parent's stop request, and how far the child got,
// for the parent to tell when it has to end the child.
struct TShared {
  std::atomic<int> stop_requested{0};
  std::atomic<int> documents_built{0};  // documents read and built so far
  std::atomic<int> printing{0};         // the entities are being printed, not yet all of them
  std::atomic<int> prompting{0};        // the child asks at the terminal, and answers Ctrl-C
  char step[256] = {};                  // the progress display's text, for the parent's message
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers store into it");

// Runs `import` in a child process with TMPDIR pointing at the private folder and returns the
// tool's exit status: the child's own, or 128+N when signal N ended it. A first SIGINT asks the
// child to stop at its next stop point and is acknowledged at once on standard error; a second
// one, SIGTERM and SIGHUP end the child at once. A signal that the tool was started with ignored
// stays ignored.
int supervise(const std::function<int(TShared&)>& import);

// In the child: whether its parent has died. Its output then goes nowhere, and it stops at the
// import's next stop point.
bool orphaned();

}  // namespace tool
