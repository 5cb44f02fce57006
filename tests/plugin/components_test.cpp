// Components through the simulated host, from real Collada models converted into the import's
// "cadData" folder: loaded, turned from y-up, placed, grouped, named, cut and locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "platform/com.h"
#include "platform/sysutils.h"
#include "plugin/import.bxf2.import.h"
#include "simhost/entities.h"
#include "simhost/meshload.h"
#include "simhost/selection.h"
#include "tests/plugin/import_fixture.h"
#include "tests/support/trace_recorder.h"

namespace {

using import_fixture::expect_near3;
using import_fixture::fixture;
using import_fixture::ImportTest;
using import_fixture::tolerance;
using import_fixture::world_min;
using simhost::CEntity;
using simhost::TEntityKind;
using Locks = std::array<platform::WordBool, 3>;

constexpr Locks all_locked{-1, -1, -1};

// The teapot fixture: two unturned instances of one geometry, whose box in the model's own
// (y-up) axes is this, in metres, at these two corners.
const lib::float3 teapot_box = lib::make_float3(3.55411278, 1.74163736, 2.2116034);
const lib::float3 teapot_corners[2] = {lib::make_float3(-1.755254808, 0, -1.171349956),
                                       lib::make_float3(-4.823608336, 0, -1.236898212)};

// A point of the model's y-up axes turned a quarter about x, as the import turns a model.
lib::float3 turned(const lib::float3& p) { return lib::make_float3(p.x, -p.z, p.y); }

class ComponentsTest : public ImportTest {
 protected:
  ComponentsTest() { plugin::set_cad_data_folder(folder / "cadData/"); }

  // The model file of a component, converted as the import command has it converted.
  void convert(const std::string& dae, const std::string& name) {
    scratch::write_file(folder / "cadData/.keep", "");
    simhost::convert_collada(fixture("collada/" + dae), folder / ("cadData/" + name + ".meb"),
                             simhost::meshload_caller_units_per_metre,
                             simhost::meshload_model_file_mode);
  }

  // A container "FACH" in the scene with one function unit: a 10 mm reference block at the
  // unit's origin, then the component links.
  std::unique_ptr<bxf::CBXF> read_unit(const std::string& component_links,
                                       const std::string& library) {
    return read("<node><containerLinks><containerLink referenceId='b'/></containerLinks></node>",
                "<containers><container id='b' modelKey='FACH'><functionUnitLinks>"
                "<functionUnitLink referenceId='f'/></functionUnitLinks></container></containers>"
                "<functionUnits><functionUnit id='f'><partLinks><partLink referenceId='ref'/>"
                "</partLinks><componentLinks>" +
                    component_links +
                    "</componentLinks></functionUnit></functionUnits>"
                    "<parts><part id='ref' modelKey='REF'><geometry xsi:type='Box'>"
                    "<extent>10 10 10</extent></geometry></part></parts>" +
                    library);
  }

  // The article A-100 lists the component number 4711.
  static std::string article_4711() {
    return "<articles><article id='a' articleNumber='A-100'><componentNumbers>"
           "<componentNumber>4711</componentNumber></componentNumbers></article></articles>";
  }

  // Where the entity lies beside the reference block, which the centring moves alike.
  lib::float3 placed(const CEntity& e) const { return world_min(e) - world_min(entity("REF")); }
};

TEST_F(ComponentsTest, AComponentIsLoadedTurnedPlacedGroupedNamedAndLockedAtEveryDepth) {
  convert("teapot_instancenodes.DAE", "A-100_4711");
  const auto model = read_unit(
      "<componentLink referenceId='c'><transformations>"
      "<transformation translation='100 200 300'/></transformations></componentLink>",
      article_4711() + "<components><component id='c' componentNumber='4711'/></components>");
  const auto result = build(*model);

  CEntity& unit = entity("FACH");
  const auto children = unit.children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0], &entity("REF"));
  CEntity& components = *children[1];
  EXPECT_EQ(components.name(), "");
  EXPECT_EQ(components.group_flag(), platform::word_true);
  EXPECT_EQ(components.lock_values(), (Locks{0, 0, 0}));
  EXPECT_EQ(children[2]->name(), "articles");

  // The model's group was dissolved and its two solids grouped again under the file's name,
  // without the walk's flag; the group and all below it are locked.
  CEntity& group = entity("A-100_4711");
  EXPECT_EQ(components.children(), std::vector<CEntity*>{&group});
  EXPECT_EQ(group.kind(), TEntityKind::group);
  EXPECT_EQ(group.group_flag(), 0);
  EXPECT_EQ(group.lock_values(), all_locked);
  const auto solids = group.children();
  ASSERT_EQ(solids.size(), 2u);
  for (const CEntity* solid : solids) {
    EXPECT_EQ(solid->kind(), TEntityKind::solid);
    EXPECT_EQ(solid->name(), "Teapot01");
    EXPECT_EQ(solid->lock_values(), all_locked);
    EXPECT_FALSE(solid->changes_pending());
    // The import's reset leaves the model's place of each teapot in its geometry; the
    // transformation is the import's own: the quarter turn about x takes y to z.
    const lib::float4x4& m = solid->transformation();
    const double turn[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m(r, c), turn[r][c], tolerance) << r << "," << c;
  }

  // Each teapot where the model puts it, turned first, then moved by (100, 200, 300) mm: the
  // two lie apart as in the model, the model's y extent is the group's z.
  expect_near3(world_min(*solids[0]) - world_min(*solids[1]),
               turned(teapot_corners[0] - teapot_corners[1]), "teapots apart");
  lib::float3 lo = teapot_corners[0];
  lib::float3 hi = teapot_corners[0] + teapot_box;
  for (const lib::float3& corner : teapot_corners)
    for (int axis = 0; axis < 3; ++axis) {
      lo.items[axis] = std::min(lo.items[axis], corner.items[axis]);
      hi.items[axis] = std::max(hi.items[axis], corner.items[axis] + teapot_box.items[axis]);
    }
  expect_near3(group.size(), lib::make_float3(hi.x - lo.x, hi.z - lo.z, hi.y - lo.y), "size");
  expect_near3(placed(group), lib::make_float3(0.1 + lo.x, 0.2 - hi.z, 0.3 + lo.y), "placement");

  EXPECT_EQ(result->get_count(), 1);
  EXPECT_TRUE(host.project().selection().entities().empty());
  EXPECT_TRUE(boxes_shown().empty());
}

struct CutCase {
  const char* name;
  const char* transformation;  // of the component link
  const char* machining;       // the one the component links to
  lib::float3 placed, size;    // of the component's group, placed beside the reference
  Locks locks;                 // that the cut step leaves on the loaded solid
};

// By its name: GoogleTest would otherwise print the case's bytes, pointers among them.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The cube fixture, 1 m on each side, is centred on its model's origin, so it lies at x, y and
// z -0.5..0.5 once turned, and the link places that origin.
const CutCase cut_cases[] = {
    {"MinusX",
     "",
     "xsi:type='Cut' orientation='-1 0 0' originalSize='1000' finalSize='800'",
     lib::make_float3(-0.3, -0.5, -0.5),
     lib::make_float3(0.8, 1, 1),
     {0, -1, -1}},
    {"PlusX",
     "",
     "xsi:type='Cut' orientation='1 0 0' originalSize='1000' finalSize='800'",
     lib::make_float3(-0.5, -0.5, -0.5),
     lib::make_float3(0.8, 1, 1),
     {0, -1, -1}},
    {"MinusZ",
     "",
     "xsi:type='Cut' orientation='0 0 -1' originalSize='1000' finalSize='600'",
     lib::make_float3(-0.5, -0.5, -0.1),
     lib::make_float3(1, 1, 0.6),
     {-1, -1, 0}},
    {"DefaultOrientationIsMinusY",
     "",
     "xsi:type='Cut' originalSize='1000' finalSize='700'",
     lib::make_float3(-0.5, -0.2, -0.5),
     lib::make_float3(1, 0.7, 1),
     {-1, 0, -1}},
    {"OriginalWithinATenthOfAMillimetre",
     "",
     "xsi:type='Cut' orientation='-1 0 0' originalSize='1000.05' finalSize='800'",
     lib::make_float3(-0.29995, -0.5, -0.5),
     lib::make_float3(0.8, 1, 1),
     {0, -1, -1}},
    {"OriginalOtherThanTheSize", "",
     "xsi:type='Cut' orientation='-1 0 0' originalSize='1000.2' finalSize='800'",
     lib::make_float3(-0.5, -0.5, -0.5), lib::make_float3(1, 1, 1), all_locked},
    {"FinalSizeZero", "", "xsi:type='Cut' orientation='-1 0 0' originalSize='1000' finalSize='0'",
     lib::make_float3(-0.5, -0.5, -0.5), lib::make_float3(1, 1, 1), all_locked},
    // The link's turn about z takes the cut's -x to -y; the quarter turn about x plays no part.
    {"DirectionTurnedByTheLink",
     "<transformation rotation='0 0 1 90'/>",
     "xsi:type='Cut' orientation='-1 0 0' originalSize='1000' finalSize='800'",
     lib::make_float3(-0.5, -0.3, -0.5),
     lib::make_float3(1, 0.8, 1),
     {-1, 0, -1}},
    {"DrillingIsNoCut",
     "",
     "xsi:type='Drilling' radius='4' depth='12'",
     lib::make_float3(-0.5, -0.5, -0.5),
     lib::make_float3(1, 1, 1),
     {0, 0, 0}},
};

class CutTest : public ComponentsTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  std::unique_ptr<bxf::CBXF> read_cut() {
    convert("cube_triangulate.dae", "A-100_4711");
    return read_unit(std::string("<componentLink referenceId='c'><transformations>") +
                         GetParam().transformation + "</transformations></componentLink>",
                     article_4711() +
                         "<components><component id='c' componentNumber='4711'><machiningLinks>"
                         "<machiningLink referenceId='m'/></machiningLinks></component>"
                         "</components><machinings><machining id='m' " +
                         GetParam().machining + "/></machinings>");
  }
};

TEST_P(CutTest, TheGroupIsResizedOnTheCutAxisAndKeepsItsFaceOppositeTheCut) {
  const auto model = read_cut();
  build(*model);
  CEntity& group = entity("A-100_4711");
  expect_near3(group.size(), GetParam().size, "size");
  expect_near3(placed(group), GetParam().placed, "placement");
  EXPECT_EQ(group.lock_values(), all_locked);
  EXPECT_EQ(group.children().front()->lock_values(), all_locked);
}

// With the grouping failing, the loaded solid stays as the cut step left it.
TEST_P(CutTest, TheLoadedSolidIsLockedOnTheAxesTheCutLeavesAlone) {
  const auto model = read_cut();
  host.calls().fail("ISelection", host::ISelection::group_slot);
  EXPECT_THROW(build(*model), platform::EOleSysError);
  EXPECT_EQ(entity("Box").lock_values(), GetParam().locks);
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutTest, ::testing::ValuesIn(cut_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComponentsTest, ComponentsWithoutTargetArticleOrPlainModelFileMakeNothing) {
  convert("teapot_instancenodes.DAE", "A-100_4711");
  // Files that the names below would reach if they were taken as paths.
  scratch::write_file(folder / "x_1.meb", scratch::read_file(folder / "cadData/A-100_4711.meb"));
  for (const char* name : {"..\\x_2", "C:x_3", "A\tB_4", "A\u0085B_5", "A-100_6"})
    scratch::write_file(folder / ("cadData/" + std::string(name) + ".meb"),
                        scratch::read_file(folder / "cadData/A-100_4711.meb"));
  std::filesystem::remove(folder / "cadData/A-100_6.meb");

  std::string articles = "<articles>";
  int number = 1;
  for (const char* article : {"../x", "..\\x", "C:x", "A&#9;B", "A&#x85;B", "A-100"}) {
    articles += "<article id='a" + std::to_string(number) + "' articleNumber='" + article +
                "'><componentNumbers><componentNumber>" + std::to_string(number) +
                "</componentNumber></componentNumbers></article>";
    ++number;
  }
  articles +=
      "<article articleNumber='A-100'><componentNumbers><componentNumber>4711</componentNumber>"
      "</componentNumbers></article></articles>";
  std::string components = "<components>";
  std::string links =
      "<componentLink referenceId='nope'/>"
      "<componentLink referenceId='lonely'/>";
  for (int n = 1; n <= 6; ++n) {
    components +=
        "<component id='c" + std::to_string(n) + "' componentNumber='" + std::to_string(n) + "'/>";
    links += "<componentLink referenceId='c" + std::to_string(n) + "'/>";
  }
  components +=
      "<component id='lonely' componentNumber='77'/>"
      "<component id='pot' componentNumber='4711'><machiningLinks>"
      "<machiningLink referenceId='gone'/></machiningLinks></component></components>";
  links += "<componentLink referenceId='pot'/>";
  const auto model = read_unit(links, articles + components);
  test_support::TraceRecorder recorder;
  build(*model);

  // Only the component with a model file of a plain name is made. Its unresolved machining
  // link is reported for each of its two solids and once more for its group.
  EXPECT_EQ(entity("").children(), std::vector<CEntity*>{&entity("A-100_4711")});
  EXPECT_EQ(named(project(), "Teapot01").size(), 2u);
  EXPECT_EQ(boxes_shown(), std::vector<std::string>{"Not found: component \"nope\"\r\n"
                                                    "Not found: component.article \"77\"\r\n"
                                                    "Not found: machining \"gone\" (3 times)"});
  // The host hears nothing of those passed over for want of a model; the debug channel does.
  const std::string out = "the name leads out of the model folder: passed over";
  const std::string control = "the name holds a control character: passed over";
  const auto passed_over = [&](const std::string& name, const std::string& why) {
    return "no_model builder | " + file_name + " | " + name + " | " + why;
  };
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{passed_over("../x_1", out), passed_over("..\\x_2", out),
                                      passed_over("C:x_3", out), passed_over("A\tB_4", control),
                                      passed_over("A\u0085B_5", control),
                                      passed_over("A-100_6", "no model file: passed over")}));
}

TEST_F(ComponentsTest, EveryFunctionUnitGetsItsGroupOfComponentsAlsoWithoutAny) {
  const auto model = read_unit("", "");
  build(*model);
  const auto children = entity("FACH").children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[1]->kind(), TEntityKind::group);
  EXPECT_EQ(children[1]->name(), "");
  EXPECT_TRUE(children[1]->children().empty());
}

TEST(RotationX90, TurnsYIntoZ) {
  const lib::float4 p = lib::transform(plugin::rotation_x90(), lib::make_float4(1, 2, 3, 1));
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, -3);
  EXPECT_EQ(p.z, 2);
  EXPECT_EQ(p.w, 1);
}

}  // namespace
