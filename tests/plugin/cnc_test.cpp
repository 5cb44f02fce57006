/*
 * Builds BXF parts in memory and compares the whole text that part_works_xml writes for them with
 * the expected text. The fixture holds one document and one part; its helpers add machinings,
 * groups and components to the library and links that name them by id, which the writer resolves.
 * A drill's place comes from the transformations on its links and the grid of its group, its side
 * from the drilling's direction. The last tests check the number format and the element writer on
 * their own.
 */
#include "plugin/import.bxf2.cnc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lib/math.fpu.h"
#include "plugin/import.bxf2.xml.h"
#include "tests/support/decimal_mark.h"

namespace {

using namespace bxf;
using plugin::format_float;
using plugin::part_works_xml;

// Start of every expected text. A part without a single drill still gets it, so the output is a
// complete document in each case.
constexpr const char* header =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<cnc>\n"
    "  <cnc_file_version>1</cnc_file_version>\n"
    "  <works>\n";
// There is no line break after the last tag. The comparison is exact, so one added to the output
// would fail nearly every test here.
constexpr const char* footer =
    "  </works>\n"
    "</cnc>";

// Coordinates and sizes are texts, because the number format is part of what is checked and z can
// be the word LPZ instead of a number.
struct Drill {
  int corner;
  int side;
  std::string x, y, z;
  std::string diameter, depth, name;
};

// The twelve lines of one drill element.
std::string drill_element(const Drill& d) {
  // The indentation counts: the closing drill tag is expected with five spaces although the
  // opening one has four.
  return "    <drill>\n"
         "      <corner>" +
         std::to_string(d.corner) +
         "</corner>\n"
         "      <side>" +
         std::to_string(d.side) +
         "</side>\n"
         "      <position>\n"
         "        <x>" +
         d.x +
         "</x>\n"
         "        <y>" +
         d.y +
         "</y>\n"
         "        <z>" +
         d.z +
         "</z>\n"
         "      </position>\n"
         "      <diameter>" +
         d.diameter +
         "</diameter>\n"
         "      <depth>" +
         d.depth +
         "</depth>\n"
         "      <name>" +
         d.name +
         "</name>\n"
         "     </drill>\n";
}

// Joins the drills in the order given, so a test using it checks their order and number as well as
// their values.
std::string works(const std::vector<Drill>& drills) {
  std::string text = header;
  for (const Drill& d : drills) text += drill_element(d);
  return text + footer;
}

// Appends to the link's list, and later entries act after earlier ones. The rotation is an axis in
// x, y, z and an angle in degrees in w; with the default angle of 0 the zero axis does no harm.
void add_transformation(CBXF_transformed_link& link, const lib::float3& translation,
                        const lib::float4& rotation = lib::make_float4(0, 0, 0, 0)) {
  auto t = link.transformations().new_item();
  t->set_translation(translation);
  t->set_rotation(rotation);
  link.transformations().add(std::move(t));
}

// One document with one part; the helpers add library objects and links to it.
class Works : public ::testing::Test {
 protected:
  // Binds the reference to a part owned by the document's library. The part therefore lives as
  // long as the document and is not freed separately.
  Works() : part(*_bxf.lib().parts().add(_bxf.lib().parts().new_item())) {}

  // Replaces any geometry the part had. For the drills, only the sign of the x extent matters.
  void set_box(const lib::float3& extent) {
    auto box = std::make_unique<CBXF_box_geometry>(&_bxf);
    box->set_extent(extent);
    part.set_geometry(std::move(box));
  }

  // The default direction points down the z axis, which gives side 0. Tests that don't deal with
  // sides rely on it and expect "LPZ" for z.
  CBXF_drilling_machining& drilling(const std::string& id, double radius, double depth,
                                    const lib::float3& orientation = lib::make_float3(0, 0, -1)) {
    auto d = std::make_unique<CBXF_drilling_machining>(&_bxf);
    d->set_id(id);
    d->set_radius(radius);
    d->set_depth(depth);
    d->set_depth_orientation(orientation);
    // The list returns its items as the base class. The cast is valid because the object added is
    // the drilling made just above.
    return static_cast<CBXF_drilling_machining&>(*_bxf.lib().machinings().add(std::move(d)));
  }

  // Adds a machining of another kind with nothing but an id, for the tests where a link resolves
  // but must not produce a drill.
  template <class M>
  void machining(const std::string& id) {
    auto m = std::make_unique<M>(&_bxf);
    m->set_id(id);
    _bxf.lib().machinings().add(std::move(m));
  }

  // The two ids have different uses: the link's own id becomes the name of the drill, while the
  // reference picks the machining in the library.
  static CBXF_machining_link& link(CBXF_machining_links& list, const std::string& id,
                                   const std::string& reference) {
    CBXF_machining_link& l = *list.add(list.new_item());
    l.set_id(id);
    l.set_reference_id(reference);
    return l;
  }

  // A group of 1 by 1 places its machinings once, and the distances then have no effect. Tests
  // that aren't about grids use it that way.
  CBXF_machining_group& group(const std::string& id, int columns, double column_distance, int rows,
                              double row_distance) {
    CBXF_machining_group& g =
        *_bxf.lib().machining_groups().add(_bxf.lib().machining_groups().new_item());
    g.set_id(id);
    g.grid().columns().set_count(columns);
    g.grid().columns().set_distance(column_distance);
    g.grid().rows().set_count(rows);
    g.grid().rows().set_distance(row_distance);
    return g;
  }

  // Serves both a part's own group links and the related ones of a component, since the two lists
  // have the same type.
  static CBXF_machining_group_link& group_link(CBXF_machining_group_links& list,
                                               const std::string& id,
                                               const std::string& reference) {
    CBXF_machining_group_link& l = *list.add(list.new_item());
    l.set_id(id);
    l.set_reference_id(reference);
    return l;
  }

  CBXF_component& component(const std::string& id) {
    CBXF_component& c = *_bxf.lib().components().add(_bxf.lib().components().new_item());
    c.set_id(id);
    return c;
  }

  // An inherited machining of `component_id` naming the component's related group links.
  CBXF_inherited_machining& inherit(const std::string& component_id,
                                    const std::vector<std::string>& group_link_ids) {
    // The inherited machining hangs on the part, but the groups it uses are found through the
    // component named here. Transformations of the component link act on all of them.
    CBXF_inherited_machining& im =
        *part.inherited_machinings().add(part.inherited_machinings().new_item());
    im.component_link().set_reference_id(component_id);
    // These ids name group links of the component, not the groups themselves: a test passes "R1",
    // the link that leads to "G1".
    for (const std::string& id : group_link_ids) {
      auto ref = im.machining_group_link_references().new_item();
      ref->set_reference_id(id);
      im.machining_group_link_references().add(std::move(ref));
    }
    return im;
  }

 private:
  // Must stay declared before the part below, which the constructor takes from this document.
  // Members are initialised in declaration order.
  CBXF _bxf;

 protected:
  CBXF_part& part;
};

// The full text is spelled out here and in the next test, so that a mistake in the helpers that
// build the expected text can't go unnoticed.
TEST_F(Works, PartWithoutMachiningsHasHeaderAndClosingLinesOnly) {
  EXPECT_EQ(part_works_xml(part),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<cnc>\n"
            "  <cnc_file_version>1</cnc_file_version>\n"
            "  <works>\n"
            "  </works>\n"
            "</cnc>");
}

TEST_F(Works, DirectDrillingGivesOneDrillElement) {
  set_box(lib::make_float3(600, 400, 19));
  // The drilling has a radius of 4, and the output gives the diameter 8. The name written is the
  // link's "ML-1", not this id.
  drilling("D8", 4, 12.5);
  link(part.machining_links(), "ML-1", "D8");
  EXPECT_EQ(part_works_xml(part),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<cnc>\n"
            "  <cnc_file_version>1</cnc_file_version>\n"
            "  <works>\n"
            "    <drill>\n"
            "      <corner>0</corner>\n"
            "      <side>0</side>\n"
            "      <position>\n"
            "        <x>0</x>\n"
            "        <y>0</y>\n"
            "        <z>LPZ</z>\n"
            "      </position>\n"
            "      <diameter>8</diameter>\n"
            "      <depth>12.5</depth>\n"
            "      <name>ML-1</name>\n"
            "     </drill>\n"
            "  </works>\n"
            "</cnc>");
}

// The direction is transformed and normalised before it is matched against the axes, within
// the tolerance of 1e-12; the flag only moves the corner of sides 0 and 5.
TEST_F(Works, SideCornerAndCoordinatesFollowDirectionAndNegativeX) {
  // One direction with its expected results. The corner appears twice since each row is run with a
  // positive and a negative x extent.
  struct Row {
    lib::float3 orientation;
    lib::float4 rotation;  // of the link, degrees
    int side;
    int corner;           // positive x extent
    int corner_negative;  // negative x extent
    const char *x, *y, *z;
  };
  // Stands for no turn; the loop below tests its angle of 0 and then leaves the second
  // transformation out.
  const lib::float4 none = lib::make_float4(0, 0, 0, 0);
  // A side is matched by the direction's component along its axis. Normalised, (1e-7, 0, 1) has z
  // = 1 - 5e-15 and still counts as side 5, while (1e-5, 0, 1) has 1 - 5e-11 and misses the
  // tolerance. Whatever matches no axis, such as a diagonal or a zero direction, falls back to
  // side 0.
  const Row rows[] = {
      {lib::make_float3(0, 0, 1), none, 5, 0, 1, "100", "32", "0"},
      {lib::make_float3(0, 0, -1), none, 0, 0, 1, "100", "32", "LPZ"},
      {lib::make_float3(0, 1, 0), none, 2, 0, 0, "100", "0", "7"},
      {lib::make_float3(0, -1, 0), none, 4, 3, 3, "100", "0", "7"},
      {lib::make_float3(1, 0, 0), none, 1, 0, 0, "0", "32", "7"},
      {lib::make_float3(-1, 0, 0), none, 3, 1, 1, "0", "32", "7"},
      {lib::make_float3(0, 0, 2), none, 5, 0, 1, "100", "32", "0"},
      {lib::make_float3(1, 1, 0), none, 0, 0, 1, "100", "32", "LPZ"},
      {lib::make_float3(0, 0, 0), none, 0, 0, 1, "100", "32", "LPZ"},
      {lib::make_float3(1e-7, 0, 1), none, 5, 0, 1, "100", "32", "0"},
      {lib::make_float3(1e-5, 0, 1), none, 0, 0, 1, "100", "32", "LPZ"},
      // A quarter turn about the x axis (about the origin, after the translation).
      {lib::make_float3(0, 0, -1), lib::make_float4(1, 0, 0, 90), 2, 0, 0, "100", "0", "32"},
  };
  for (double extent_x : {600.0, -600.0}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << "extent x " << extent_x << ", orientation ("
                                        << row.orientation.x << ", " << row.orientation.y << ", "
                                        << row.orientation.z << "), turn " << row.rotation.w);
      // Each row gets its own document, because drills of earlier rows would otherwise still be on
      // the shared part and appear in the text.
      CBXF doc;
      CBXF_part& p = *doc.lib().parts().add(doc.lib().parts().new_item());
      auto box = std::make_unique<CBXF_box_geometry>(&doc);
      box->set_extent(lib::make_float3(extent_x, 400, 19));
      p.set_geometry(std::move(box));
      auto d = std::make_unique<CBXF_drilling_machining>(&doc);
      d->set_id("D");
      d->set_radius(2.5);
      d->set_depth(10);
      d->set_depth_orientation(row.orientation);
      doc.lib().machinings().add(std::move(d));
      CBXF_machining_link& l = link(p.machining_links(), "ML", "D");
      // Three different amounts show which coordinate was printed where. Signs are dropped, so -32
      // is expected as "32", and the coordinate along the drilling direction is replaced by "0" or
      // "LPZ".
      add_transformation(l, lib::make_float3(100, -32, 7));
      // Here the point (100, -32, 7) turns to (100, -7, -32) and the direction (0, 0, -1) to (0,
      // 1, 0). That is side 2, with z written as "32".
      if (row.rotation.w != 0) add_transformation(l, lib::make_float3(0, 0, 0), row.rotation);
      const int corner = extent_x < 0 ? row.corner_negative : row.corner;
      EXPECT_EQ(part_works_xml(p),
                works({{corner, row.side, row.x, row.y, row.z, "5", "10", "ML"}}));
    }
  }
}

// A corner of 1 on side 0 needs all of this: a geometry, of the box kind, with an x extent below
// zero. The geometry is replaced step by step on the same part.
TEST_F(Works, NegativeXNeedsABoxWithXBelowZero) {
  drilling("D", 4, 12.5);
  link(part.machining_links(), "ML", "D");
  const std::string positive = works({{0, 0, "0", "0", "LPZ", "8", "12.5", "ML"}});
  EXPECT_EQ(part_works_xml(part), positive) << "no geometry";

  // Negative y and z extents have no influence, and an x of exactly 0 counts as positive.
  set_box(lib::make_float3(0, -400, -19));
  EXPECT_EQ(part_works_xml(part), positive) << "x of 0";

  // A prism has no x extent to look at, so its negative z value must not be taken for one.
  auto prism = std::make_unique<CBXF_prism_geometry>(part.bxf());
  prism->set_z_value(-19);
  part.set_geometry(std::move(prism));
  EXPECT_EQ(part_works_xml(part), positive) << "prism";

  set_box(lib::make_float3(-600, 400, 19));
  EXPECT_EQ(part_works_xml(part), works({{1, 0, "0", "0", "LPZ", "8", "12.5", "ML"}}));
}

// Three columns 32 apart and two rows 50 apart give six drills. All rows of one column are written
// before the next column starts.
TEST_F(Works, GridRepeatsColumnsOuterAndRowsInner) {
  drilling("D5", 2.5, 13);
  CBXF_machining_group& g = group("G", 3, 32, 2, 50);
  // The orientations are not used: columns always run along x, rows along y.
  g.grid().columns().set_orientation(90);
  g.grid().rows().set_orientation(45);
  link(g.machining_links(), "ML-G", "D5");
  group_link(part.machining_group_links(), "GL", "G");

  std::vector<Drill> expected;
  // The first drill stands at the link's own place, and the distances count from there: x is 0,
  // 32, 64 and y is 0, 50.
  for (const char* x : {"0", "32", "64"})
    for (const char* y : {"0", "50"}) expected.push_back({0, 0, x, y, "LPZ", "5", "13", "ML-G"});
  EXPECT_EQ(part_works_xml(part), works(expected));
}

// A count of zero or below means no repetition at all, not one. Such a group is skipped without an
// error.
TEST_F(Works, GridWithoutColumnsOrRowsGivesNoDrill) {
  drilling("D", 2.5, 13);
  // The counts are built into the group id to keep the ids apart. With equal ids the links could
  // resolve to the same group and a case would go untested.
  for (auto [columns, rows] : {std::pair{0, 2}, {3, 0}, {-1, 2}, {3, -5}}) {
    SCOPED_TRACE(::testing::Message() << columns << " x " << rows);
    CBXF_machining_group& g =
        group("G" + std::to_string(columns) + "_" + std::to_string(rows), columns, 32, rows, 32);
    link(g.machining_links(), "ML", "D");
    group_link(part.machining_group_links(), "GL", g.id());
  }
  EXPECT_EQ(part_works_xml(part), works({}));
}

// The machining's own placement first, then the group link's, then the component link's.
TEST_F(Works, GroupAndInheritedTransformationsComposeInOrder) {
  // One group is used twice, directly and through a component, so the two drills differ only by
  // the component link's extra step.
  drilling("D", 4, 12.5);
  CBXF_machining_group& g = group("G", 1, 0, 1, 0);
  add_transformation(link(g.machining_links(), "ML", "D"), lib::make_float3(10, 0, 0));
  CBXF_machining_group_link& direct = group_link(part.machining_group_links(), "GL", "G");
  // The point (10, 0) turned by 90 degrees becomes (0, 10). Turning first and moving afterwards
  // would leave it at (10, 0).
  add_transformation(direct, lib::make_float3(0, 0, 0), lib::make_float4(0, 0, 1, 90));

  CBXF_component& c = component("C");
  CBXF_machining_group_link& related = group_link(c.related_machining_group_links(), "RGL", "G");
  add_transformation(related, lib::make_float3(0, 0, 0), lib::make_float4(0, 0, 1, 90));
  // Moves the turned point to (5, 10). Had this step come before the turn, the result would be (0,
  // 15).
  add_transformation(inherit("C", {"RGL"}).component_link(), lib::make_float3(5, 0, 0));

  EXPECT_EQ(part_works_xml(part), works({{0, 0, "0", "10", "LPZ", "8", "12.5", "ML"},
                                         {0, 0, "5", "10", "LPZ", "8", "12.5", "ML"}}));
}

// Within each kind the order of the part's links counts, not the order in the library: GL-2 was
// added first, so g2 comes before g1.
TEST_F(Works, DrillsComeDirectThenGroupThenInherited) {
  drilling("D", 1, 2);
  CBXF_component& c = component("C");
  for (const char* n : {"1", "2", "3"}) {
    CBXF_machining_group& g = group(std::string("G") + n, 1, 0, 1, 0);
    link(g.machining_links(), std::string("g") + n, "D");
    group_link(c.related_machining_group_links(), std::string("R") + n, g.id());
  }
  // Added in the reverse of the order the kinds are written in.
  inherit("C", {"R3", "R1"});
  group_link(part.machining_group_links(), "GL-2", "G2");
  group_link(part.machining_group_links(), "GL-1", "G1");
  link(part.machining_links(), "direct-1", "D");
  link(part.machining_links(), "direct-2", "D");

  // The drills differ in nothing but their names, so the names alone show the order. g1 appears
  // twice, as a group used directly and by inheritance is not merged.
  const auto drill = [](const char* name) { return Drill{0, 0, "0", "0", "LPZ", "2", "2", name}; };
  EXPECT_EQ(part_works_xml(part), works({drill("direct-1"), drill("direct-2"), drill("g2"),
                                         drill("g1"), drill("g3"), drill("g1")}));
}

// A link that leads nowhere, or to a machining other than a drilling, is passed over in silence,
// and the links after it are still written.
TEST_F(Works, OnlyResolvedDrillingsAreWritten) {
  drilling("D", 1, 2);
  machining<CBXF_groove_machining>("groove");
  machining<CBXF_cut_machining>("cut");
  machining<CBXF_rabbet_machining>("rabbet");
  link(part.machining_links(), "to-cut", "cut");
  link(part.machining_links(), "to-nothing", "missing");
  link(part.machining_links(), "direct", "d");  // ids match without letter case

  // Two columns 10 apart give the drilling two places, x = 0 and x = 10. The groove and rabbet
  // links around it add none.
  CBXF_machining_group& g = group("G", 2, 10, 1, 0);
  link(g.machining_links(), "to-groove", "groove");
  link(g.machining_links(), "grid", "D");
  link(g.machining_links(), "to-rabbet", "rabbet");
  group_link(part.machining_group_links(), "GL-missing", "no-such-group");
  group_link(part.machining_group_links(), "GL", "G");

  CBXF_component& c = component("C");
  group_link(c.related_machining_group_links(), "R", "G");
  inherit("no-such-component", {"R"});
  // The unknown link comes first in the list, which shows that it does not end the search: R still
  // adds its two drills.
  inherit("C", {"no-such-link", "R"});

  const auto drill = [](const char* x, const char* name) {
    return Drill{0, 0, x, "0", "LPZ", "2", "2", name};
  };
  EXPECT_EQ(part_works_xml(part),
            works({drill("0", "direct"), drill("0", "grid"), drill("10", "grid"),
                   drill("0", "grid"), drill("10", "grid")}));
}

// Only &, < and > are replaced. Quotes may stay in element text, and bytes beyond ASCII pass
// through unchanged, as the header declares UTF-8.
TEST_F(Works, NamesAreEscapedForElementText) {
  drilling("D", 1, 2);
  link(part.machining_links(), "a<b&c>d \"e' </name><drill>", "D");
  link(part.machining_links(), "Bohrung 5/8 \xC3\xBC", "D");
  EXPECT_EQ(
      part_works_xml(part),
      works({{0, 0, "0", "0", "LPZ", "2", "2", "a&lt;b&amp;c&gt;d \"e' &lt;/name&gt;&lt;drill&gt;"},
             {0, 0, "0", "0", "LPZ", "2", "2", "Bohrung 5/8 \xC3\xBC"}}));
}

// Rounding comes after the other steps. The diameter is 2 x 0.000025 = 0.00005, written "0.0001";
// the depth -0.00004 becomes "0" without a sign; and z loses its sign before 2.00005, which lies
// just below the half in binary, is rounded to "2".
TEST_F(Works, NumbersAreRoundedToFourDecimals) {
  drilling("D", 0.000025, -0.00004, lib::make_float3(0, 1, 0));
  add_transformation(link(part.machining_links(), "ML", "D"),
                     lib::make_float3(-12.34567, 99, -2.00005));
  EXPECT_EQ(part_works_xml(part), works({{0, 2, "12.3457", "0", "2", "0.0001", "0", "ML"}}));
}

// 1000 columns by 100 rows is exactly the limit, which is therefore still allowed.
TEST_F(Works, AGridOfAtMostOneHundredThousandDrillsIsWritten) {
  drilling("D", 1, 2);
  CBXF_machining_group& g = group("G", 1000, 1, 100, 1);
  link(g.machining_links(), "ML", "D");
  group_link(part.machining_group_links(), "GL", "G");
  const std::string text = part_works_xml(part);
  std::size_t drills = 0;
  // Counts the opening tags. Comparing with a complete expected text would print megabytes if it
  // failed.
  for (std::size_t at = text.find("<drill>"); at != std::string::npos;
       at = text.find("<drill>", at + 1))
    ++drills;
  EXPECT_EQ(drills, 100000u);
  // The last place of the grid is 999 and 99, as both counts start at 0.
  EXPECT_NE(text.find("        <x>999</x>\n        <y>99</y>\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("     </drill>\n  </works>\n</cnc>"));
}

// The limit applies to the drills that one machining link would make. It is checked from the
// product of the counts, so a huge grid is refused without being walked.
TEST_F(Works, LargerGridsAreRefused) {
  drilling("D", 1, 2);
  machining<CBXF_groove_machining>("groove");
  // The largest int in both directions. If the writer went through the grid before looking at the
  // kind of machining, this test would not finish in any reasonable time.
  CBXF_machining_group& huge = group("huge", 2147483647, 1, 2147483647, 1);
  link(huge.machining_links(), "only-groove", "groove");
  group_link(part.machining_group_links(), "GL-groove", "huge");
  EXPECT_EQ(part_works_xml(part), works({})) << "a groove makes no drill, however often";

  // One case just over the limit in each shape, 101000 and 100001, and one whose product, about
  // 4.6e18, fits in 64 bits but overflows 32.
  for (auto [columns, rows] : {std::pair{1000, 101}, {100001, 1}, {2147483647, 2147483647}}) {
    SCOPED_TRACE(::testing::Message() << columns << " x " << rows);
    // A part of its own for each case. On a shared part the first oversized group would throw
    // every time and the later ones would not be reached.
    CBXF_part& p = *part.bxf()->lib().parts().add(part.bxf()->lib().parts().new_item());
    CBXF_machining_group& g =
        group("G" + std::to_string(columns) + "_" + std::to_string(rows), columns, 1, rows, 1);
    link(g.machining_links(), "ML", "D");
    group_link(p.machining_group_links(), "GL", g.id());
    // Caught by hand because the message is checked too, which EXPECT_THROW can't do.
    try {
      part_works_xml(p);
      ADD_FAILURE() << "no exception";
    } catch (const plugin::ETooManyDrills& e) {
      // One factor is widened before multiplying. As plain ints the product of the last case would
      // overflow, which is undefined.
      EXPECT_EQ(std::string(e.what()), "machining link 'ML' repeats its drilling " +
                                           std::to_string(std::int64_t{columns} * rows) +
                                           " times; at most 100000 drills are allowed");
      EXPECT_NE(dynamic_cast<const platform::Exception*>(&e), nullptr);
    }
  }
}

// With a nonzero angle the zero axis has to be normalised, which divides by its length of 0. The
// error is passed on to the caller, and no partial text is returned.
TEST_F(Works, TurnAboutNoAxisPassesOut) {
  drilling("D", 1, 2);
  add_transformation(link(part.machining_links(), "ML", "D"), lib::make_float3(0, 0, 0),
                     lib::make_float4(0, 0, 0, 90));
  EXPECT_THROW(part_works_xml(part), lib::EZeroDivide);
}

// The working matrix is the last machining link's, drilling or not, until the next part.
TEST_F(Works, WorkingMatrixKeepsTheLastLink) {
  drilling("D", 1, 2);
  machining<CBXF_groove_machining>("groove");
  add_transformation(link(part.machining_links(), "ML", "D"), lib::make_float3(1, 2, 3));
  // This link makes no drill, yet its transformation is still worked out, so its values replace
  // those of the drilling before it.
  add_transformation(link(part.machining_links(), "ML-groove", "groove"),
                     lib::make_float3(4, 5, 6));
  part_works_xml(part);
  // Column 3 holds the translation. The matrix lives outside the part and its document, so its
  // contents depend on which part was written last.
  EXPECT_EQ(plugin::machining_transform(0, 3), 4);
  EXPECT_EQ(plugin::machining_transform(1, 3), 5);
  EXPECT_EQ(plugin::machining_transform(2, 3), 6);
}

// At most four decimals are shown, without trailing zeros and without a mark when none are left.
TEST(FormatFloat, PatternOfFourDecimals) {
  struct Row {
    double value;
    const char* text;
  };
  // The rows fall into groups: plain values, halves that binary can't hold exactly, exact halves,
  // results that vanish, and the ends of the range. Large numbers are written out in full, without
  // an exponent; the one ending in 993 is already rounded to 992 when the literal is read.
  const Row rows[] = {
      {5, "5"},
      {2.5, "2.5"},
      {0.123456, "0.1235"},
      {1234567.5, "1234567.5"},
      {0.00004, "0"},
      {12.34567, "12.3457"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.3"},
      {0.99995, "1"},  // just above the half
      {9.99995, "10"},
      // The binary value decides, not its shortest decimal text.
      {2.00005, "2"},
      {1.00005, "1.0001"},
      {123456789.12345, "123456789.1234"},
      {0.00005, "0.0001"},
      // Exact halves go away from zero.
      {0.03125, "0.0313"},
      {-0.03125, "-0.0313"},
      {0.15625, "0.1563"},
      // Nothing left to show is 0, without a sign.
      {0.0, "0"},
      {-0.0, "0"},
      {-0.00004, "0"},
      {-1e-300, "0"},
      {std::numeric_limits<double>::denorm_min(), "0"},
      {4503599627370495.5, "4503599627370495.5"},
      {-9007199254740993.0, "-9007199254740992"},
      {1e20, "100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Row& row : rows) EXPECT_EQ(format_float(row.value), row.text) << row.value;
  // The largest double is about 1.8e308, which takes 309 digits, so the formatter can't work with
  // a small fixed buffer.
  EXPECT_EQ(format_float(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(FormatFloat, DecimalMarkIsAPointInEveryLocale) {
  // A named object, so the comma stays in force until the end of the test. An unnamed one would be
  // undone before the next line.
  const test_support::DecimalMark comma(',');
  EXPECT_EQ(format_float(1234.5678), "1234.5678");
}

TEST(XmlElement, AppendsOneLineToThePrefixUnescaped) {
  // The prefix is copied as it is, including its line break, and the content is not escaped.
  // Callers have to escape texts such as names beforehand.
  EXPECT_EQ(plugin::xml_element("text\n  ", "x", "a<b"), "text\n  <x>a<b</x>\n");
  // A number goes through the same rounding as format_float.
  EXPECT_EQ(plugin::xml_element("", "depth", 12.34567), "<depth>12.3457</depth>\n");
  // An empty content still gets an opening and a closing tag, not the short form.
  EXPECT_EQ(plugin::xml_element("    ", "empty", ""), "    <empty></empty>\n");
}

}  // namespace
