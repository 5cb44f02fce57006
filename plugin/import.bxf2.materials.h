// Default materials of part model keys: a built-in table, with the optional material file beside
// the module adding or replacing rows; and the colour-component text conversions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/graphics.colors.h"
#include "lib/uList.h"
#include "platform/com.h"

namespace plugin {

struct TMaterialData {
  std::string id;         // the host material id
  lib::TSingleRGB color;  // default diffuse colour, components from 0 to 1
  bool rotate = false;    // turn the part's texture by a quarter turn
  bool lock_x = false;
  bool lock_y = false;
  bool lock_z = false;
};

// Sorted, with exact (ordinal) key comparison.
class CMaterialDict : public lib::CStringDictionary<TMaterialData> {
 public:
  CMaterialDict();
};

using IMaterialDict = lib::IStringDictionary<TMaterialData>;

// The built-in rows, then every counting line of the material file at `file_name` in file order.
// An empty name, a missing file or one that cannot be read gives the built-in rows (and those of
// the file read before the failure); nothing is reported.
platform::com_ptr<IMaterialDict> load_materials(const std::string& file_name);

// The TAB-separated fields of a line; a TAB at its end adds no empty field, an empty line has none.
std::vector<std::string> split_fields(std::string_view text);

// "." and "," both read as the decimal mark; 1.0 when the text is no number.
float text_to_single(std::string_view text);

// The value in the general format with 15 significant digits and the system's decimal mark.
std::string single_to_text(float value);

}  // namespace plugin
