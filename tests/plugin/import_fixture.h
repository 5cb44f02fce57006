// Builds BXF2 documents into the simulated host's project through import_model, without the
// plug-in module: the part and component tests share it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bxf/import.bxf2.parser.h"
#include "lib/math.vector.h"
#include "platform/com.h"
#include "plugin/import.bxf2.import.h"
#include "simhost/entities.h"
#include "simhost/host.h"
#include "simhost/project.h"
#include "tests/support/scratch.h"

namespace import_fixture {

inline std::string fixture(const std::string& name) {
  return std::string(BXF2_FIXTURES_DIR) + "/" + name;
}

class ImportTest : public ::testing::Test {
 protected:
  ~ImportTest() override { plugin::finalize_import(); }

  // The model of a document with this scene and library, read from a staged file.
  std::unique_ptr<bxf::CBXF> read(const std::string& scene, const std::string& library) {
    file_name = folder / "00000000_test.bxf2";
    scratch::write_file(file_name,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<bxf xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                        "<scene><nodes>" +
                            scene + "</nodes></scene><library>" + library + "</library></bxf>\n");
    auto model = bxf::parse_bxf_file(file_name);
    EXPECT_NE(model, nullptr);
    return model;
  }

  platform::com_ptr<lib::IList<host::INEntity>> build(const bxf::CBXF& model) {
    return build(model, host);
  }
  platform::com_ptr<lib::IList<host::INEntity>> build(const bxf::CBXF& model, simhost::Host& in) {
    return plugin::import_model(model, in.application(), file_name);
  }

  simhost::CProject& project() const { return host.project(); }

  // The entity of that name; the test fails when there is none or more than one.
  simhost::CEntity& entity(const std::string& name) const { return only(project(), name); }

  // The live entities of that name in the order they were made.
  static std::vector<simhost::CEntity*> named(const simhost::CProject& project,
                                              const std::string& name) {
    std::vector<simhost::CEntity*> found;
    for (const auto& e : project.all_entities())
      if (!e->deleted() && e->name() == name) found.push_back(e.get());
    return found;
  }
  static simhost::CEntity& only(const simhost::CProject& project, const std::string& name) {
    const auto found = named(project, name);
    if (found.size() != 1)
      throw std::runtime_error(std::to_string(found.size()) + " entities named \"" + name + "\"");
    return *found.front();
  }

  std::vector<std::string> boxes_shown() {
    std::vector<std::string> texts;
    for (const auto& view : host.dialogs().messages_shown()) texts.push_back(view.text);
    return texts;
  }

  simhost::Host host{simhost::HostOptions{.listener_probe = false, .mesh_import = false}};
  scratch::Folder folder;
  std::string file_name;
};

// Lengths in metres compare within this.
inline constexpr double tolerance = 1e-9;

inline void expect_near3(const lib::float3& actual, const lib::float3& expected,
                         const std::string& what) {
  for (int axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(actual.items[axis], expected.items[axis], tolerance) << what << ", axis " << axis;
}

// The entity's world box minimum, in metres.
inline lib::float3 world_min(const simhost::CEntity& e) { return e.bounds().min; }

}  // namespace import_fixture
