// Configuration objects whose published properties are read and written by name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/com.h"
#include "platform/sysutils.h"

namespace conversion {

// A property name the object does not publish, or a value of another type.
class EPropertyError : public platform::Exception {
 public:
  using Exception::Exception;
};

using TPropertyValue = std::variant<platform::WideString, bool, std::int32_t>;

struct TPropertyInfo {
  std::string_view name;
  std::size_t type;  // the index of its alternative in TPropertyValue
};

// An object's published properties, in their published order. Names compare ignoring the case
// of ASCII letters; reading or writing goes through the object's own operations.
class TPublishedObject {
 public:
  virtual std::span<const TPropertyInfo> published_properties() const = 0;
  virtual TPropertyValue get_property(std::string_view name) = 0;
  virtual void set_property(std::string_view name, const TPropertyValue& value) = 0;

 protected:
  ~TPublishedObject() = default;
};

struct IConfigurationSettings : platform::IInterface {
  using parent = platform::IInterface;
  static constexpr platform::GUID iid{"{84254A51-36C2-4C3D-8150-1E735ABE9E0F}"};
  // The implementing object itself; no reference is counted.
  virtual TPublishedObject* get_object() = 0;
};

}  // namespace conversion
