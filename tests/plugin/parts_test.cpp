// Part blocks through the simulated host: size, negative extents, placement, material rows,
// the texture turn, the CNC properties and the "H-SK" model file beside the module.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "plugin/import.bxf2.cnc.h"
#include "plugin/import.bxf2.import.h"
#include "simhost/entities.h"
#include "tests/plugin/import_fixture.h"

namespace {

using import_fixture::expect_near3;
using import_fixture::fixture;
using import_fixture::ImportTest;
using import_fixture::tolerance;
using import_fixture::world_min;
using simhost::CEntity;
using simhost::TEntityKind;
using simhost::TWriteTarget;
using Properties = std::vector<std::pair<std::string, std::string>>;

std::vector<double> elements(const lib::float4x4& m) {
  return std::vector<double>(std::begin(m.items), std::end(m.items));
}

// The three CNC properties of a part without machinings.
Properties with_cnc(Properties properties, const std::string& works_xml) {
  properties.emplace_back("CNC.cnc_import_xml", works_xml);
  properties.emplace_back(".block.cnc", "1");
  properties.emplace_back("CNC.show_part_works", "1");
  return properties;
}

class PartsTest : public ImportTest {
 protected:
  // A cabinet "K1" in the scene holding the part links.
  std::unique_ptr<bxf::CBXF> read_cabinet(const std::string& part_links,
                                          const std::string& library) {
    return read("<node><cabinetLinks><cabinetLink referenceId='k'/></cabinetLinks></node>",
                "<cabinets><cabinet id='k' modelKey='K1'><partLinks>" + part_links +
                    "</partLinks></cabinet></cabinets>" + library);
  }

  static std::string works_of(const bxf::CBXF& model, const char* part_id) {
    return plugin::part_works_xml(*model.lib().parts().find_by_id(part_id));
  }
};

constexpr const char* box_parts =
    "<partLink referenceId='p-kob'><transformations>"
    "<transformation translation='100 0 0' rotation='0 0 1 90'/></transformations></partLink>"
    "<partLink referenceId='missing'/>"
    "<partLink referenceId='p-ref'/>"
    "<partLink referenceId='p-prism'><transformations>"
    "<transformation translation='0 0 500'/></transformations></partLink>"
    "<partLink referenceId='p-none'/>";
constexpr const char* box_library =
    "<parts>"
    "<part id='p-kob' modelKey='KOB'><description>Side</description>"
    "<geometry xsi:type='Box'><extent>600 -18 720</extent></geometry>"
    "<machiningLinks><machiningLink referenceId='d'><transformations>"
    "<transformation translation='32 9 0'/></transformations></machiningLink></machiningLinks>"
    "</part>"
    "<part id='p-ref' modelKey='NOT-IN-TABLE'>"
    "<geometry xsi:type='Box'><extent>10 10 10</extent></geometry></part>"
    "<part id='p-prism' modelKey='kob'><description>Shelf</description>"
    "<geometry xsi:type='Prism'><basePoints><point>0 0</point><point>100 0</point>"
    "<point>0 50</point></basePoints><zValue>18</zValue></geometry></part>"
    "<part id='p-none'/>"
    "</parts><machinings>"
    "<machining xsi:type='Drilling' id='d' radius='4' depth='12' depthOrientation='0 0 -1'/>"
    "</machinings>";

TEST_F(PartsTest, BoxPartsAreSizedPlacedAndGetTheirMaterialAndCncProperties) {
  project().origin = lib::make_float3(1, 2, 3);
  const auto model = read_cabinet(box_parts, box_library);
  build(*model);

  CEntity& side = entity("Side (KOB)");
  EXPECT_EQ(side.kind(), TEntityKind::block);
  EXPECT_EQ(side.block_kind(), 2);
  EXPECT_EQ(side.parent(), &entity("K1"));
  const std::string side_works = works_of(*model, "p-kob");
  ASSERT_NE(side_works.find("<drill>"), std::string::npos);
  EXPECT_EQ(side.properties().items(),
            with_cnc({{".material.default.id", "CABINET"},
                      {".material.default.diffuse.red", "1"},
                      {".material.default.diffuse.green", "0.959999978542328"},
                      {".material.default.diffuse.blue", "0.930000007152557"}},
                     side_works));
  // x false, y true, z false: a false flag is written as false, not left out.
  EXPECT_EQ(side.lock_values(), (std::array<platform::WordBool, 3>{0, -1, 0}));

  // The size is the extent's absolute value; the position the origin's negative.
  const std::tuple<TWriteTarget, int, double> box_writes[] = {
      {TWriteTarget::size, 0, 0.6},    {TWriteTarget::size, 1, 0.018},
      {TWriteTarget::size, 2, 0.72},   {TWriteTarget::position, 0, -1},
      {TWriteTarget::position, 1, -2}, {TWriteTarget::position, 2, -3}};
  ASSERT_GE(side.writes().size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& [target, axis, value] = box_writes[i];
    EXPECT_EQ(side.writes()[i].target, target) << "write " << i;
    EXPECT_EQ(side.writes()[i].axis, axis) << "write " << i;
    EXPECT_NEAR(side.writes()[i].value, value, tolerance) << "write " << i;
  }

  // The negative y extent moves the box by -18 mm before the link turns it about z and moves
  // it by 100 mm: it lies at x 0.1 to 0.118 beside the unmoved reference block.
  CEntity& reference = entity("NOT-IN-TABLE");
  expect_near3(side.size(), lib::make_float3(0.018, 0.6, 0.72), "turned size");
  expect_near3(world_min(side) - world_min(reference), lib::make_float3(0.1, 0, 0), "placement");

  // A key the table does not hold is the material id alone: no colour, texture or lock.
  EXPECT_EQ(reference.properties().items(),
            with_cnc({{".material.default.id", "NOT-IN-TABLE"}}, works_of(*model, "p-ref")));
  EXPECT_EQ(reference.lock_values(), (std::array<platform::WordBool, 3>{0, 0, 0}));
  EXPECT_EQ(elements(reference.texture_matrix()), elements(lib::float4x4()));
  expect_near3(reference.size(), lib::make_float3(0.01, 0.01, 0.01), "reference size");

  // Keys are exact: "kob" is not "KOB". A prism, or no geometry, writes no size or position,
  // but the matrix and the CNC properties still come.
  CEntity& shelf = entity("Shelf (kob)");
  EXPECT_EQ(shelf.properties().items(),
            with_cnc({{".material.default.id", "kob"}}, works_of(*model, "p-prism")));
  EXPECT_TRUE(shelf.writes().empty());
  EXPECT_NEAR(world_min(shelf).z - world_min(reference).z, 0.5, tolerance);
  CEntity& bare = entity("");
  EXPECT_EQ(bare.kind(), TEntityKind::block);
  EXPECT_EQ(bare.properties().items(),
            with_cnc({{".material.default.id", ""}}, works_of(*model, "p-none")));
  EXPECT_TRUE(bare.writes().empty());

  // The unresolved link makes nothing and is reported; the walk goes on.
  EXPECT_EQ(project().entity_count(), 5u);
  EXPECT_EQ(boxes_shown(), std::vector<std::string>{"Not found: part \"missing\""});
}

// The texture of a turned row: the dump's angle is that of the 32-bit quarter turn.
TEST_F(PartsTest, ARotatedRowTurnsTheTextureAndAPlainRowLeavesIt) {
  const auto model =
      read_cabinet("<partLink referenceId='a'/><partLink referenceId='b'/>",
                   "<parts><part id='a' modelKey='KOB'><description>A</description></part>"
                   "<part id='b' modelKey='H-FRON'><description>B</description></part></parts>");
  build(*model);

  const double angle = static_cast<float>(std::numbers::pi / 2);
  ASSERT_EQ(angle, 1.5707963705062866);
  const lib::float4x4& turned = entity("A (KOB)").texture_matrix();
  EXPECT_EQ(turned(0, 0), std::cos(angle));
  EXPECT_EQ(turned(1, 0), std::sin(angle));
  EXPECT_EQ(turned(0, 1), -std::sin(angle));

  CEntity& front = entity("B (H-FRON)");
  EXPECT_EQ(elements(front.texture_matrix()), elements(lib::float4x4()));
  EXPECT_EQ(front.lock_values(), (std::array<platform::WordBool, 3>{0, 0, -1}));
  EXPECT_EQ(front.property(".material.default.diffuse.red"), "0.629999995231628");
}

struct TextureCase {
  double angle;
  double offset_x, offset_y;
  double scale_x, scale_y;
  bool mirrored;
};

// S(±1/scale) · Rz(angle) · T(offset), made from the matrix primitives alone.
lib::float4x4 texture(const TextureCase& c, double angle) {
  lib::float4x4 m;
  lib::translate(m, c.offset_x, c.offset_y, 0);
  lib::rotate_z(m, angle);
  lib::scale(m, (c.mirrored ? -1 : 1) / c.scale_x, 1 / c.scale_y, 1);
  return m;
}

TEST_F(PartsTest, TheTextureTurnReplacesTheAngleAndKeepsOffsetScaleAndMirroring) {
  const TextureCase cases[] = {
      {0, 0, 0, 1, 1, false},
      {0.3, 10, 5, 2, 4, false},
      {0.3, -7.5, 12, 0.5, 3, true},
      {3 * std::numbers::pi / 2, 100, -40, 1, 1, true},
  };
  const double quarter = static_cast<float>(std::numbers::pi / 2);
  for (const TextureCase& c : cases) {
    platform::com_ptr<host::IEntity> block;
    ASSERT_EQ(project().new_block(2, block.put()), platform::S_OK);
    CEntity& solid = *CEntity::from(block.get());
    solid.set_texture_matrix(texture(c, c.angle));

    plugin::set_default_material(*block.query<host::IMaterialEntity>().get(), "ID",
                                 {0.5f, 0.25f, 1}, true, true, false, true);

    const lib::float4x4 expected = texture(c, quarter);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(solid.texture_matrix().items[i], expected.items[i], 1e-12)
          << "element " << i << " of angle " << c.angle << " mirrored " << c.mirrored;
    EXPECT_EQ(solid.properties().items(), (Properties{{".material.default.id", "ID"},
                                                      {".material.default.diffuse.red", "0.5"},
                                                      {".material.default.diffuse.green", "0.25"},
                                                      {".material.default.diffuse.blue", "1"}}));
    EXPECT_EQ(solid.lock_values(), (std::array<platform::WordBool, 3>{-1, 0, -1}));
  }
}

// A row's three lock flags are each written, a false one as false rather than left out: the
// host sees one write per axis, and a block that came locked is unlocked on a false axis.
TEST_F(PartsTest, EachLockOfTheRowIsWrittenAndAFalseOneAsFalse) {
  using Locks = std::array<platform::WordBool, 3>;
  // Through the builder: the "KOB" row locks y alone, and the part's block gets all three
  // writes before the cabinet's own three.
  const auto model = read_cabinet("<partLink referenceId='p'/>",
                                  "<parts><part id='p' modelKey='KOB'><description>Side"
                                  "</description></part></parts>");
  host.calls().set_recording(true);
  build(*model);
  host.calls().set_recording(false);
  std::vector<std::string> lock_writes;
  for (const std::string& call : host.calls().call_names())
    if (call.starts_with("IDimensionLocks.")) lock_writes.push_back(call);
  const std::vector<std::string> xyz = {"IDimensionLocks.set_lock_x", "IDimensionLocks.set_lock_y",
                                        "IDimensionLocks.set_lock_z"};
  std::vector<std::string> expected = xyz;
  expected.insert(expected.end(), xyz.begin(), xyz.end());
  EXPECT_EQ(lock_writes, expected);
  EXPECT_EQ(entity("Side (KOB)").lock_values(), (Locks{0, -1, 0}));
  EXPECT_EQ(entity("K1").lock_values(), (Locks{-1, -1, -1}));

  // Every combination of flags, on a block that the host made unlocked and on one locked.
  for (int flags = 0; flags < 8; ++flags) {
    const bool x = flags & 1, y = flags & 2, z = flags & 4;
    const Locks wanted = {platform::to_word_bool(x), platform::to_word_bool(y),
                          platform::to_word_bool(z)};
    for (const platform::WordBool before : {platform::word_false, platform::word_true}) {
      platform::com_ptr<host::IEntity> block;
      ASSERT_EQ(project().new_block(2, block.put()), platform::S_OK);
      CEntity& solid = *CEntity::from(block.get());
      for (int axis = 0; axis < 3; ++axis) solid.write_lock(axis, before);
      plugin::set_default_material(*block.query<host::IMaterialEntity>().get(), "ID", {1, 1, 1},
                                   false, x, y, z);
      EXPECT_EQ(solid.lock_values(), wanted) << "flags " << flags << ", locked before " << before;
    }
  }
}

// The H-SK model file beside the module while the test runs, gone afterwards. Only this test
// uses "H-SK" keys, so no other test can see the file.
class HskModelFile {
 public:
  HskModelFile() : _path(plugin::plugin_meb_path("H-SK")) { remove(); }
  ~HskModelFile() { remove(); }
  void place(const std::string& fixture_name) {
    std::filesystem::copy_file(fixture(fixture_name), _path,
                               std::filesystem::copy_options::overwrite_existing);
  }
  void remove() { std::filesystem::remove(_path); }

 private:
  std::string _path;
};

TEST_F(PartsTest, HskKeysTakeTheModelFileBesideTheModuleWhenItLoadsAsOneEntity) {
  HskModelFile file;
  const auto build_parts = [&](const std::string& description) {
    const auto model = read_cabinet(
        "<partLink referenceId='h'/><partLink referenceId='lower'/><partLink referenceId='x'/>",
        "<parts><part id='h' modelKey='H-SK3'><description>" + description +
            "</description><geometry xsi:type='Box'><extent>500 -400 300</extent></geometry>"
            "</part><part id='lower' modelKey='h-sk3'><description>" +
            description + "</description></part><part id='x' modelKey='XH-SK3'><description>" +
            description + "</description></part></parts>");
    build(*model);
  };
  const Properties drawer = {{".material.default.id", "DRAWER"},
                             {".material.default.diffuse.red", "0.400000005960464"},
                             {".material.default.diffuse.green", "0.400000005960464"},
                             {".material.default.diffuse.blue", "0.400000005960464"}};
  const auto cnc_of = [](const CEntity& e) {
    return Properties(e.properties().items().end() - 3, e.properties().items().end());
  };

  // No model file: a block like any other.
  build_parts("missing");
  CEntity& missing = entity("missing (H-SK3)");
  EXPECT_EQ(missing.kind(), TEntityKind::block);
  EXPECT_EQ(
      Properties(missing.properties().items().begin(), missing.properties().items().begin() + 4),
      drawer);

  // One solid: it is the part's entity, under the cabinet, with the row of "H-SK3", sized to
  // the extent and moved by its negative y. The prefix is exact: "h-sk3" and "XH-SK3" are
  // blocks.
  file.place("parts/hsk_one_solid.meb");
  build_parts("solid");
  CEntity& solid = entity("solid (H-SK3)");
  EXPECT_EQ(solid.kind(), TEntityKind::solid);
  EXPECT_EQ(solid.parent()->name(), "K1");
  EXPECT_EQ(solid.parent()->children(),
            (std::vector<CEntity*>{&solid, &entity("solid (h-sk3)"), &entity("solid (XH-SK3)")}));
  EXPECT_EQ(Properties(solid.properties().items().begin(), solid.properties().items().begin() + 4),
            drawer);
  EXPECT_EQ(cnc_of(solid).front().first, "CNC.cnc_import_xml");
  EXPECT_EQ(solid.lock_values(), (std::array<platform::WordBool, 3>{-1, -1, -1}));
  expect_near3(solid.size(), lib::make_float3(0.5, 0.4, 0.3), "loaded solid's size");
  EXPECT_NEAR(world_min(solid).y - world_min(entity("solid (h-sk3)")).y, -0.4, tolerance);
  EXPECT_EQ(entity("solid (h-sk3)").kind(), TEntityKind::block);
  EXPECT_EQ(entity("solid (XH-SK3)").kind(), TEntityKind::block);

  // One group: it is the entity too, but carries no material.
  file.place("parts/hsk_group.meb");
  build_parts("group");
  CEntity& group = entity("group (H-SK3)");
  EXPECT_EQ(group.kind(), TEntityKind::group);
  EXPECT_EQ(group.properties().items().size(), 3u);
  EXPECT_EQ(group.lock_values(), (std::array<platform::WordBool, 3>{0, 0, 0}));
  expect_near3(group.size(), lib::make_float3(0.5, 0.4, 0.3), "loaded group's size");

  // Two entities: a block is made, and the loaded ones stay at the top level.
  file.place("parts/hsk_two_solids.meb");
  build_parts("two");
  EXPECT_EQ(entity("two (H-SK3)").kind(), TEntityKind::block);
  EXPECT_EQ(entity("hsk-left").parent(), nullptr);
  EXPECT_EQ(entity("hsk-right").parent(), nullptr);
}

}  // namespace
