// The CNC works XML of a part: its drillings as machine data, millimetres, one drill element per
// drill in the order direct machining links, machining group links, inherited machinings.
#pragma once

#include <cstdint>
#include <string>

#include "bxf/import.bxf2.types.h"
#include "platform/sysutils.h"

namespace plugin {

// A grid may repeat one drilling at most this often: a few bytes of a document must not be able
// to ask for unbounded output.
inline constexpr std::int64_t max_drills_per_machining = 100000;

// A machining link whose grid asks for more than max_drills_per_machining drills.
class ETooManyDrills : public platform::Exception {
 public:
  using Exception::Exception;
};

// The complete works XML of the part, LF line ends and none after the last line. Uses and
// overwrites machining_transform, so calls must not overlap. EZeroDivide from a degenerate
// transformation and ETooManyDrills pass out; no partial text is returned.
std::string part_works_xml(const bxf::CBXF_part& part);

}  // namespace plugin
