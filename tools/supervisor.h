// The import's own process: bxf2-import runs the import in a child that makes its private
// temporary folder inside the user's and removes it however it ends, also once its parent is
// gone, in which case it ends at once. The tool alone writes standard output, passing on the
// entity tree that the child writes into a pipe, and it alone tells how the import ended. Only
// when both are killed by signals the tool does not catch can the folder stay.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string_view>

namespace tool {

// What the child and its parent share.
struct TShared {
  // How the import ends, settled by this one value: the parent asks to stop or to end, the
  // child closes. Whichever of an end request and the close comes first holds.
  enum {
    stop_none,
    stop_asked,                // at the import's next stop point
    stop_ending,               // at once: the child is being ended
    stop_closed,               // the import is over and its status decided
    stop_closed_after_request  // the same, after a stop request
  };
  enum { prompt_none, prompt_asking, prompt_interrupted };
  enum { folder_none, folder_made, folder_failed, folder_removed };

  std::atomic<int> stop{stop_none};
  std::atomic<int> status{0};                // the import's exit status, once closed
  std::atomic<int> ran_to_end{0};            // neither failed, declined nor stopped, once closed
  std::atomic<std::size_t> closing_size{0};  // bytes of the closing lines, once closed
  std::atomic<int> printed_whole{0};         // the tree's last piece is written
  std::atomic<int> documents_built{0};       // documents read and built so far
  // The child asks at the terminal, and answers Ctrl-C itself, from before the prompt's first
  // byte; interrupted stays once Ctrl-C broke the prompt off.
  std::atomic<int> prompting{prompt_none};
  std::atomic<int> folder_state{folder_none};
  char step[256] = {};         // the progress display's text, for the parent's message
  char folder[PATH_MAX] = {};  // the private folder's pattern, its name once made

  // Whether the import is asked to stop at its next stop point.
  bool stop_requested() const { return stop.load() == stop_asked; }
  bool closed() const {
    const int state = stop.load();
    return state == stop_closed || state == stop_closed_after_request;
  }
};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "both processes and the signal handlers use them");

// Runs `import` in a child process with TMPDIR pointing at the private folder and returns the
// tool's exit status: the import's own, or 128+N when signal N ended it. A first SIGINT asks the
// child to stop at its next stop point and is acknowledged at once on standard error; a second
// one, SIGTERM and SIGHUP end the child at once, or, once the import is closed, end the tool at
// once with the import's status. A signal that the tool was started with ignored stays ignored.
// `import` ends with `end_import`; should it return, its value is the status.
int supervise(const std::function<int(TShared&)>& import);

// In the child: where the entity tree goes. It reaches the tool as it is written, but for its
// last piece, which follows the close.
std::ostream& import_output();

// In the child: a line that the tool tells on standard error once the import is over (without
// the program's name and the line break).
void tell_at_end(std::string_view line);

// In the child, once the tree is written: removes the private folder, closes the import with
// `status` (`ran_to_end` when it neither failed, was declined nor was stopped), writes the tree's
// last piece and ends the process at once, leaving what the import built to the process's end.
// An end request that came first ends it as asked instead.
[[noreturn]] void end_import(int status, bool ran_to_end);

}  // namespace tool
