// Parts and components through the whole import command: the module loaded from a folder of its
// own with the "H-SK" model file beside it, a BXF2 file chosen with a "cadData" folder of Collada
// models beside it, converted by the host's converter and built into the project.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com.h"
#include "simhost/entities.h"
#include "simhost/host.h"
#include "simhost/project.h"
#include "simhost/selection.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using simhost::CEntity;
using simhost::TEntityKind;

// One cabinet k with everything hanging off it by id: k links container b and two parts, b links
// function unit f, and f links the components pot and cube. Both component numbers, 4711 and 12,
// are listed under article A-100, which ties the components to model files named after article and
// number.
constexpr const char* kitchen =
    "<?xml version=\"1.0\"?>\n"
    "<bxf xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><scene><nodes><node>"
    "<cabinetLinks><cabinetLink referenceId='k'/></cabinetLinks></node></nodes></scene>"
    "<library><cabinets><cabinet id='k' modelKey='K1'><description>Base</description>"
    "<containerLinks><containerLink referenceId='b'/></containerLinks><partLinks>"
    "<partLink referenceId='side'/><partLink referenceId='drawer'/></partLinks></cabinet>"
    "</cabinets><containers><container id='b' modelKey='FACH'><functionUnitLinks>"
    "<functionUnitLink referenceId='f'/></functionUnitLinks></container></containers>"
    "<functionUnits><functionUnit id='f'><componentLinks><componentLink referenceId='pot'/>"
    "<componentLink referenceId='cube'/></componentLinks></functionUnit></functionUnits>"
    "<parts><part id='side' modelKey='KOB'><description>Side</description>"
    "<geometry xsi:type='Box'><extent>600 -18 720</extent></geometry><machiningLinks>"
    "<machiningLink referenceId='d'/></machiningLinks></part>"
    "<part id='drawer' modelKey='H-SK3'><description>Drawer</description>"
    "<geometry xsi:type='Box'><extent>500 400 300</extent></geometry></part></parts>"
    "<articles><article id='a' articleNumber='A-100'><componentNumbers>"
    "<componentNumber>4711</componentNumber><componentNumber>12</componentNumber>"
    "</componentNumbers></article></articles>"
    "<components><component id='pot' componentNumber='4711'/>"
    "<component id='cube' componentNumber='12'><machiningLinks>"
    "<machiningLink referenceId='cut'/></machiningLinks></component></components>"
    "<machinings><machining xsi:type='Drilling' id='d' radius='4' depth='12'/>"
    "<machining xsi:type='Cut' id='cut' orientation='0 0 -1' originalSize='1000' "
    "finalSize='600'/></machinings></library></bxf>\n";

// Module, model file and temporary folder all live under one scratch root. The host is made on
// first use, so a test can lay out its input first and the module is loaded with TMPDIR already
// redirected.
class PartsImport : public testing::Test {
 protected:
  PartsImport() {
    fs::create_directories(_root / "module");
    fs::create_directories(_root / "tmp");
    fs::copy_file(BXF2_MODULE_PATH, _root / "module/libimport_bxf2.so");
    // The copy is renamed because the module looks beside itself for "H-SK", while the part that
    // uses it has the longer key H-SK3.
    fs::copy_file(BXF2_FIXTURES_DIR "/parts/hsk_one_solid.meb", _root / "module/H-SK.meb");
    // Copied into a string, since the setenv below may invalidate the pointer getenv returned. An
    // unset variable stays nullopt, so the destructor removes it again instead of leaving it
    // empty.
    if (const char* old = std::getenv("TMPDIR")) _old_tmpdir = old;
    ::setenv("TMPDIR", (_root / "tmp").c_str(), 1);
  }
  ~PartsImport() override {
    // Members are destroyed after this body, so without the reset the host would shut down with
    // the old TMPDIR back in place.
    _host.reset();
    if (_old_tmpdir)
      ::setenv("TMPDIR", _old_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  simhost::Host& host() {
    // Later calls return the same started host, so a test works on one project throughout.
    if (!_host) {
      _host = std::make_unique<simhost::Host>();
      _host->load(_root / "module/libimport_bxf2.so");
      _host->start();
    }
    return *_host;
  }

  // Reads _host directly, so host() must have been called before. A missing name throws, which
  // ends the test with that name in the report and spares callers a null check.
  CEntity& entity(const std::string& name) const {
    CEntity* found = _host->project().find(name);
    if (!found) throw std::runtime_error("no entity named " + name);
    return *found;
  }

  // Declared first and so destroyed last: the folder outlives the host that loaded its module from
  // it.
  scratch::Folder _root;
  std::optional<std::string> _old_tmpdir;
  std::unique_ptr<simhost::Host> _host;
};

TEST_F(PartsImport, BlocksTheHskModelAndConvertedComponentsAreBuilt) {
  const std::string chosen = _root / "in/kitchen.bxf2";
  scratch::write_file(chosen, kitchen);
  fs::create_directories(_root / "in/cadData");
  // The file name joins article and component number with an underscore, A-100 and 4711 giving
  // A-100_4711, which is also the name the built entity is looked up by below.
  fs::copy_file(BXF2_FIXTURES_DIR "/collada/teapot_instancenodes.DAE",
                _root / "in/cadData/A-100_4711.dae");
  fs::copy_file(BXF2_FIXTURES_DIR "/collada/cube_triangulate.dae",
                _root / "in/cadData/A-100_12.dae");

  simhost::Host& h = host();
  // Both answers are set before execute() because the dialogs come up while it runs.
  h.dialogs().answer_message({});
  h.dialogs().answer_open({chosen});
  ASSERT_EQ(h.execute(), platform::S_OK);

  // An entity is named after its description with the model key in brackets. Container b has no
  // description, so further down it is found by its key alone, FACH.
  CEntity& side = entity("Side (KOB)");
  EXPECT_EQ(side.kind(), TEntityKind::block);
  EXPECT_EQ(side.property(".material.default.id"), "CABINET");
  // An ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(side.property("CNC.cnc_import_xml"));
  EXPECT_NE(side.property("CNC.cnc_import_xml")->find("<drill>"), std::string::npos);
  EXPECT_EQ(side.property(".block.cnc"), "1");
  // The extent in the document is -18: the sign is dropped and 18 mm becomes 0.018 m.
  EXPECT_NEAR(side.size().y, 0.018, 1e-9);

  // The model file beside the module is the drawer's entity.
  CEntity& drawer = entity("Drawer (H-SK3)");
  EXPECT_EQ(drawer.kind(), TEntityKind::solid);
  EXPECT_EQ(drawer.parent(), &entity("Base (K1)"));
  EXPECT_EQ(drawer.property(".material.default.id"), "DRAWER");

  // Both Collada models converted and loaded; the cube cut from 1 m to 0.6 m on z.
  CEntity& pot = entity("A-100_4711");
  EXPECT_EQ(pot.children().size(), 2u);
  // An unnamed entity stands between the converted model and its container, so the container is
  // two steps up.
  EXPECT_EQ(pot.parent()->name(), "");
  EXPECT_EQ(pot.parent()->parent(), &entity("FACH"));
  CEntity& cube = entity("A-100_12");
  EXPECT_NEAR(cube.size().z, 0.6, 1e-9);
  for (const CEntity* e : {&pot, pot.children()[0], pot.children()[1], &cube})
    EXPECT_TRUE(e->locked(0) && e->locked(1) && e->locked(2)) << e->name();

  // Whatever the conversion put under TMPDIR has to be gone by the time execute() has returned.
  EXPECT_TRUE(fs::is_empty(_root / "tmp"));
  // The cabinet alone ends up selected, not the parts and models below it.
  EXPECT_EQ(h.project().selection().entities(), std::vector<CEntity*>{&entity("Base (K1)")});
}

}  // namespace
