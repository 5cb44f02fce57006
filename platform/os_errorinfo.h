// The error information of a thread, as the platform's object library keeps it: an object that
// fails a call may leave a description of why, and the caller takes it with the failed result.
// It lives in the shared OS library so that a host and the module it loads reach the same slot.
#pragma once

#include <string>

#include "platform/os_api.h"

namespace platform {

// Leaves a description for the caller of the call that is failing on this thread; an empty one
// leaves none.
BXF2_OS_API void set_error_info(std::string description);
// The description left on this thread, empty when there is none; none is left afterwards.
BXF2_OS_API std::string get_error_info();

}  // namespace platform
