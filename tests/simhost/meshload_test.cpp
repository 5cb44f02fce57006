// The model-file converter: real Collada files of several tools, the transforms of a node,
// the up axis and the unit, bad documents, and the conversion call's file handling.
#include "simhost/meshload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/widestring.h"
#include "simhost/project.h"
#include "tests/support/exceptions.h"
#include "tests/support/scratch.h"
#include "tests/support/vectors.h"

namespace simhost {
namespace {

namespace fs = std::filesystem;
using scratch::names_in;
using ::testing::HasSubstr;

// BXF2_FIXTURES_DIR is a macro the build must supply. It has to expand to a string literal, and
// the added slash means it needs no trailing one.
std::string fixture(const std::string& name) {
  return std::string(BXF2_FIXTURES_DIR) + "/collada/" + name;
}

std::string read_bytes(const std::string& path) { return scratch::read_file(path); }

// The solids of a model: the one top-level solid, or the children of its one group.
const std::vector<TMebNode>& solids_of(const TMebModel& m) {
  // The function returns a reference, so the empty result has to outlive the call. A caller then
  // sees a size of 0 and stops at its own ASSERT_EQ instead of indexing into nothing.
  static const std::vector<TMebNode> none;
  if (m.entities.size() != 1) return none;
  // The entity list itself serves as the list of one solid. Here and below the reference points
  // into m, so the model must stay alive while the result is used; the callers hold it in a local.
  if (m.entities[0].kind == TMebKind::solid) return m.entities;
  return m.entities[0].children;
}

using Edges = std::array<TMebVector, 3>;

// The box is one corner and three edge vectors, so a turned, mirrored or sheared box can be stated
// exactly. edges[k] is the image of the box's own axis k and i counts its world components. The
// tolerance is absolute, which suits values near 1 and absorbs the rounding of sines and cosines.
void expect_placed(const TMebNode& s, const TMebVector& corner, const Edges& edges) {
  EXPECT_EQ(s.kind, TMebKind::solid);
  EXPECT_EQ(s.form, TMebSolidForm::placed);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s.corner[i], corner[i], 1e-12) << "corner " << i;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(s.edges[k][i], edges[k][i], 1e-12) << "edge " << k << " axis " << i;
  }
}

// An unturned box of that size at that corner.
struct Expected {
  std::string name;
  TMebVector size;
  TMebVector corner;
};

// Turns a size into three edges along the world axes, so a size of (2, 3, 4) expects (2, 0, 0),
// (0, 3, 0) and (0, 0, 4). A box that has been turned fails here even if its bounds are right;
// such cases call expect_placed directly.
void expect_solid(const TMebNode& s, const Expected& e, const std::string& where) {
  // The trace adds file and solid to the failures reported inside expect_placed, which knows
  // neither.
  SCOPED_TRACE(where + " / " + e.name);
  EXPECT_EQ(s.name, e.name);
  expect_placed(s, e.corner, {{{e.size[0], 0, 0}, {0, e.size[1], 0}, {0, 0, e.size[2]}}});
}

// Values from the files' float_arrays and node matrices, worked out apart from the converter:
// extent x unit; corner = (node translation + minimum corner) x unit, with a Z_UP file's
// (x, y, z) read as (x, z, -y).
TEST(MeshloadFiles, RealFilesOfSeveralTools) {
  const std::array<double, 3> cube_size{1, 1, 1}, cube_min{-0.5, -0.5, -0.5};
  // One geometry placed twice gives two solids with this same size and the same name. Only the
  // corners tell them apart.
  const std::array<double, 3> teapot_size{3.55411278, 1.74163736, 2.2116034};
  // The solids are listed in the order the converter yields them, as the loop below compares by
  // index. A flat geometry still counts as a solid: ConcavePolygon.dae has an extent of 0 along x
  // and so one edge of zero length.
  struct Case {
    std::string file;
    std::string group;  // empty: one top-level solid
    std::vector<Expected> solids;
  } cases[] = {
      {"cube_triangulate.dae", "", {{"Box", cube_size, cube_min}}},
      {"cube_UTF8BOM.dae", "", {{"日本語", cube_size, cube_min}}},
      {"cube_UTF16LE.dae", "", {{"日本語", cube_size, cube_min}}},
      {"sphere.dae", "", {{"pSphere1", {0.02, 0.02, 0.02}, {-0.01, -0.01, -0.01}}}},
      {"ConcavePolygon.dae", "", {{"Mesh_Object", {0, 1.485, 1.485}, {-1.146, 1.6575, 1.6055}}}},
      {"teapot_instancenodes.DAE",
       "unnamed_scene",
       {{"Teapot01", teapot_size, {-1.755254808, 0, -1.171349956}},
        {"Teapot01", teapot_size, {-4.823608336, 0, -1.236898212}}}},
  };
  // The ASSERT lines guard the indexing that follows them. They leave the whole test at the first
  // file that fails, while the EXPECT lines let the remaining files run.
  for (const Case& c : cases) {
    TMebModel m = read_collada_file(fixture(c.file));
    ASSERT_EQ(m.entities.size(), 1u) << c.file;
    // An empty group name in the table also decides the expected kind: a scene with one instance
    // gives a bare solid, a scene with several gives a group around them.
    EXPECT_EQ(m.entities[0].kind, c.group.empty() ? TMebKind::solid : TMebKind::group) << c.file;
    if (!c.group.empty()) {
      EXPECT_EQ(m.entities[0].name, c.group);
    }
    const auto& solids = solids_of(m);
    ASSERT_EQ(solids.size(), c.solids.size()) << c.file;
    for (std::size_t i = 0; i < solids.size(); ++i) expect_solid(solids[i], c.solids[i], c.file);
  }
}

TEST(MeshloadFiles, EncodingsAndPiecesReadAlike) {
  const TMebModel utf8 = read_collada_file(fixture("cube_UTF8BOM.dae"));
  // Whole models are compared, so the Japanese solid name must decode to the same text from both
  // encodings, not just the numbers.
  EXPECT_EQ(read_collada_file(fixture("cube_UTF16LE.dae")), utf8);
  // The same document as UTF-16 BE: every byte pair of the LE file swapped, the mark too.
  std::string be = read_bytes(fixture("cube_UTF16LE.dae"));
  // The swap below makes a big-endian file only if this one starts with the little-endian mark FF
  // FE, which then becomes FE FF. If the fixture were saved in another encoding, the test would
  // stop here and not fail with a misleading parse error.
  ASSERT_EQ(be.substr(0, 2), "\xFF\xFE");
  // The bound i + 1 < size keeps the swap inside the string even if the file had an odd number of
  // bytes.
  for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
  EXPECT_EQ(read_collada(be), utf8);
  // Read whole and read in pieces: the teapot's arrays cross a piece boundary.
  const std::string teapot = fixture("teapot_instancenodes.DAE");
  // read_collada gets the complete bytes in one string, while read_collada_file reads from disk.
  // Equal models mean that the places where the file is split leave no mark on the result.
  EXPECT_EQ(read_collada(read_bytes(teapot)), read_collada_file(teapot));
}

// The digit 1 lands on byte 65535, the last of the first 65536, and ".5" opens the next piece. A
// reader that ended a number at the end of a piece would see "1" and ".5", seven numbers where the
// count says 6.
TEST(MeshloadFiles, NumberCutByAPieceBoundary) {
  // "1.5" starts one byte before the end of the first 64 KiB piece of the file.
  const std::string head = "<?xml version=\"1.0\"?>\n<!--";
  // The document is kept to what a solid needs: it has no asset, no accessor and no scene element.
  // The array is then read as packed triples, and the only visual scene is the one used.
  const std::string rest_open =
      "-->\n<COLLADA><library_geometries><geometry id=\"g\"><mesh><source id=\"p\">"
      "<float_array id=\"a\" count=\"6\">";
  const std::string rest_close =
      " 0 0 -2 0 0</float_array></source><vertices id=\"v\"><input semantic=\"POSITION\" "
      "source=\"#p\"/></vertices></mesh></geometry></library_geometries>"
      "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\"><instance_geometry "
      "url=\"#g\"/></node></visual_scene></library_visual_scenes></COLLADA>";
  // The filler makes head, filler and rest_open come to 65535 bytes together. The next two steps
  // take one dash off and put one blank on, so this length still holds after them.
  std::string doc = head + std::string(65535 - head.size() - rest_open.size(), '-');
  doc.resize(doc.size() - 1);  // no "--" run may end the comment early: pad with blanks
  // Every second dash becomes a blank, beginning right after the opening mark of the comment, so
  // no two dashes stand side by side. The blank added after the loop separates the last of them
  // from the closing mark, since XML forbids a double dash inside a comment.
  for (std::size_t i = head.size(); i < doc.size(); i += 2) doc[i] = ' ';
  doc += ' ';
  doc += rest_open;
  // Everything rests on this length: one byte more or less and the number would no longer straddle
  // the boundary, and the test would pass without testing anything.
  ASSERT_EQ(doc.size(), 65535u);
  doc += "1.5" + rest_close;
  scratch::Folder dir;
  scratch::write_file(dir / "cut.dae", doc);
  TMebModel m = read_collada_file(dir / "cut.dae");
  ASSERT_EQ(solids_of(m).size(), 1u);
  // The points are (1.5, 0, 0) and (-2, 0, 0), so the x extent is 1.5 + 2 = 3.5 and the others are
  // 0. These values are exact in binary, so plain equality is enough.
  EXPECT_EQ(solids_of(m)[0].edges, (Edges{{{3.5, 0, 0}, {0, 0, 0}, {0, 0, 0}}}));
}

// ---- small documents ---------------------------------------------------------------------

std::string geometry(const std::string& id, const std::string& positions) {
  // The numbers are counted as a reader would split them, at any run of blanks, so the count
  // attribute agrees with the content. For unit_box that is 9 numbers, hence 3 points in the
  // accessor. A count that differs from the content is an error the converter reports.
  std::istringstream in(positions);
  std::size_t n = 0;
  for (std::string t; in >> t;) ++n;
  // The other ids are built from the geometry's own, so several geometries can share a document
  // without clashing. The name "geo-" plus id is what an unnamed node's solid ends up with. The
  // triangles are left empty because the box is taken from the positions alone.
  return "<geometry id=\"" + id + "\" name=\"geo-" + id + "\"><mesh><source id=\"" + id +
         "-pos\"><float_array id=\"" + id + "-arr\" count=\"" + std::to_string(n) + "\">" +
         positions + "</float_array><technique_common><accessor source=\"#" + id +
         "-arr\" count=\"" + std::to_string(n / 3) +
         "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
         "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
         "<vertices id=\"" +
         id + "-v\"><input semantic=\"POSITION\" source=\"#" + id +
         "-pos\"/></vertices><triangles count=\"0\"><input semantic=\"VERTEX\" source=\"#" + id +
         "-v\" offset=\"0\"/></triangles></mesh></geometry>";
}

// A document: asset, geometries, other libraries, then one visual scene "vs" named "Scene".
std::string collada(const std::string& nodes, const std::string& geometries,
                    const std::string& asset = "", const std::string& libraries = "") {
  // All parameters are pasted in as raw XML, so a caller can also pass broken or unusual markup.
  // With an empty asset the expected results are in metres with Y up, and the scene element at the
  // end selects the only visual scene.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
         "<asset>" +
         asset +
         "</asset>\n"
         "<library_geometries>" +
         geometries + "</library_geometries>\n" + libraries +
         "\n<library_visual_scenes><visual_scene id=\"vs\" name=\"Scene\">" + nodes +
         "</visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#vs\"/></scene>\n</COLLADA>\n";
}

// The geometry "g" spans (1, 0, 0) to (2, 1, 1).
const std::string unit_box = geometry("g", "1 0 0  2 1 1  1.5 0.5 0.5");
// Refers to the geometry by its id "g", so each document that uses this string must also define a
// geometry with that id.
const std::string instance = "<instance_geometry url=\"#g\"/>";

// The geometry's box carried through the node's world transform: corner = world x (1, 0, 0),
// edges = the world transform's axes times the box's extents.
TEST(MeshloadTransforms, NodeTransformsUnitAndUpAxis) {
  const Edges unturned{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const Edges quarter_z{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};  // x -> y, y -> -x
  const Edges quarter_y{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};  // x -> -z, z -> x
  // The sine and cosine of 45 degrees, about 0.7071.
  const double h = std::sqrt(0.5);
  // The order of the transforms matters. With the translation written first, the corner (1, 0, 0)
  // is turned to (0, 1, 0) and then moved to (10, 1, 0). With the rotation written first, it is
  // moved to (11, 0, 0) and then turned to (0, 11, 0). The matrix case shows that rows are read as
  // rows: (1, 0, 0) gives 0 + 5, 6 and -1 + 7, that is (5, 6, 6).
  struct Case {
    std::string what, nodes, asset, libraries;
    TMebVector corner;
    Edges edges;
  } cases[] = {
      {"no transform", "<node id=\"n\">" + instance + "</node>", "", "", {1, 0, 0}, unturned},
      {"translate",
       "<node id=\"n\"><translate>10 0 0</translate>" + instance + "</node>",
       "",
       "",
       {11, 0, 0},
       unturned},
      {"quarter turn about z",
       "<node id=\"n\"><rotate>0 0 1 90</rotate>" + instance + "</node>",
       "",
       "",
       {0, 1, 0},
       quarter_z},
      // The box stays turned: its edges are not widened to the bounds of the turned box.
      {"eighth turn about z",
       "<node id=\"n\"><rotate>0 0 1 45</rotate>" + instance + "</node>",
       "",
       "",
       {h, h, 0},
       {{{h, h, 0}, {-h, h, 0}, {0, 0, 1}}}},
      // A zero angle is the identity, whatever the axis; some modellers write it so.
      {"zero angle about a zero axis",
       "<node id=\"n\"><rotate>0 0 0 0</rotate><translate>10 0 0</translate>" + instance +
           "</node>",
       "",
       "",
       {11, 0, 0},
       unturned},
      {"translate then rotate: the rotation acts first",
       "<node id=\"n\"><translate>10 0 0</translate><rotate>0 0 1 90</rotate>" + instance +
           "</node>",
       "",
       "",
       {10, 1, 0},
       quarter_z},
      {"rotate then translate",
       "<node id=\"n\"><rotate>0 0 1 90</rotate><translate>10 0 0</translate>" + instance +
           "</node>",
       "",
       "",
       {0, 11, 0},
       quarter_z},
      {"scale stretches the edges and moves the corner",
       "<node id=\"n\"><scale>2 3 4</scale>" + instance + "</node>",
       "",
       "",
       {2, 0, 0},
       {{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}}},
      {"a mirror turns an edge round",
       "<node id=\"n\"><scale>-1 1 1</scale>" + instance + "</node>",
       "",
       "",
       {-1, 0, 0},
       {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
      {"matrix row by row",
       "<node id=\"n\"><matrix>0 0 1 5  0 1 0 6  -1 0 0 7  0 0 0 1</matrix>" + instance + "</node>",
       "",
       "",
       {5, 6, 6},
       quarter_y},
      {"a shearing matrix keeps the shear",
       "<node id=\"n\"><matrix>1 0.5 0 0  0 1 0 0  0 0 1 0  0 0 0 1</matrix>" + instance +
           "</node>",
       "",
       "",
       {1, 0, 0},
       {{{1, 0, 0}, {0.5, 1, 0}, {0, 0, 1}}}},
      {"nested nodes",
       "<node id=\"a\"><translate>1 0 0</translate><node id=\"b\"><translate>0 2 0</translate>" +
           instance + "</node></node>",
       "",
       "",
       {2, 2, 0},
       unturned},
      {"a turned parent turns its child's offset",
       "<node id=\"a\"><rotate>0 0 1 90</rotate><node id=\"b\"><translate>10 0 0</translate>" +
           instance + "</node></node>",
       "",
       "",
       {0, 11, 0},
       quarter_z},
      {"instance of a library node",
       "<node id=\"user\"><translate>0 5 0</translate><instance_node url=\"#lib\"/></node>",
       "",
       "<library_nodes><node id=\"lib\"><translate>0 0 3</translate>" + instance +
           "</node></library_nodes>",
       {1, 5, 3},
       unturned},
      {"millimetre unit",
       "<node id=\"n\"><translate>1000 0 0</translate>" + instance + "</node>",
       "<unit meter=\"0.001\" name=\"millimetre\"/>",
       "",
       {1.001, 0, 0},
       {{{0.001, 0, 0}, {0, 0.001, 0}, {0, 0, 0.001}}}},
      // Z_UP: (x, y, z) -> (x, z, -y), the box too; X_UP: (x, y, z) -> (-y, x, z).
      {"z up",
       "<node id=\"n\"><translate>10 20 30</translate>" + instance + "</node>",
       "<up_axis>Z_UP</up_axis>",
       "",
       {11, 30, -21},
       unturned},
      {"x up",
       "<node id=\"n\"><translate>10 20 30</translate>" + instance + "</node>",
       "<up_axis> X_UP </up_axis>",
       "",
       {-21, 11, 30},
       unturned},
      {"z up: a turn about z becomes one about y",
       "<node id=\"n\"><rotate>0 0 1 90</rotate>" + instance + "</node>",
       "<up_axis>Z_UP</up_axis>",
       "",
       {-1, 0, -1},
       quarter_y},
  };
  // Under Z_UP the geometry's box is converted as well as the node's transform. The box from (1,
  // 0, 0) to (2, 1, 1) becomes one with minimum corner (1, 0, -1). The quarter turn about z
  // becomes one about y, which takes x to -z and z to x, so that corner goes to (-1, 0, -1).
  // Converting only the transform would leave the box at a wrong place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMebModel m = read_collada(collada(c.nodes, unit_box, c.asset, c.libraries));
    ASSERT_EQ(m.entities.size(), 1u);
    // With a single instance the solid is the top-level entity itself, and expect_placed checks
    // its kind first, so a group around it would be reported.
    expect_placed(m.entities[0], c.corner, c.edges);
  }
}

// The reader streams and the walk keeps its own stack: nesting has no limit of its own, far
// beyond that of the XML layer's tree.
TEST(MeshloadTransforms, NodesNestedThousandsDeepAreWalked) {
  // Each level moves its content by 1 along x, so the innermost frame is at 10000 and the box,
  // which starts at x = 1, ends up at 10001. One level skipped or applied twice would show in the
  // corner.
  constexpr int depth = 10000;
  std::string nodes;
  for (int i = 0; i < depth; ++i)
    nodes += "<node id=\"n" + std::to_string(i) + "\"><translate>1 0 0</translate>";
  // Only the innermost node holds a geometry. That is why the one solid is called n9999, after the
  // node that instantiates it and not after an outer one.
  nodes += instance;
  for (int i = 0; i < depth; ++i) nodes += "</node>";
  TMebModel m = read_collada(collada(nodes, unit_box));
  ASSERT_EQ(solids_of(m).size(), 1u);
  expect_solid(solids_of(m)[0], {"n9999", {1, 1, 1}, {depth + 1, 0, 0}}, "deep");
}

// In the first array, offset 1 and stride 4 put the elements at indices 1 and 5, which gives the
// points (1, 0, 0) and (2, 1, 1). Reading it as packed triples would pull a 99 into the
// coordinates and make the box nearly a hundred wide.
TEST(MeshloadTransforms, AccessorStrideAndOffsetAndASourceWithout) {
  // Elements of four numbers from the second one on: the 99s are no coordinates.
  const std::string strided =
      "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"a\" count=\"9\">99 1 0 0 99 2 "
      "1 1 99</float_array><technique_common><accessor source=\"#a\" count=\"2\" stride=\"4\" "
      "offset=\"1\"/></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" "
      "source=\"#p\"/></vertices></mesh></geometry>";
  // This array has neither a count nor an accessor, so its six numbers are two packed points. The
  // POSITION input comes second, behind a NORMAL input whose source does not exist, so the input
  // has to be picked by its semantic and not by its place.
  const std::string plain =
      "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"a\">1 0 0 2 1 1"
      "</float_array></source><vertices id=\"v\"><input semantic=\"NORMAL\" source=\"#x\"/>"
      "<input semantic=\"POSITION\" source=\"#p\"/></vertices></mesh></geometry>";
  for (const std::string& g : {strided, plain}) {
    TMebModel m = read_collada(collada("<node id=\"n\">" + instance + "</node>", g));
    ASSERT_EQ(solids_of(m).size(), 1u);
    // Neither the node nor the geometry has a name, so the solid takes the node's id. The start of
    // the geometry's text serves as the label that tells the two documents apart.
    expect_solid(solids_of(m)[0], {"n", {1, 1, 1}, {1, 0, 0}}, g.substr(0, 60));
  }
}

// The vertices element comes after the arrays, so while the arrays stream past it is not yet known
// which of them holds positions. A fault in an array may therefore count only once that array is
// used as positions. The same kinds of fault are refused in RefusedWithTheReason, where they sit
// in the position array.
TEST(MeshloadTransforms, FaultsOutsideThePositionsDoNotMatter) {
  // Normals with a tool's NaN text and a wrong count, and an unused broken array.
  const std::string g =
      "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"a\" count=\"6\">1 0 0 2 1 1"
      "</float_array></source><source id=\"n\"><float_array id=\"na\" count=\"9\">0 1 0 "
      "1.#QNAN 1.#QNAN 1.#QNAN</float_array></source><source id=\"u\"><float_array id=\"ua\" "
      "count=\"x\">" +
      std::string(100, '7') +
      "</float_array></source><vertices id=\"v\">"
      "<input semantic=\"POSITION\" source=\"#p\"/><input semantic=\"NORMAL\" source=\"#n\"/>"
      "</vertices></mesh></geometry>";
  TMebModel m = read_collada(collada("<node id=\"n\">" + instance + "</node>", g));
  ASSERT_EQ(solids_of(m).size(), 1u);
  expect_solid(solids_of(m)[0], {"n", {1, 1, 1}, {1, 0, 0}}, "normals with NaN");
}

// A solid takes the node's name, or else the node's id, or else the geometry's name. The three
// nodes of the scene cover these steps in turn and give "a", "b-id" and "geo-g".
TEST(MeshloadTransforms, NamesGroupsAndWhatIsPassedOver) {
  const std::string geometries = unit_box +
                                 "<geometry id=\"empty\" name=\"nothing\"><mesh/></geometry>" +
                                 "<geometry id=\"curve\"><spline/></geometry>";
  // Geometries without positions, cameras and lights add no solid and raise no error, though
  // "#cam" and "#light" are defined nowhere. The node inside the extra element is a tool's private
  // data and must not be walked, although it holds a valid instance.
  const std::string nodes = "<node id=\"a-id\" name=\"a\">" + instance +
                            "</node>"
                            "<node id=\"b-id\">" +
                            instance +
                            "<instance_geometry url=\"#empty\"/></node>"
                            "<node>" +
                            instance +
                            "<instance_geometry url=\"#curve\"/>"
                            "<instance_camera url=\"#cam\"/><instance_light url=\"#light\"/></node>"
                            "<extra><technique profile=\"tool\"><node id=\"hidden\">" +
                            instance + "</node></technique></extra>";
  // A library node takes part only when something in the scene instantiates it. This one is
  // referenced by nothing, so it must not show up as a fourth solid.
  const std::string unused_library =
      "<library_nodes><node id=\"unused\">" + instance + "</node></library_nodes>";
  TMebModel m = read_collada(collada(nodes, geometries, "", unused_library));
  ASSERT_EQ(m.entities.size(), 1u);
  EXPECT_EQ(m.entities[0].kind, TMebKind::group);
  // The group is named after the visual scene, by its name "Scene" and not by its id "vs".
  EXPECT_EQ(m.entities[0].name, "Scene");
  std::vector<std::string> names;
  for (const TMebNode& s : m.entities[0].children) names.push_back(s.name);
  // The whole list is compared, so this checks the document order and the absence of extra solids
  // together with the names.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b-id", "geo-g"}));

  // One instance left: a top-level solid, no group.
  TMebModel one = read_collada(
      collada("<node>" + instance + "<instance_geometry url=\"#empty\"/></node>", geometries));
  // The second instance has no positions and drops out, so grouping depends on how many solids
  // result, not on how many instances the scene writes down.
  ASSERT_EQ(one.entities.size(), 1u);
  EXPECT_EQ(one.entities[0].kind, TMebKind::solid);
  EXPECT_EQ(one.entities[0].name, "geo-g");
}

// The scene element follows both visual scenes, so the choice between them can be made only after
// both have been read. Each scene places one geometry, so entities[0] is the solid itself and its
// name tells which scene was used.
TEST(MeshloadTransforms, TheSceneThatSceneNames) {
  const std::string doc = "<COLLADA><library_geometries>" + unit_box +
                          "</library_geometries>"
                          "<library_visual_scenes>"
                          "<visual_scene id=\"first\"><node name=\"in first\">" +
                          instance +
                          "</node></visual_scene>"
                          "<visual_scene id=\"second\"><node name=\"in second\">" +
                          instance +
                          "</node></visual_scene>"
                          "</library_visual_scenes>";
  EXPECT_EQ(read_collada(doc + "<scene><instance_visual_scene url=\"#second\"/></scene></COLLADA>")
                .entities[0]
                .name,
            "in second");
  // Without a scene element the first visual scene of the document is used.
  EXPECT_EQ(read_collada(doc + "</COLLADA>").entities[0].name, "in first");
}

// ---- the model as the host loads it ---------------------------------------------------------

// The solids of a document's model file as the host loads it, each transformation then reset
// to the identity as the import does before it places a model.
std::vector<CEntity*> load_and_reset(CProject& project, const std::string& document) {
  scratch::Folder dir;
  scratch::write_file(dir / "model.dae", document);
  // Goes through a model file on disk, as the host does, so these tests cover writing and loading
  // as well as the conversion.
  convert_collada(dir / "model.dae", dir / "model.meb", meshload_caller_units_per_metre,
                  meshload_model_file_mode);
  project.add_model(load_meb_file(dir / "model.meb"));
  std::vector<CEntity*> solids;
  for (CEntity* top : project.top_level())
    for (CEntity* s : top->solids_below()) {
      // Any placement carried only by an entity's transformation is lost at this point. The places
      // checked by the callers must therefore come from the corner and edges stored in the model
      // file.
      s->set_transformation(lib::float4x4());
      s->apply_changes();
      solids.push_back(s);
    }
  // The pointers refer to entities of the project, in the order its tree lists them. The callers
  // keep the project in a local while they use them.
  return solids;
}

lib::float3 v3(double x, double y, double z) { return lib::make_float3(x, y, z); }

// Two instances of one geometry, which spans (10, 20, 30) to (110, 220, 330) millimetres: the
// first as it is, the second placed otherwise.
TEST(MeshloadLayout, InstancesOfOneGeometryKeepTheirPlacesOnceTheirTransformationIsReset) {
  // Position and size are those of the world bounds. For the quarter turn x becomes -y, so y from
  // 20 to 220 mm gives x from -220 to -20: the position is -0.22 and the size along x is 0.2. For
  // the matrix x becomes z + 500, or 530 to 830 mm, and z becomes -x, or -110 to -10 mm, which
  // gives the position (0.53, 0.02, -0.11).
  struct Case {
    std::string what, transforms;
    lib::float3 position, size;  // of the second, in metres
  } cases[] = {
      {"translated by 500 mm", "<translate>500 0 0</translate>", v3(0.51, 0.02, 0.03),
       v3(0.1, 0.2, 0.3)},
      {"scaled by 3", "<scale>3 3 3</scale>", v3(0.03, 0.06, 0.09), v3(0.3, 0.6, 0.9)},
      {"turned a quarter about z", "<rotate>0 0 1 90</rotate>", v3(-0.22, 0.01, 0.03),
       v3(0.2, 0.1, 0.3)},
      {"placed by a matrix", "<matrix>0 0 1 500  0 1 0 0  -1 0 0 0  0 0 0 1</matrix>",
       v3(0.53, 0.02, -0.11), v3(0.3, 0.2, 0.1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new project for each case: load_and_reset collects from all the top-level entities of the
    // project, so solids of an earlier case would be counted again and shift the indices.
    auto project = platform::make_com<CProject>(std::make_shared<CallLog>());
    const auto solids = load_and_reset(
        *project, collada("<node id=\"first\">" + instance + "</node><node id=\"second\">" +
                              c.transforms + instance + "</node>",
                          geometry("g", "10 20 30  110 220 330"), "<unit meter=\"0.001\"/>"));
    ASSERT_EQ(solids.size(), 2u);
    // The first instance is checked in each case too, so that placing the second one does not move
    // or resize the geometry they share.
    EXPECT_TRUE(test_support::near3(solids[0]->position(), v3(0.01, 0.02, 0.03)));
    EXPECT_TRUE(test_support::near3(solids[0]->size(), v3(0.1, 0.2, 0.3)));
    EXPECT_TRUE(test_support::near3(solids[1]->position(), c.position));
    EXPECT_TRUE(test_support::near3(solids[1]->size(), c.size));
  }
}

// Turned by an eighth about z, the box's world bounds are those of its turned corners; turned
// back by its own transformation, it is the geometry's box again, not those bounds turned.
TEST(MeshloadLayout, ATurnedBoxStaysTurnedRatherThanWidened) {
  auto project = platform::make_com<CProject>(std::make_shared<CallLog>());
  const auto solids = load_and_reset(
      *project,
      collada("<node id=\"n\"><rotate>0 0 1 45</rotate>" + instance + "</node>", unit_box));
  ASSERT_EQ(solids.size(), 1u);
  CEntity& s = *solids[0];
  const double h = std::sqrt(0.5);
  // Its corners (1, 0, 0), (2, 0, 0), (1, 1, 0) and (2, 1, 0) turned.
  EXPECT_TRUE(test_support::near3(s.position(), v3(0, h, 0)));
  // The turned corners are (h, h), (2h, 2h), (0, 2h) and (h, 3h) in x and y. They span 0 to 2h and
  // h to 3h, which gives the position (0, h, 0) and a size of 2h, about 1.414, both ways.
  EXPECT_TRUE(test_support::near3(s.size(), v3(2 * h, 2 * h, 1)));
  lib::float4x4 back;
  lib::rotate_z(back, -std::numbers::pi / 4);
  // Turning back by the same angle separates the two ways of storing the box. The true edges
  // return to the unit box. Had the bounds been stored instead, a square of side 1.414 would be
  // turned by an eighth and span 2 both ways.
  s.set_transformation(back);
  EXPECT_TRUE(test_support::near3(s.position(), v3(1, 0, 0)));
  EXPECT_TRUE(test_support::near3(s.size(), v3(1, 1, 1)));
}

// ---- bad documents -----------------------------------------------------------------------

std::string message_of(const std::string& document) {
  // The text "(converted)" stands for a document that was accepted. It matches none of the
  // expected messages, so a missing refusal fails with a readable result. Only EMeshload is asked
  // for, so a bad document has to be reported with that type.
  return test_support::message_of<EMeshload>([&] { read_collada(document); }, "(converted)");
}

// Nodes n0 ... n{levels-1}, each instantiating the next one twice; the last holds `leaf`.
std::string doubling_nodes(int levels, const std::string& leaf) {
  // The text grows with the number of levels but the instantiated tree doubles at each one: L
  // levels give 2^L - 1 nodes and 2^(L-1) copies of the leaf. Three levels, for example, give 7
  // nodes and 4 leaves.
  std::string lib = "<library_nodes>";
  for (int i = 0; i < levels; ++i) {
    std::string next = "#n" + std::to_string(i + 1);
    lib += "<node id=\"n" + std::to_string(i) + "\">" +
           (i + 1 < levels
                ? "<instance_node url=\"" + next + "\"/><instance_node url=\"" + next + "\"/>"
                : leaf) +
           "</node>";
  }
  return lib + "</library_nodes>";
}

TEST(MeshloadBadInput, RefusedWithTheReason) {
  const std::string placed = "<node id=\"n\">" + instance + "</node>";
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE COLLADA [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><COLLADA><asset><up_axis>&b;</up_axis></asset></"
      "COLLADA>";
  // Builds a document whose node "n" places geometry "g", leaving the array and its accessor to
  // the caller. An empty accessor leaves an empty technique_common, and the array is then read as
  // packed points.
  auto with_positions = [&](const std::string& array, const std::string& accessor) {
    return collada(placed,
                   "<geometry id=\"g\"><mesh><source id=\"p\">" + array + "<technique_common>" +
                       accessor +
                       "</technique_common></source>"
                       "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
                       "</mesh></geometry>");
  };
  std::string cut = read_bytes(fixture("cube_triangulate.dae"));
  // The cut falls between two elements, so all the markup up to there is well formed and the only
  // fault is that the root is not closed. The fixture must contain this tag: if find returned
  // npos, resize would throw.
  cut.resize(cut.find("<library_visual_scenes>"));
  // Accessor cases: 3 points of stride 3 need 9 numbers where 6 are held. One point at offset 4
  // needs indices 4 to 6, and 5 is the last. The count 18446744073709551615 is the largest 64-bit
  // unsigned value, so multiplying it by the stride overflows and the check must still refuse it.
  // Coordinates of -1e308 and 1e308 are each finite, but their distance of 2e308 exceeds a double.
  struct Case {
    std::string document, message;
  } cases[] = {
      {"", "line 1: no element found"},
      {"not xml", "line 1: syntax error"},
      {"<?xml version=\"1.0\"?>\n<root/>", "line 2: not a Collada document (root element <root>)"},
      {cut, "no element found"},
      {laughs, "line 1: entity declarations are not accepted"},
      {collada("<node id=\"n\"><instance_geometry url=\"#missing\"/></node>", unit_box),
       "instance_geometry \"#missing\" not found"},
      {collada("<node id=\"n\"><instance_geometry url=\"other.dae#g\"/></node>", unit_box),
       "instance_geometry \"other.dae#g\" is not a reference into this document"},
      {collada("<node id=\"n\"><instance_geometry/></node>", unit_box),
       "<instance_geometry> without url"},
      {collada("<node id=\"n\"><instance_node url=\"#nowhere\"/></node>", unit_box),
       "instance_node \"#nowhere\" not found"},
      {collada("<node id=\"a\"><instance_node url=\"#b\"/></node>", unit_box, "",
               "<library_nodes><node id=\"b\">" + instance +
                   "<instance_node url=\"#a\"/></node></library_nodes>"),
       "node \"a\" is instantiated inside itself"},
      {collada("<node id=\"a\"><node id=\"b\"><instance_node url=\"#a\"/></node></node>", unit_box),
       "node \"a\" is instantiated inside itself"},
      {collada("<node id=\"n\"><lookat>0 0 1 0 0 0 0 1 0</lookat>" + instance + "</node>",
               unit_box),
       "<lookat> transforms are not supported"},
      {collada("<node id=\"n\"><skew>45 0 1 0 1 0 0</skew>" + instance + "</node>", unit_box),
       "<skew> transforms are not supported"},
      {collada("<node id=\"n\"><rotate>0 0 0 90</rotate>" + instance + "</node>", unit_box),
       "<rotate> about a zero axis"},
      {collada(
           "<node id=\"n\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0</matrix>" + instance + "</node>",
           unit_box),
       "<matrix> needs 16 finite numbers"},
      {collada("<node id=\"n\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1</matrix>" + instance +
                   "</node>",
               unit_box),
       "<matrix> needs 16 finite numbers"},
      {collada(
           "<node id=\"n\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1</matrix>" + instance + "</node>",
           unit_box),
       "<matrix> is no affine transform (fourth row other than 0 0 0 1)"},
      {collada("<node id=\"n\"><translate>1 2 x</translate>" + instance + "</node>", unit_box),
       "<translate> needs 3 finite numbers"},
      {collada("<node id=\"n\"><scale>1 1 INF</scale>" + instance + "</node>", unit_box),
       "<scale> needs 3 finite numbers"},
      {with_positions("<float_array id=\"a\" count=\"3\">0 1.#QNAN 0</float_array>", ""),
       "float_array \"a\" holds \"1.#QNAN\", not a finite number"},
      {with_positions(
           "<float_array id=\"a\" count=\"3\">0 " + std::string(65, '1') + " 0</float_array>", ""),
       "float_array \"a\" holds \"" + std::string(64, '1') + "...\", not a finite number"},
      {with_positions("<float_array id=\"a\" count=\"7\">0 0 0 1 1 1</float_array>", ""),
       "float_array \"a\" holds 6 numbers, its count says \"7\""},
      {with_positions("<float_array id=\"a\" count=\"lots\">0 0 0</float_array>", ""),
       "float_array \"a\" holds 3 numbers, its count says \"lots\""},
      {with_positions("<float_array id=\"a\">0 0 0 1 1 1</float_array>",
                      "<accessor source=\"#a\" count=\"3\" stride=\"3\"/>"),
       "geometry \"g\": position accessor reaches past its float_array"},
      {with_positions("<float_array id=\"a\">0 0 0 1 1 1</float_array>",
                      "<accessor source=\"#a\" count=\"1\" stride=\"3\" offset=\"4\"/>"),
       "geometry \"g\": position accessor reaches past its float_array"},
      {with_positions("<float_array id=\"a\">0 0 0 1 1 1</float_array>",
                      "<accessor source=\"#a\" count=\"18446744073709551615\" stride=\"3\"/>"),
       "geometry \"g\": position accessor reaches past its float_array"},
      {with_positions("<float_array id=\"a\">0 0 0 1 1 1</float_array>",
                      "<accessor source=\"#a\" count=\"3\" stride=\"2\"/>"),
       "geometry \"g\": position accessor stride below 3"},
      {with_positions("<float_array id=\"a\">0 0 0 1 1 1</float_array>",
                      "<accessor source=\"#b\" count=\"2\" stride=\"3\"/>"),
       "geometry \"g\": accessor source \"#b\" not found"},
      {with_positions("<float_array id=\"a\">0 0 0 1 1</float_array>", ""),
       "geometry \"g\": position float_array does not hold whole points"},
      {with_positions("<float_array id=\"a\">-1e308 0 0 1e308 0 0</float_array>", ""),
       "solid \"n\" is too large"},
      {collada(placed,
               "<geometry id=\"g\"><mesh><vertices id=\"v\"><input semantic=\"POSITION\" "
               "source=\"#nope\"/></vertices></mesh></geometry>"),
       "geometry \"g\": position source \"#nope\" not found"},
      {collada(placed, unit_box + geometry("g", "0 0 0")), "geometry id \"g\" is not unique"},
      {collada(placed, unit_box, "<unit meter=\"0\"/>"),
       "<unit> meter \"0\" is not a positive number"},
      {collada(placed, unit_box, "<unit meter=\"-1\"/>"),
       "<unit> meter \"-1\" is not a positive number"},
      {collada(placed, unit_box, "<unit meter=\"inch\"/>"),
       "<unit> meter \"inch\" is not a positive number"},
      {collada(placed, unit_box, "<up_axis>W_UP</up_axis>"),
       "<up_axis> \"W_UP\" is not X_UP, Y_UP or Z_UP"},
      {"<COLLADA><library_geometries>" + unit_box + "</library_geometries></COLLADA>",
       "no visual scene"},
      {"<COLLADA><library_visual_scenes><visual_scene id=\"s\"/></library_visual_scenes><scene>"
       "<instance_visual_scene url=\"#t\"/></scene></COLLADA>",
       "visual scene \"#t\" not found"},
      {collada("", unit_box), "the visual scene places no geometry with positions"},
      {collada(placed + "<node id=\"many\"><instance_node url=\"#n0\"/></node>", unit_box, "",
               doubling_nodes(21, "")),
       "the scene instantiates more than 1000000 nodes"},
      {collada("<node id=\"many\"><instance_node url=\"#n0\"/></node>", unit_box, "",
               doubling_nodes(18, instance)),
       "more than 99999 geometry instances"},
  };
  // The last two cases reach different limits. 21 levels make 2097151 nodes, past 1000000. 18
  // levels make only 262143 nodes but 2^17 = 131072 geometry instances, past 99999, so the second
  // limit is met before the first. Just the start of a document is printed on failure.
  for (const Case& c : cases)
    EXPECT_THAT(message_of(c.document), HasSubstr(c.message)) << c.document.substr(0, 300);
}

// Read from a file, the message starts with the path. The whole text is compared here, while the
// table above looks only for a part of messages from documents in memory.
TEST(MeshloadBadInput, ACameraOnlyFileOfARealTool) {
  try {
    read_collada_file(fixture("cameras.dae"));
    // Reached only if nothing was thrown; without this line an accepted file would let the test
    // pass in silence.
    FAIL() << "converted";
  } catch (const EMeshload& e) {
    EXPECT_EQ(e.message(),
              fixture("cameras.dae") + ": the visual scene places no geometry with positions");
  }
}

// ---- the conversion call -----------------------------------------------------------------

TEST(MeshloadConvert, WritesTheModelFileThatReadsBack) {
  scratch::Folder dir;
  for (const char* name : {"cube_UTF16LE.dae", "teapot_instancenodes.DAE", "sphere.dae"}) {
    // The slash binds before the plus, so the suffix is added to the finished path and the files
    // are called, for example, sphere.dae.meb. Each fixture thus gets a target of its own in the
    // shared folder.
    const std::string meb = dir / std::string(name) + ".meb";
    convert_collada(fixture(name), meb, meshload_caller_units_per_metre, meshload_model_file_mode);
    // The model read back is held against one read straight from the document, so a name or number
    // lost or altered in writing would show. The fixtures cover a name outside ASCII, a group of
    // two solids and small extents.
    EXPECT_EQ(load_meb_file(meb), read_collada_file(fixture(name))) << name;
  }
}

TEST(MeshloadConvert, FailuresWriteNothingAndKeepWhatWasThere) {
  scratch::Folder dir;
  const std::string meb = dir / "model.meb";
  const std::string cube = fixture("cube_triangulate.dae");
  // Caught as platform::Exception because the cases mix refused documents with failures to open a
  // file. The version comes in as an int and is narrowed to the single byte the call takes; the
  // values used, 1, 2 and 255, all fit.
  auto message_of_convert = [&](const std::string& dae, double units, int version) {
    return test_support::message_of<platform::Exception>(
        [&] { convert_collada(dae, meb, units, static_cast<std::uint8_t>(version)); },
        "(converted)");
  };
  // Each case spoils one argument and keeps the others valid, so the message can come from that
  // one alone. NaN and infinity have their own rows because a plain test for "zero or less" is
  // false for both and would let them through.
  struct Case {
    std::string dae;
    double units;
    int version;
    std::string message;
  } cases[] = {
      {fixture("cameras.dae"), 1000, 2,
       fixture("cameras.dae") + ": the visual scene places no geometry with positions"},
      {dir / "absent.dae", 1000, 2,
       dir / "absent.dae" + ": cannot open: No such file or directory"},
      {cube, 1000, 1, "conversion mode 1 is not supported (only 2, a model file)"},
      {cube, 1000, 255, "conversion mode 255 is not supported (only 2, a model file)"},
      {cube, 0, 2, "caller's units per metre is not a positive number"},
      {cube, -1000, 2, "caller's units per metre is not a positive number"},
      {cube, std::numeric_limits<double>::quiet_NaN(), 2,
       "caller's units per metre is not a positive number"},
      {cube, std::numeric_limits<double>::infinity(), 2,
       "caller's units per metre is not a positive number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of_convert(c.dae, c.units, c.version), c.message);
    // The folder is listed as a whole, so a partly written target or a leftover under another name
    // would be found too. All the cases share the folder, so a file left by one would also show in
    // the next.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{}) << c.message;
  }
  // A model file already there stays as it was.
  scratch::write_file(meb, "meb 2\n");
  EXPECT_THAT(message_of_convert(fixture("cameras.dae"), 1000, 2), HasSubstr("no geometry"));
  EXPECT_EQ(read_bytes(meb), "meb 2\n");
  // The old file must be the only one in the folder, so a failed conversion may not leave anything
  // beside it either.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"model.meb"});
}

// The document is valid and so are the units and the mode, so the refusal can only come from
// source and target being the same path. Writing the model there would destroy the document being
// converted.
TEST(MeshloadConvert, NeverReplacesItsOwnDocument) {
  scratch::Folder dir;
  const std::string dae = dir / "part.dae";
  fs::copy_file(fixture("cube_triangulate.dae"), dae);
  EXPECT_THROW(convert_collada(dae, dae, 1000, 2), EMeshload);
  // Compared with the fixture it was copied from, since the exception alone would not show whether
  // the file had been touched before the refusal.
  EXPECT_EQ(read_bytes(dae), read_bytes(fixture("cube_triangulate.dae")));
  // Here the document is fine and the target's folder does not exist. The failure is one of file
  // handling, with a type other than EMeshload.
  EXPECT_THROW(convert_collada(dae, dir / "no/folder/part.meb", 1000, 2), platform::EInOutError);
}

// ---- the plug-in object --------------------------------------------------------------------

TEST(MeshloadPlugin, ConvertsThroughItsInterfaceAndRecordsEveryCall) {
  scratch::Folder dir;
  // A folder name outside ASCII, so the wide paths must arrive as the right UTF-8 names.
  const std::string folder = dir / "Küche 日本";
  fs::create_directories(folder);
  fs::copy_file(fixture("cube_UTF8BOM.dae"), folder + "/part 1.dae");
  const std::u16string wide_folder = platform::to_wide(folder);

  auto log = std::make_shared<CallLog>();
  // Recording is switched on before the first call, because the end of the test expects the log to
  // name all five.
  log->set_recording(true);
  auto meshload = platform::make_com<CMeshload>(log);
  // The conversions go through the queried interface, as a host would make them, while the record
  // of calls is read from the object itself further down.
  auto importer = meshload.query<host::IMeshImport>();
  ASSERT_TRUE(importer);
  const std::u16string good = wide_folder + u"/part 1.dae", good_meb = wide_folder + u"/part 1.meb";
  const std::u16string cameras = platform::to_wide(fixture("cameras.dae"));
  // D800 is the first half of a surrogate pair and no second half follows, so the path has no
  // valid UTF-8 form. The hex escape ends at the dot, which is not a hex digit.
  const std::u16string lone = wide_folder + u"/x\xD800.meb";
  // The interface reports success or failure as a bool and lets no exception out; the reason for a
  // failure is found in the record of the call.
  EXPECT_TRUE(importer->convert(good, good_meb, 1000.0, 2));
  EXPECT_FALSE(importer->convert(cameras, wide_folder + u"/cameras.meb", 1000.0, 2));
  EXPECT_FALSE(importer->convert(good, lone, 1000.0, 2));
  EXPECT_FALSE(importer->convert(good, wide_folder + u"/v1.meb", 25.4, 1));
  // As a C string this path would end at the NUL and name the good document. The call would then
  // convert a file other than the one the full string names, so the path is refused as a whole.
  EXPECT_FALSE(importer->convert(good + u'\0' + u"x", wide_folder + u"/nul.meb", 1000.0, 2));

  const auto& calls = meshload->calls();
  // Refused calls are recorded as well, including those whose paths could not be converted, so the
  // indices below follow the order of the calls above.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].source, good);
  EXPECT_EQ(calls[0].target, good_meb);
  EXPECT_EQ(calls[0].scale, 1000.0);
  EXPECT_EQ(calls[0].mode, 2);
  EXPECT_TRUE(calls[0].written);
  EXPECT_EQ(calls[0].error, "");
  EXPECT_EQ(calls[1].error,
            fixture("cameras.dae") + ": the visual scene places no geometry with positions");
  EXPECT_EQ(calls[2].error, "path holds a lone surrogate");
  // The arguments are recorded as they were passed, even when the call is refused because of one
  // of them.
  EXPECT_EQ(calls[3].scale, 25.4);
  EXPECT_EQ(calls[3].mode, 1);
  EXPECT_EQ(calls[3].error, "conversion mode 1 is not supported (only 2, a model file)");
  EXPECT_EQ(calls[4].error, "path holds a NUL character");
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_FALSE(calls[i].written) << i;
  EXPECT_EQ(log->call_names(), std::vector<std::string>(5, "IMeshImport.convert"));

  // Only the one model file was written, and it holds the document's model.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    files.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no particular order, so the names are sorted before
  // they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"part 1.dae", "part 1.meb"}));
  // The call passed 1000 units per metre, yet the model equals the one read directly from the
  // document. The caller's unit is checked and recorded but does not scale the stored numbers.
  EXPECT_EQ(load_meb_file(folder + "/part 1.meb"), read_collada_file(fixture("cube_UTF8BOM.dae")));
}
}  // namespace
}  // namespace simhost
