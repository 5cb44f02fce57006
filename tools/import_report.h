// What bxf2-import tells about one import besides the entity tree: the records of the
// debug-output channel, the converter's refusals and the run's end, turned into one line per
// problem that names the chosen file (and the entry or model within it), in the order the files
// were chosen, and the exit status.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_trace.h"
#include "simhost/meshload.h"

namespace tool {

// Collects the channel's records while installed, and counts the documents built as each one
// is, into a counter that another process may read at any moment. It also takes the messages
// shown to the user, in order with the records.
class TTraceCollector final : public platform::TTraceListenerScope {
 public:
  explicit TTraceCollector(std::atomic<int>& documents_built) : _documents_built(documents_built) {}

  void trace(const platform::TTraceRecord& record) override;
  const std::vector<platform::TTraceRecord>& records() const { return _records; }

  // A message shown to the user, such as the references a document names that are not there:
  // each of its lines is a problem of the document being read, or of none.
  void shown(std::string_view text);

 private:
  std::vector<platform::TTraceRecord> _records;
  std::atomic<int>& _documents_built;
  std::string _reading;  // the staged document being read, until it is built
};

// How the import command ended.
struct TRunEnd {
  bool failed = false;   // execute returned a failure
  bool stopped = false;  // a stop was answered at one of the command's questions
};

struct TReport {
  std::vector<std::string> lines;  // each without the program's name and the line break
  bool complete = true;            // every chosen file, document and model was read
  int documents = 0;               // documents read and built
};

// The report of one run over `chosen` (the files in the order the open dialog gave them).
TReport make_report(const std::vector<std::string>& chosen,
                    const std::vector<platform::TTraceRecord>& records,
                    const std::vector<simhost::TMeshloadCall>& conversions, TRunEnd end);

}  // namespace tool
