// The debug-output channel: the platform pieces tell a listener that the host environment
// installs (a debugger, the command-line tool) what was staged and what went wrong, with the
// file and the cause. The system's own code never reads it, and nothing of it passes through
// the host interfaces. Without a listener a record costs one check. It lives in the shared OS
// library so that a host and the module it loads reach the same listener.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os_api.h"

namespace platform {

enum class TraceKind : std::uint8_t {
  staged,    // a file of the run is staged: `file` (and `item`, an archive's entry) is where it
             // comes from, `text` the staged copy's path; a copy's record comes before the copy,
             // so that its failure, told with the copy's path, can be told with the original
  reading,   // a staged document is about to be read and built: `file` the staged copy; what
             // fails before its `built` record failed in it
  built,     // a staged document was read and built: `file` the staged copy, `text` the number
             // of top-level entities it gave
  problem,   // an input was passed over, not read or not read whole; the run goes on
  ended,     // the run ends at a chosen file that it does not import: `file` that file, `text`
             // why; nothing staged before it is read
  no_model,  // a component is passed over for want of its model file: `file` the staged
             // document, `item` the model file's name without folder or extension, `text` why
  error,     // a piece raises: `file`, `item` and the cause; the exception follows
  escaped,   // an exception left a host call: `item` its class, `text` its message
};

struct TTraceRecord {
  TraceKind kind = TraceKind::problem;
  std::string source;  // the piece that writes: "guard", "xml", "zip", "files", "staging", ...
  std::string file;    // the file concerned, as the piece knows it; may be empty
  std::string item;    // the entry, model or element within it; may be empty
  std::string text;    // what happened
};

class TTraceListener {
 public:
  // Called on the thread that writes the record, while it writes.
  virtual void trace(const TTraceRecord& record) = 0;

 protected:
  ~TTraceListener() = default;
};

// Installs the listener (nullptr: none) and returns the one installed before.
// A listener that derives from TTraceListenerScope does so itself for as long as it lives.
BXF2_OS_API TTraceListener* set_trace_listener(TTraceListener* listener);
BXF2_OS_API bool trace_listening();
// Hands the record to the listener, if there is one.
BXF2_OS_API void output_trace(const TTraceRecord& record);

// A listener installed while it lives; the one installed before it is restored afterwards.
class TTraceListenerScope : public TTraceListener {
 public:
  TTraceListenerScope(const TTraceListenerScope&) = delete;
  TTraceListenerScope& operator=(const TTraceListenerScope&) = delete;

 protected:
  TTraceListenerScope() : _previous(set_trace_listener(this)) {}
  ~TTraceListenerScope() { set_trace_listener(_previous); }

 private:
  TTraceListener* _previous;
};

// Writes a record when somebody listens; the strings are only copied then.
inline void trace(TraceKind kind, std::string_view source, std::string_view file,
                  std::string_view item, std::string_view text) {
  if (!trace_listening()) return;
  output_trace(
      {kind, std::string(source), std::string(file), std::string(item), std::string(text)});
}

}  // namespace platform
