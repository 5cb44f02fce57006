/*
 * Runs calls queued by other threads on the thread that calls check_synchronize, and gives
 * uncaught exceptions a last stop. The queue is shared between threads under _queue_lock, which is
 * held to count, push or pop but not while a queued call runs, so a call may itself queue another
 * without deadlock.
 */
#include "platform/forms.h"

#include <cstdio>

namespace platform {

void TApplication::queue_main_thread_call(std::function<void()> call) {
  std::lock_guard lock(_queue_lock);
  _queue.push_back(std::move(call));
}

bool TApplication::check_synchronize() {
  std::size_t pending;
  {
    std::lock_guard lock(_queue_lock);
    pending = _queue.size();
  }
  bool ran = false;
  // One call at a time off the front, so a call that raises leaves the rest queued.
  for (; pending > 0; --pending) {
    std::function<void()> call;
    {
      std::lock_guard lock(_queue_lock);
      // A nested or concurrent run may have emptied the queue since the count was taken.
      if (_queue.empty()) break;
      call = std::move(_queue.front());
      _queue.pop_front();
    }
    ran = true;
    if (call) call();
  }
  return ran;
}

static void report(const std::exception_ptr& e) noexcept {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    std::fprintf(stderr, "Exception: %s\n", x.what());
  } catch (...) {
    std::fprintf(stderr, "Exception of an unknown kind\n");
  }
}

void TApplication::handle_exception(const std::exception_ptr& e) noexcept {
  if (!e) return;
  if (!_on_exception) return report(e);
  try {
    _on_exception(e);
  } catch (...) {
    report(std::current_exception());
  }
}

TApplication& application() {
  static TApplication app;
  return app;
}

}  // namespace platform
