// The vocabulary of BXF2 documents: element and attribute names, the "xsi:type" values, and the
// rule by which names, type values and reference ids match.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ascii.h"

namespace bxf {

// True when the texts are equal once the ASCII letters a to z are taken as A to Z; every other
// byte must be the same (on UTF-8 this is the code-unit rule of UTF-16 text).
inline bool same_text(std::string_view a, std::string_view b) {
  return platform::same_ascii_text(a, b);
}

// A hash that agrees with same_text: texts that are the same text hash alike.
inline std::size_t text_hash(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h = (h ^ static_cast<unsigned char>(platform::ascii_upper(c))) * 1099511628211ull;
  }
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// One member per row of the element-name table; `unknown` also stands for every other name.
enum class TBXF_element_kind : std::uint8_t {
  bxf,
  head,
  version,
  date,
  author,
  copyright,
  unit,
  angularunit,
  country,
  language,
  scene,
  nodes,
  node,
  cabinet_links,
  cabinet_link,
  container_links,
  container_link,
  library,
  cabinet_groups,
  cabinet_group,
  cabinets,
  cabinet,
  part_links,
  part_link,
  containers,
  container,
  function_unit_links,
  function_unit_link,
  transformations,
  transformation,
  parts,
  part,
  geometry,
  base_points,
  point,
  z_value,
  machining_group_links,
  machining_group_link,
  preferred_stop,
  type,
  start,
  end,
  inherited_machinings,
  inherited_machining,
  machining_group_link_references,
  machining_group_link_reference,
  drawing_detail,
  function_units,
  function_unit,
  article_links,
  article_link,
  component_links,
  component_link,
  articles,
  article,
  material,
  component_numbers,
  component_number,
  components,
  component,
  related_machining_group_links,
  related_machining_links,
  machining_links,
  machining_link,
  machining_groups,
  machining_group,
  parameters,
  parameter,
  value,
  machinings,
  machining,
  boundary,
  extent,
  description,
  unknown
};

// One member per row of the attribute-name table; `unknown` also stands for every other name.
enum class TBXF_attribute_kind : std::uint8_t {
  id,
  uid,
  reference_id,
  model_key,
  name,
  xsi_type,
  index,
  add_z_value,
  column_count,
  column_distance,
  column_orientation,
  row_count,
  row_distance,
  row_orientation,
  front_orientation,
  floor_orientation,
  center,
  rotation,
  translation,
  quantity,
  item_number,
  article_number,
  total_quantity,
  component_number,
  orientation,
  original_size,
  final_size,
  radius,
  depth,
  depth_orientation,
  unknown
};

enum class TBXF_geometry_kind : std::uint8_t { unknown, box, prism };
enum class TBXF_machining_kind : std::uint8_t {
  unknown,
  groove,
  rabbet,
  drilling,
  rounding,
  cut,
  rounded_groove
};
enum class TBXF_value_kind : std::uint8_t { unknown, xs_string, xs_int };

// The tables, row by row in member order.
extern const std::array<std::string_view, 75> bxf_element_names;
extern const std::array<std::string_view, 31> bxf_attribute_names;
extern const std::array<std::string_view, 3> bxf_geometry_kinds;
extern const std::array<std::string_view, 7> bxf_machining_kinds;
extern const std::array<std::string_view, 3> bxf_value_kinds;

// The first row that the name matches by same_text, or `unknown`. Names are matched as written,
// prefix included.
TBXF_element_kind find_element_kind(std::string_view name);
TBXF_attribute_kind find_attribute_kind(std::string_view name);

// The kind of an "xsi:type" value; `unknown` (row 0) when no row matches.
TBXF_geometry_kind geometry_kind(std::string_view text);
TBXF_machining_kind machining_kind(std::string_view text);
TBXF_value_kind value_kind(std::string_view text);

}  // namespace bxf
