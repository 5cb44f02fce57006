/*
 * Formats identifiers and result codes as text; a result code's hexadecimal form becomes the
 * message of the exception that carries it.
 */
#include "platform/com.h"

#include <cstdio>

namespace platform {

std::string GUID::to_string() const {
  // Thirty-eight characters of text plus the terminating null.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return buf;
}

static std::string hresult_text(HRESULT code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "HRESULT 0x%08X", static_cast<unsigned>(code));
  return buf;
}

EOleSysError::EOleSysError(HRESULT code) : Exception(hresult_text(code)), _code(code) {}

}  // namespace platform
