#include "platform/com.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/os_errorinfo.h"
#include "platform/os_trace.h"

namespace platform {

std::string GUID::to_string() const {
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2,
                data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  return buf;
}

static std::string hresult_text(HRESULT code) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "HRESULT 0x%08X", static_cast<unsigned>(code));
  return buf;
}

EOleSysError::EOleSysError(HRESULT code) : Exception(hresult_text(code)), _code(code) {}

void raise_failed_call(HRESULT hr) {
  std::string description = get_error_info();
  if (description.empty()) throw EOleSysError(hr);
  throw EOleException(std::move(description), hr);
}

namespace {

// The class's name without its namespaces: "EZipException".
std::string class_name(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  const auto cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

}  // namespace

void trace_escaped_exception() noexcept {
  if (!trace_listening()) return;
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      trace(TraceKind::escaped, "guard", {}, class_name(typeid(e)), e.what());
    } catch (...) {
      trace(TraceKind::escaped, "guard", {}, "unknown exception", {});
    }
  } catch (...) {
    // Out of memory while telling: the host still gets its E_UNEXPECTED.
  }
}

}  // namespace platform
