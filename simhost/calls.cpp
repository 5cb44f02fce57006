/*
 * Counts every host call, per operation and overall, and checks both counts against the failures a
 * test has queued. Counting comes before the check, so a call that fails is counted and recorded
 * too.
 */
#include "simhost/calls.h"

namespace simhost {

platform::HRESULT CallLog::enter(const char* interface, int operation, const char* name) {
  HostCall call{interface, operation, name};
  ++_total;
  int occurrence = 0;
  for (auto& [c, n] : _counts) {
    if (c.interface == call.interface && c.operation == operation) occurrence = ++n;
  }
  if (occurrence == 0) _counts.emplace_back(call, occurrence = 1);
  if (_recording) _calls.push_back(call);
  // Failures stay queued but match one exact count: with occurrence 2, the first call passes, the
  // second fails and the third passes. If several match, the one added first wins.
  for (const Failure& f : _failures) {
    const bool by_operation = f.operation >= 0 && f.interface == call.interface &&
                              f.operation == operation && f.occurrence == occurrence;
    const bool by_count = f.operation < 0 && f.occurrence == _total;
    if (by_operation || by_count) return f.hr;
  }
  return platform::S_OK;
}

void CallLog::fail(std::string interface, int operation, int occurrence, platform::HRESULT hr) {
  _failures.push_back({std::move(interface), operation, occurrence, hr});
}

void CallLog::fail_nth_call(int n, platform::HRESULT hr) { _failures.push_back({"", -1, n, hr}); }

std::vector<std::string> CallLog::call_names() const {
  std::vector<std::string> names;
  for (const HostCall& c : _calls) names.push_back(c.interface + "." + c.name);
  return names;
}

}  // namespace simhost
