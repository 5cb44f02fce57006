// Marks what the shared OS library exports to the host and the module it loads.
#pragma once

#if !defined(BXF2_OS_API)
#if defined(BXF2_OS_BUILD)
#define BXF2_OS_API __attribute__((visibility("default")))
#else
#define BXF2_OS_API
#endif
#endif
