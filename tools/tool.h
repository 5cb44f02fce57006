// What bxf2-import's pieces share: the name every message starts with, the exit statuses, and
// how a count is told.
#pragma once

#include <string>

namespace tool {

inline constexpr const char* program = "bxf2-import";

inline constexpr int exit_succeeded = 0;
inline constexpr int exit_failed = 1;  // the import failed, or something chosen was not read
inline constexpr int exit_usage = 2;
inline constexpr int exit_declined = 3;  // the resize warning was not confirmed
inline constexpr int exit_signal_base = 128;

// "1 document", "2 documents".
inline std::string plural(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace tool
