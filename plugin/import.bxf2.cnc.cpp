// The CNC works writer: drill elements from a part's drilling machinings.
#include "plugin/import.bxf2.cnc.h"

#include <array>
#include <cmath>

#include "bxf/import.bxf2.transform.h"
#include "platform/float_compare.h"
#include "plugin/import.bxf2.xml.h"

namespace plugin {

namespace {

using namespace bxf;

// One drill element before it becomes text. For a grid the record is filled once by init_drill,
// and then just its position changes from drill to drill.
struct TDrillRec {
  std::string name;  // the machining link's id
  bool negative_x = false;
  double diameter = 0;
  double depth = 0;
  lib::float3 position{};  // non-negative components
  std::uint8_t side = 0;
};

// Coordinates are kept as text because the one across the drilled face may be a symbol, LPZ,
// instead of a number.
struct TPoint3DExp {
  std::string x, y, z;
};

struct SideAxis {
  lib::float3 axis;
  std::uint8_t side;
};

// Tested in this order; a direction matching none is side 0.
const std::array<SideAxis, 6> side_axes = {{
    {lib::make_float3(0, 0, 1), 5},
    {lib::make_float3(0, 0, -1), 0},
    {lib::make_float3(0, 1, 0), 2},
    {lib::make_float3(0, -1, 0), 4},
    {lib::make_float3(1, 0, 0), 1},
    {lib::make_float3(-1, 0, 0), 3},
}};

// For a direction of unit length the dot product reaches 1 when it points along the axis. An
// oblique (0.6, 0.8, 0) gives at most 0.8 and falls through to side 0, the number that (0, 0, -1)
// also has.
std::uint8_t side_of(const lib::float3& direction) {
  for (const SideAxis& a : side_axes) {
    const double dot = direction.x * a.axis.x + direction.y * a.axis.y + direction.z * a.axis.z;
    if (platform::same_value(dot, 1)) return a.side;
  }
  return 0;
}

// The sign of the part's x extent matters for sides 0 and 5 alone. Side 3 gives corner 1 and side
// 4 gives corner 3 either way, and sides 1 and 2 give corner 0.
int corner_of(std::uint8_t side, bool negative_x) {
  switch (side) {
    case 0:
    case 5:
      return negative_x ? 1 : 0;
    case 3:
      return 1;
    case 4:
      return 3;
    default:
      return 0;
  }
}

// The text of one part, and the flag every step of it reads.
class CWorksWriter {
 public:
  // A part without box geometry counts as having a positive x extent, since the cast then yields
  // null. The writer keeps a reference, so the part must outlive it.
  explicit CWorksWriter(const CBXF_part& part) : _part(part) {
    const auto* box = dynamic_cast<const CBXF_box_geometry*>(part.geometry());
    _negative_x = box && box->extent().x < 0;
  }

  // Good for one call per writer: the finished text is moved out at the end.
  std::string write() {
    works_header();
    for_each_item(_part.machining_links(),
                  [&](const CBXF_machining_link& link) { add_machining_link(link); });
    for_each_item(_part.machining_group_links(), [&](const CBXF_machining_group_link& link) {
      add_machining_group_link(&link, nullptr);
    });
    for_each_item(_part.inherited_machinings(), [&](const CBXF_inherited_machining& inherited) {
      // The reference may resolve to nothing; add_machining_group_link then returns without adding
      // a drill.
      for_each_item(inherited.machining_group_link_references(),
                    [&](const CBXF_machining_group_link_reference& ref) {
                      add_machining_group_link(ref.reference(),
                                               &inherited.component_link().transformations());
                    });
    });
    _text += "  </works>\n</cnc>";
    return std::move(_text);
  }

 private:
  // Visits the items of a model list in document order.
  template <class T, class F>
  static void for_each_item(const CBXF_list<T>& list, F visit) {
    const lib::IList<T*>& items = list.items();
    for (std::int32_t i = 0, n = items.get_count(); i < n; ++i) visit(*items.get_item(i));
  }

  void works_header() {
    _text +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<cnc>\n";
    // xml_element takes the text so far, indentation included, and its result replaces _text.
    // Moving the string in lets the same buffer grow instead of being copied for each element.
    _text = xml_element(std::move(_text) + "  ", "cnc_file_version", "1");
    _text += "  <works>\n";
  }

  void add_machining_link(const CBXF_machining_link& link) {
    // Must come before init_drill and drill_position, which both read machining_transform instead
    // of taking a matrix.
    machining_transform = compose_transformations({&link.transformations()});
    const auto* drilling = dynamic_cast<const CBXF_drilling_machining*>(link.reference());
    if (!drilling) return;
    TDrillRec drill = init_drill(link, *drilling);
    // A direct link has no grid, so its single drill sits at the origin of the machining's frame.
    drill.position = drill_position(0, 0);
    drill_text(drill);
  }

  // `extra`, the component link's transformations for an inherited machining, may be nil.
  void add_machining_group_link(const CBXF_machining_group_link* group_link,
                                const CBXF_transformations* extra) {
    if (!group_link) return;
    const CBXF_machining_group* group = group_link->reference();
    if (!group) return;
    const CBXF_grid_dimension& columns = group->grid().columns();
    const CBXF_grid_dimension& rows = group->grid().rows();
    for_each_item(group->machining_links(), [&](const CBXF_machining_link& link) {
      machining_transform =
          compose_transformations({&link.transformations(), &group_link->transformations(), extra});
      const auto* drilling = dynamic_cast<const CBXF_drilling_machining*>(link.reference());
      // Leaves just this link; the visit goes on with the next one. A grid with no columns or no
      // rows yields no drill.
      if (!drilling || columns.count() <= 0 || rows.count() <= 0) return;
      // Widened before multiplying: 65536 columns by 65536 rows make 4294967296, which does not
      // fit in 32 bits and would slip under the limit. Exactly 100000 drills are still accepted.
      const std::int64_t drills = std::int64_t{columns.count()} * rows.count();
      if (drills > max_drills_per_machining)
        throw ETooManyDrills("machining link '" + link.id() + "' repeats its drilling " +
                             std::to_string(drills) + " times; at most " +
                             std::to_string(max_drills_per_machining) + " drills are allowed");
      TDrillRec drill = init_drill(link, *drilling);
      // Columns along x and rows along y of the machining's frame, whatever the orientations.
      for (std::int32_t c = 0; c < columns.count(); ++c) {
        for (std::int32_t r = 0; r < rows.count(); ++r) {
          // With distances of 32 and 50, column 2 and row 1 give the point (64, 50). The index
          // starts at 0, so the first drill is at the frame's origin.
          drill.position = drill_position(c * columns.distance(), r * rows.distance());
          drill_text(drill);
        }
      }
    });
  }

  TDrillRec init_drill(const CBXF_machining_link& link, const CBXF_drilling_machining& d) const {
    TDrillRec drill;
    drill.name = link.id();
    drill.negative_x = _negative_x;
    drill.diameter = 2 * d.radius();
    drill.depth = d.depth();
    // The side follows from the drilling direction after the placement, so a turned machining
    // reports the face it really enters.
    drill.side = side_of(transform_direction(machining_transform, d.depth_orientation()));
    return drill;
  }

  // Signs are dropped after the transformation: (-37, 9, 0) becomes (37, 9, 0). For sides 0 and 5
  // the corner element still tells which x direction the part extends in.
  static lib::float3 drill_position(double x, double y) {
    const lib::float3 p = transform_point(machining_transform, lib::make_float2(x, y));
    return lib::make_float3(std::fabs(p.x), std::fabs(p.y), std::fabs(p.z));
  }

  // The formatted position with the one coordinate that the side fixes replaced.
  static TPoint3DExp drill_coordinates(const TDrillRec& drill) {
    const std::uint8_t side = drill.side;
    const lib::float3& p = drill.position;
    // A drill at (37, 9, 19) keeps x and y on side 5 and gets z 0; on side 0 it gets z LPZ
    // instead; on side 1 x becomes 0 while y and z stay.
    return {side == 1 || side == 3 ? std::string("0") : format_float(p.x),
            side == 2 || side == 4 ? std::string("0") : format_float(p.y),
            side == 0   ? std::string("LPZ")
            : side == 5 ? std::string("0")
                        : format_float(p.z)};
  }

  void drill_text(const TDrillRec& drill) {
    const TPoint3DExp coordinates = drill_coordinates(drill);
    _text += "    <drill>\n";
    _text = xml_element(std::move(_text) + "      ", "corner",
                        std::to_string(corner_of(drill.side, drill.negative_x)));
    _text = xml_element(std::move(_text) + "      ", "side", std::to_string(drill.side));
    _text += "      <position>\n";
    _text = xml_element(std::move(_text) + "        ", "x", coordinates.x);
    _text = xml_element(std::move(_text) + "        ", "y", coordinates.y);
    _text = xml_element(std::move(_text) + "        ", "z", coordinates.z);
    _text += "      </position>\n";
    _text = xml_element(std::move(_text) + "      ", "diameter", drill.diameter);
    _text = xml_element(std::move(_text) + "      ", "depth", drill.depth);
    // Escaped: an id from the document must not be able to add elements to machine data.
    _text = xml_element(std::move(_text) + "      ", "name", escape_xml_text(drill.name));
    _text += "     </drill>\n";
  }

  // Read throughout write(), never changed.
  const CBXF_part& _part;
  bool _negative_x = false;
  std::string _text;
};

}  // namespace

// A fresh writer for each call, so no text is carried over from one part to the next, and an
// exception drops the unfinished text with it.
std::string part_works_xml(const CBXF_part& part) { return CWorksWriter(part).write(); }

}  // namespace plugin
