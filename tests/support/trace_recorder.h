// A listener on the debug-output channel for one test: installed while it lives, it keeps every
// record, and shows each as one line so that a failing comparison says what differs.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_trace.h"

namespace test_support {

inline const char* kind_name(platform::TraceKind kind) {
  using platform::TraceKind;
  switch (kind) {
    case TraceKind::staged:
      return "staged";
    case TraceKind::reading:
      return "reading";
    case TraceKind::built:
      return "built";
    case TraceKind::problem:
      return "problem";
    case TraceKind::ended:
      return "ended";
    case TraceKind::no_model:
      return "no_model";
    case TraceKind::error:
      return "error";
    case TraceKind::escaped:
      return "escaped";
  }
  return "?";
}

// "kind source | file | item | text"
inline std::string trace_line(const platform::TTraceRecord& r) {
  return std::string(kind_name(r.kind)) + " " + r.source + " | " + r.file + " | " + r.item + " | " +
         r.text;
}

class TraceRecorder final : public platform::TTraceListenerScope {
 public:
  void trace(const platform::TTraceRecord& record) override {
    const std::lock_guard<std::mutex> lock(_mutex);
    _records.push_back(record);
  }

  // The records written so far, in order; those of one source when it is given.
  std::vector<platform::TTraceRecord> records(std::string_view source = {}) const {
    const std::lock_guard<std::mutex> lock(_mutex);
    std::vector<platform::TTraceRecord> result;
    for (const auto& r : _records)
      if (source.empty() || r.source == source) result.push_back(r);
    return result;
  }

  // The same as lines of trace_line.
  std::vector<std::string> lines(std::string_view source = {}) const {
    std::vector<std::string> result;
    for (const auto& r : records(source)) result.push_back(trace_line(r));
    return result;
  }

  void clear() {
    const std::lock_guard<std::mutex> lock(_mutex);
    _records.clear();
  }

 private:
  mutable std::mutex _mutex;
  std::vector<platform::TTraceRecord> _records;
};

}  // namespace test_support

namespace platform {
inline void PrintTo(const TTraceRecord& r, std::ostream* os) { *os << test_support::trace_line(r); }
}  // namespace platform
