// What bxf2-import tells about one import besides the entity tree: the records of the
// debug-output channel, the converter's refusals and the run's end, turned into one line per
// problem that names the chosen file (and the entry or model within it), and the exit status.
#pragma once

#include <string>
#include <vector>

#include "platform/os_trace.h"
#include "simhost/meshload.h"

namespace tool {

inline constexpr int exit_succeeded = 0;
inline constexpr int exit_failed = 1;  // the import failed, or something chosen was not read
inline constexpr int exit_usage = 2;
inline constexpr int exit_declined = 3;  // the resize warning was not confirmed
inline constexpr int exit_signal_base = 128;

// Collects the channel's records while installed.
class TTraceCollector final : public platform::TTraceListenerScope {
 public:
  void trace(const platform::TTraceRecord& record) override {
    if (record.kind == platform::TraceKind::built) ++_documents_built;
    _records.push_back(record);
  }
  const std::vector<platform::TTraceRecord>& records() const { return _records; }
  int documents_built() const { return _documents_built; }

 private:
  std::vector<platform::TTraceRecord> _records;
  int _documents_built = 0;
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
