/*
 * Holds one description per thread; setting replaces it, and getting moves it out, emptying the
 * slot.
 */
#include "platform/os_errorinfo.h"

#include <utility>

namespace platform {

namespace {
thread_local std::string left_description;
}

void set_error_info(std::string description) { left_description = std::move(description); }

std::string get_error_info() { return std::exchange(left_description, {}); }

}  // namespace platform
