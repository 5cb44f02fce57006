// Text routines of the CNC works writer: its number format, its element lines, and the working
// matrix of the machining being written.
#pragma once

#include <string>
#include <string_view>

#include "lib/math.vector.h"

namespace plugin {

// The placement of the machining link being written (millimetres). The identity when the
// module loads; the writer overwrites it for every machining link and never resets it, so it
// is not re-entrant.
extern lib::float4x4 machining_transform;

// The pattern "0.####" with "." whatever the locale: the value's exact binary expansion rounded
// half away from zero at four decimals, at least one integer digit, no trailing zeros, no bare
// decimal mark, no grouping, no exponent. Never "-0"; "NAN", "INF", "-INF" for the others.
std::string format_float(double value);

// prefix + "<tag>" + value + "</tag>" + LF, the value as it stands. The prefix is taken by value
// so that a writer can move its text in and get it back with the line appended.
std::string xml_element(std::string prefix, std::string_view tag, std::string_view value);
std::string xml_element(std::string prefix, std::string_view tag, double value);

// The text with "&", "<" and ">" as character entities, for element content.
std::string escape_xml_text(std::string_view text);

}  // namespace plugin
