// Conversions between the UTF-8 strings of the module and the COM wide strings (UTF-16) of the
// host boundary.
#pragma once

#include <string>
#include <string_view>

#include "platform/com.h"

namespace platform {

// A malformed UTF-8 sequence becomes U+FFFD.
WideString to_wide(std::string_view utf8);

// A lone surrogate becomes U+FFFD.
std::string from_wide(std::u16string_view wide);

}  // namespace platform
