// The file of the module (shared library or executable) that holds the calling code.
#pragma once

#include <string>

namespace platform {

// The module's full path, as the loader knows it, made absolute. Each module that links the
// platform layer answers its own path: inside the plug-in module, the plug-in module's.
std::string module_file_name();

}  // namespace platform
