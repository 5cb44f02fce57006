// The simulated host's record of the calls a plug-in makes into it, and the failures a test
// asks it to give.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"

namespace simhost {

struct HostCall {
  std::string interface;  // "IPluginList"
  int operation;          // its slot: the interface's <name>_slot constant
  std::string name;       // "get_item"
  friend bool operator==(const HostCall&, const HostCall&) = default;
};

class CallLog {
 public:
  // Every simulated host operation calls this first. Safecall operations return what it gives
  // (S_OK, or the failure a test asked for) before doing anything; plain ones only record.
  platform::HRESULT enter(const char* interface, int operation, const char* name);

  // The occurrence-th call (from 1) of the operation fails with hr.
  void fail(std::string interface, int operation, int occurrence = 1,
            platform::HRESULT hr = platform::E_FAIL);
  // The n-th host call (from 1, counted over every operation) fails with hr.
  void fail_nth_call(int n, platform::HRESULT hr = platform::E_FAIL);

  // Calls are recorded only while recording is on; counting for the failures always runs.
  void set_recording(bool on) { _recording = on; }
  const std::vector<HostCall>& calls() const { return _calls; }
  // "IPluginList.get_item" for each recorded call, in order.
  std::vector<std::string> call_names() const;
  void clear() { _calls.clear(); }

 private:
  struct Failure {
    std::string interface;
    int operation;  // -1: the n-th call overall
    int occurrence;
    platform::HRESULT hr;
  };

  bool _recording = false;
  int _total = 0;
  std::vector<HostCall> _calls;
  std::vector<std::pair<HostCall, int>> _counts;  // per operation
  std::vector<Failure> _failures;
};

using CallLogPtr = std::shared_ptr<CallLog>;

}  // namespace simhost
