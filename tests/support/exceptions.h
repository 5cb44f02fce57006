// The message of an exception a call raises, so a test can compare the text itself.
#pragma once

#include <string>
#include <utility>

namespace test_support {

// The message of the `E` that `f` raises; `otherwise` when it raises nothing. Exceptions of
// other classes pass on, so the test reports them.
template <class E, class F>
std::string message_of(F&& f, std::string otherwise = "") {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e.message();
  }
  return otherwise;
}

}  // namespace test_support
