/*
 * Holds the listener in an atomic pointer.
 */
#include "platform/os_trace.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<TTraceListener*> installed_listener{nullptr};
}

TTraceListener* set_trace_listener(TTraceListener* listener) {
  return installed_listener.exchange(listener);
}

bool trace_listening() { return installed_listener.load(std::memory_order_relaxed) != nullptr; }

void output_trace(const TTraceRecord& record) {
  // One load serves both test and call, so a concurrent removal cannot make the pointer null
  // between them.
  if (TTraceListener* listener = installed_listener.load()) listener->trace(record);
}

}  // namespace platform
