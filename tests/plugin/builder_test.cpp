/*
 * Runs the bxf2 import against a simulated host and checks what it leaves in the host's project.
 * BuilderTest writes a small document, parses it and passes the model to import_model(); the tests
 * then read back the entity tree, flags, positions, message boxes, debug lines and selection.
 * Failures are injected through the host's call log, which makes a chosen call of an interface
 * fail. TreeOperationsTest reuses that fixture but skips the document, building groups and solids
 * by hand and calling the single tree operations on them. The last test covers the paths of model
 * files, whose folder is state shared by the whole process.
 */
#include "plugin/import.bxf2.import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bxf/import.bxf2.parser.h"
#include "host/T7_TLB.h"
#include "platform/com.h"
#include "platform/dialogs.h"
#include "platform/module.h"
#include "platform/widestring.h"
#include "simhost/calls.h"
#include "simhost/entities.h"
#include "simhost/host.h"
#include "simhost/project.h"
#include "simhost/selection.h"
#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"
#include "tests/support/vectors.h"

namespace {

using platform::check;
using platform::com_ptr;
using platform::HRESULT;
using simhost::CEntity;
using simhost::TEntityKind;
using test_support::near3;

// A flag of 0 gives no text and word_true gives the bare name. Another value is shown with its
// number, such as " +group(1)", so a flag set to a wrong kind of true does not pass for a correct
// one.
std::string flags_of(const CEntity& e) {
  std::string text;
  const auto flag = [&](const char* name, platform::WordBool value) {
    if (value == 0) return;
    text += std::string(" +") + name;
    if (value != platform::word_true) text += "(" + std::to_string(value) + ")";
  };
  flag("group", e.group_flag());
  flag("article", e.article_flag());
  // Shown only when all three axes are locked; an entity locked on one or two axes prints like an
  // unlocked one.
  if (e.locked(0) && e.locked(1) && e.locked(2)) text += " +xyz";
  return text;
}

// The project's tree, one entity a line: kind, name and the flags the builder sets.
std::string tree(const simhost::CProject& project) {
  std::string text;
  // Depth-first walk with an explicit stack. Siblings are pushed in reverse so that the first one
  // is popped first, which prints a parent before its children and keeps the children in order.
  // The number is the depth and gives two spaces of indent a level.
  std::vector<std::pair<const CEntity*, int>> stack;
  const auto top = project.top_level();
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.emplace_back(*it, 0);
  while (!stack.empty()) {
    // Copied, not referenced, because the pop on the next line destroys the stack's element.
    const auto [e, depth] = stack.back();
    stack.pop_back();
    text += std::string(2 * depth, ' ') + simhost::kind_name(e->kind()) + " \"" + e->name() + "\"" +
            flags_of(*e) + "\n";
    const auto children = e->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.emplace_back(*it, depth + 1);
  }
  return text;
}

// Leaves the bxf element open; read() appends the content and closes it. The xsi namespace has to
// be declared here for the xsi:type attribute of the geometry used below.
constexpr const char* document_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<bxf xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";

class BuilderTest : public ::testing::Test {
 protected:
  // The model of a document with this scene and library, read from a file of that name.
  std::unique_ptr<bxf::CBXF> read(const std::string& scene, const std::string& library,
                                  const std::string& name = "00000000_test.bxf2") {
    // Remembered for build(), which passes it on to the import, so read() has to come first. The
    // name is visible in results: it appears in debug lines, and its stem names some containers.
    file_name = folder / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the parser opens it.
    std::ofstream(file_name) << document_head << "<scene><nodes>" << scene
                             << "</nodes></scene><library>" << library << "</library></bxf>\n";
    auto model = bxf::parse_bxf_file(file_name);
    EXPECT_NE(model, nullptr);
    return model;
  }

  com_ptr<lib::IList<host::INEntity>> build(const bxf::CBXF& model) {
    return plugin::import_model(model, host.application(), file_name);
  }

  // The entities of the result in order, as the host's own objects.
  static std::vector<CEntity*> entities(const com_ptr<lib::IList<host::INEntity>>& list) {
    // These are plain pointers for comparing identity with the project's own lists; they hold no
    // reference.
    std::vector<CEntity*> out;
    for (std::int32_t i = 0; i < list->get_count(); ++i)
      out.push_back(CEntity::from(list->get_item(i).get()));
    return out;
  }

  std::vector<std::string> boxes_shown() {
    std::vector<std::string> texts;
    for (const auto& view : host.dialogs().messages_shown()) texts.push_back(view.text);
    return texts;
  }

  // The application with its project; its dialog script answers the process's dialogs.
  simhost::Host host;
  // References into host, which therefore has to be declared before them, as members are
  // initialised in order of declaration.
  simhost::CProject& project = host.project();
  simhost::CallLog& calls = host.calls();
  scratch::Folder folder;
  std::string file_name;
};

// A cabinet named by description and model key holding a container; a container of a scene
// node with neither a key nor a named parent; a function unit with articles.
constexpr const char* kitchen_scene =
    "<node><cabinetLinks>"
    "<cabinetLink referenceId='c-both'/><cabinetLink referenceId='c-key'/>"
    "<cabinetLink referenceId='c-none'/></cabinetLinks>"
    "<containerLinks><containerLink referenceId='b-unnamed'/>"
    "<containerLink referenceId='b-named'/></containerLinks></node>";
// The id 'C-BOTH' is linked as 'c-both', so the lookup has to ignore case. Container b-unnamed is
// linked three times, from two cabinets and from the scene, and is built anew each time. In f1 the
// quantity 3 gives three article entities, while 0 and -4 give none and are not reported.
constexpr const char* kitchen_library =
    "<cabinets>"
    "<cabinet id='C-BOTH' modelKey='K1'><description>Base</description>"
    "<containerLinks><containerLink referenceId='b-unnamed'/></containerLinks></cabinet>"
    "<cabinet id='c-key' modelKey='K2'/>"
    "<cabinet id='c-none'><containerLinks><containerLink referenceId='b-unnamed'/>"
    "</containerLinks></cabinet>"
    "</cabinets><containers>"
    "<container id='b-unnamed'><functionUnitLinks><functionUnitLink referenceId='f1'/>"
    "</functionUnitLinks></container>"
    "<container id='b-named' modelKey='FACH'><functionUnitLinks>"
    "<functionUnitLink referenceId='f2'/></functionUnitLinks></container>"
    "</containers><functionUnits>"
    "<functionUnit id='f1'><articleLinks><articleLink referenceId='a1' quantity='3'/>"
    "<articleLink referenceId='a2' quantity='0'/><articleLink referenceId='a2' quantity='-4'/>"
    "</articleLinks></functionUnit>"
    "<functionUnit id='f2'/>"
    "</functionUnits><articles>"
    "<article id='a1' articleNumber='A-100'/><article id='a2' articleNumber='B-200'/>"
    "</articles>";

TEST_F(BuilderTest, BuildsNamedFlaggedGroupsAndArticlesInWalkOrderAndReturnsThemLocked) {
  // The file's name shows up in the tree: a container without a key takes the stem
  // 00000002_kitchen when it stands in the scene or in an unnamed cabinet, but stays unnamed
  // inside "Base (K1)". The cabinet with neither description nor key stays unnamed too.
  const auto model = read(kitchen_scene, kitchen_library, "00000002_kitchen.bxf2");
  const auto result = build(*model);

  // Each function unit holds its components' unnamed group, then its "articles" group. Only
  // the returned entities, at the top level, are locked.
  EXPECT_EQ(tree(project),
            "group \"Base (K1)\" +group +xyz\n"
            "  group \"\" +group\n"
            "    group \"\" +group\n"
            "    group \"articles\" +group\n"
            "      article \"A-100\" +article\n"
            "      article \"A-100\" +article\n"
            "      article \"A-100\" +article\n"
            "group \"K2\" +group +xyz\n"
            "group \"\" +group +xyz\n"
            "  group \"00000002_kitchen\" +group\n"
            "    group \"\" +group\n"
            "    group \"articles\" +group\n"
            "      article \"A-100\" +article\n"
            "      article \"A-100\" +article\n"
            "      article \"A-100\" +article\n"
            "group \"00000002_kitchen\" +group +xyz\n"
            "  group \"\" +group\n"
            "  group \"articles\" +group\n"
            "    article \"A-100\" +article\n"
            "    article \"A-100\" +article\n"
            "    article \"A-100\" +article\n"
            "group \"FACH\" +group +xyz\n"
            "  group \"\" +group\n"
            "  group \"articles\" +group\n");
  // Compares pointers, so the returned list must hold the very entities at the project's top
  // level, in the same order.
  EXPECT_EQ(entities(result), project.top_level());
  EXPECT_EQ(project.selection().size(), 0u);
  EXPECT_TRUE(host.dialogs().messages_shown().empty());

  // The top group was made first, and is gone.
  const CEntity& top = *project.all_entities().front();
  // all_entities() still holds entities that were dissolved, which is how the temporary top group
  // can be inspected after the import.
  EXPECT_TRUE(top.deleted());
  EXPECT_EQ(top.kind(), TEntityKind::group);
}

TEST_F(BuilderTest, AnEmptySceneGivesNothingButStillCentresAndDissolvesItsTopGroup) {
  // Three different values for origin and for centre, so that a mixed-up axis or sign changes the
  // result. They are exact in binary, which allows the exact comparison at the end.
  project.origin = lib::make_float3(0.5, 0.25, -1);
  project.center_point = lib::make_float3(2, 3, 4);
  const auto model = read("", "");
  const auto result = build(*model);

  EXPECT_EQ(result->get_count(), 0);
  // The project counts no living entity, while the next check but one finds the dissolved top
  // group still on record.
  EXPECT_EQ(project.entity_count(), 0u);
  EXPECT_EQ(project.selection().size(), 0u);
  ASSERT_EQ(project.all_entities().size(), 1u);
  const CEntity& top = *project.all_entities().front();
  EXPECT_TRUE(top.deleted());
  // Position := -origin + centre - size / 2, axis by axis; the size of an empty group is 0.
  std::vector<std::pair<int, double>> written;
  for (const auto& w : top.writes()) {
    EXPECT_EQ(w.target, simhost::TWriteTarget::position);
    written.emplace_back(w.axis, w.value);
  }
  // On x, -0.5 + 2 - 0 = 1.5; on y, -0.25 + 3 = 2.75; on z, 1 + 4 = 5. One write an axis is
  // expected, in the order x, y, z, even though there is nothing to move.
  EXPECT_EQ(written, (std::vector<std::pair<int, double>>{{0, 1.5}, {1, 2.75}, {2, 5}}));
}

TEST_F(BuilderTest, LinkMatricesActInnermostFirstAndTheResultIsCentred) {
  project.origin = lib::make_float3(0.5, 0.25, -1);
  project.center_point = lib::make_float3(2, 3, 4);
  // One box straight in a cabinet; the same box in a function unit moved by (100, 0, 0) mm
  // inside a container turned by 90 degrees about z.
  const auto model = read(
      "<node><cabinetLinks><cabinetLink referenceId='c'/></cabinetLinks>"
      "<containerLinks><containerLink referenceId='b'><transformations>"
      "<transformation rotation='0 0 1 90'/></transformations></containerLink>"
      "</containerLinks></node>",
      "<cabinets><cabinet id='c' modelKey='C'><partLinks><partLink referenceId='p'/>"
      "</partLinks></cabinet></cabinets>"
      "<containers><container id='b' modelKey='B'><functionUnitLinks>"
      "<functionUnitLink referenceId='f'><transformations>"
      "<transformation translation='100 0 0'/></transformations></functionUnitLink>"
      "</functionUnitLinks></container></containers>"
      "<functionUnits><functionUnit id='f'><partLinks><partLink referenceId='p'/>"
      "</partLinks></functionUnit></functionUnits>"
      "<parts><part id='p'><geometry xsi:type='Box'><extent>10 20 30</extent></geometry>"
      "</part></parts>");
  build(*model);

  // Both boxes have been moved by the same centring by now, so only the difference of their
  // corners is compared below.
  const simhost::TBounds straight = project.find("C")->bounds();
  const simhost::TBounds turned = project.find("B")->bounds();
  // The point (0, 0, 0) of the box went to (0, 100, 0) mm: moved, then turned.
  EXPECT_TRUE(near3(turned.min - straight.min, lib::make_float3(-0.02, 0.1, 0)));
  // The box measures 10 by 20 by 30 mm. Moved, it spans x 100 to 110 and y 0 to 20; turned by 90
  // degrees, it spans x -20 to 0 and y 100 to 110, so its width and depth swap. With the matrices
  // in the other order it would start at x 80 and y 0 instead.
  EXPECT_TRUE(near3(turned.extent(), lib::make_float3(0.02, 0.01, 0.03)));
  // Together they span (0.03, 0.11, 0.03) m, centred on the centre point.
  simhost::TBounds all = straight;
  all.add(turned);
  EXPECT_TRUE(near3(all.min + all.extent() * 0.5, project.center_point));
  const CEntity& top = *project.all_entities().front();
  ASSERT_EQ(top.writes().size(), 3u);
  // The position written on x is 1.485, while the lower corner of the joint bounds lies at 2 -
  // 0.015 = 1.985. The difference is the project's origin, 0.5, which the written position has to
  // leave out.
  EXPECT_NEAR(top.writes()[0].value, -0.5 + 2 - 0.015, 1e-12);
  EXPECT_NEAR(top.writes()[1].value, -0.25 + 3 - 0.055, 1e-12);
  EXPECT_NEAR(top.writes()[2].value, 1 + 4 - 0.015, 1e-12);
}

TEST_F(BuilderTest, UnresolvedLinksAreReportedOnceInOneBoxWhileTheWalkGoesOn) {
  const auto model = read(
      "<node><cabinetLinks><cabinetLink referenceId='nowhere'/><cabinetLink referenceId='c'/>"
      "<cabinetLink referenceId='NOWHERE'/></cabinetLinks>"
      "<containerLinks><containerLink referenceId='lost-box'/></containerLinks></node>",
      "<cabinets><cabinet id='c' modelKey='K'><containerLinks>"
      "<containerLink referenceId='b'/></containerLinks></cabinet></cabinets>"
      "<containers><container id='b' modelKey='B'><functionUnitLinks>"
      "<functionUnitLink referenceId='lost-unit'/><functionUnitLink referenceId='f'/>"
      "</functionUnitLinks></container></containers>"
      "<functionUnits><functionUnit id='f'><articleLinks>"
      "<articleLink referenceId='lost-article' quantity='2'/>"
      "<articleLink referenceId='a' quantity='1'/></articleLinks></functionUnit></functionUnits>"
      "<articles><article id='a' articleNumber='A'/></articles>");
  // A link that finds nothing is left out and its siblings are still built: cabinet c follows
  // "nowhere", and unit f follows "lost-unit".
  const auto result = build(*model);

  EXPECT_EQ(tree(project),
            "group \"K\" +group +xyz\n"
            "  group \"B\" +group\n"
            "    group \"\" +group\n"
            "    group \"articles\" +group\n"
            "      article \"A\" +article\n");
  // Five missing references share one box, shown after the walk. The lines come in walk order, so
  // what is missing inside cabinet c stands between the two missing cabinets. The lost article has
  // quantity 2 but is reported without a repeat count: the link is looked up once, not once a
  // piece.
  ASSERT_EQ(host.dialogs().messages_shown().size(), 1u);
  const platform::MessageDialogView& box = host.dialogs().messages_shown().front();
  EXPECT_EQ(box.caption, "bxf2");
  EXPECT_EQ(box.type, platform::TMsgDlgType::mtCustom);
  EXPECT_EQ(box.buttons, std::vector<platform::TMsgDlgBtn>{platform::TMsgDlgBtn::mbOK});
  // The reference ids as written: "nowhere" and "NOWHERE" are two texts.
  EXPECT_EQ(box.text,
            "Not found: cabinet \"nowhere\"\r\n"
            "Not found: function unit \"lost-unit\"\r\n"
            "Not found: article \"lost-article\"\r\n"
            "Not found: cabinet \"NOWHERE\"\r\n"
            "Not found: container \"lost-box\"");
  EXPECT_EQ(project.selection().size(), 0u);
}

TEST_F(BuilderTest, AnArticleQuantityIsCappedAndTheCapIsReported) {
  // The second article has no number: its id names it.
  const auto model =
      read("<node><containerLinks><containerLink referenceId='b'/></containerLinks></node>",
           "<containers><container id='b' modelKey='B'><functionUnitLinks>"
           "<functionUnitLink referenceId='f'/><functionUnitLink referenceId='f'/>"
           "</functionUnitLinks></container></containers>"
           "<functionUnits><functionUnit id='f'><articleLinks>"
           "<articleLink referenceId='a' quantity='2147483647'/>"
           "<articleLink referenceId='n' quantity='10001'/>"
           "<articleLink referenceId='a' quantity='10000'/></articleLinks></functionUnit>"
           "</functionUnits><articles><article id='a' articleNumber='A-1'/><article id='n'/>"
           "</articles>");
  // Starts after the document is read, so it catches only what the import writes.
  test_support::TraceRecorder recorder;
  build(*model);

  // The container holds the same function unit twice, and each time an unnamed group and an
  // "articles" group. Each "articles" group gets 10000 entities from each of its three links,
  // 30000 in all.
  std::vector<const CEntity*> groups;
  for (const CEntity* g : project.find("B")->children())
    if (g->name() == "articles") groups.push_back(g);
  ASSERT_EQ(groups.size(), 2u);
  for (const CEntity* g : groups)
    EXPECT_EQ(g->children_chain().size(), 3 * std::size_t{plugin::max_article_quantity});
  // The cut is no unresolved link: the message box is left to those.
  EXPECT_EQ(boxes_shown(), std::vector<std::string>{});
  // The quantity 10000 is exactly the limit and is neither cut nor reported. The other two are
  // reported once for each of the two units; unlike the text for the message box, the debug lines
  // are not merged.
  const std::string cut_a =
      "problem builder | " + file_name + " | A-1 | quantity 2147483647 cut to 10000";
  const std::string cut_n = "problem builder | " + file_name + " | n | quantity 10001 cut to 10000";
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{cut_a, cut_n, cut_a, cut_n}));
}

TEST_F(BuilderTest, TheErrorTextMergesRepeatsCutsLongIdsAndIsCapped) {
  // Used without a model or a walk: report_error() only collects, and errors() builds the text on
  // demand, so it can be read, added to and read again.
  plugin::CMebBuilder builder(host.application(), file_name);
  const std::string long_id(plugin::CMebBuilder::max_id_length - 1, 'x');
  builder.report_error("part", "p1");
  builder.report_error("part", "p1");
  // The carriage return, the line feed and the control character each become one space. A line
  // break taken over from an id would look like a second report.
  builder.report_error("part", "line\r\nbreak\x01");
  // The 80th character is two bytes long; the 81st is cut.
  builder.report_error("part", long_id + "\xC3\xA9Z");
  std::string expected =
      "Not found: part \"p1\" (2 times)\r\n"
      "Not found: part \"line  break \"\r\n"
      "Not found: part \"";
  // The limit counts characters, not bytes: 79 x's and one two-byte letter make 80 characters in
  // 81 bytes, and all of them are kept. The Z is dropped and marked by three dots.
  expected.append(long_id).append("\xC3\xA9...\"");
  EXPECT_EQ(builder.errors(), expected);

  // Together with the three part lines, m0 to m36 fill 40 lines. The remaining 100 - 37 = 63 are
  // only counted.
  for (int i = 0; i < 100; ++i) builder.report_error("machining", 'm' + std::to_string(i));
  // A repeat of a listed report raises the count in its line even when the list is full, and does
  // not add to the 63.
  builder.report_error("part", "p1");
  const std::string text = builder.errors();
  // The text does not end in a line break, so the number of breaks equals the number of capped
  // lines: the closing "... and 63 more reports" is one line beyond the cap.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
            static_cast<long>(plugin::CMebBuilder::max_error_lines));
  EXPECT_NE(text.find("Not found: part \"p1\" (3 times)"), std::string::npos);
  EXPECT_NE(text.find("Not found: machining \"m36\"\r\n... and 63 more reports"),
            std::string::npos);
}

TEST_F(BuilderTest, AFailingHostCallEndsTheWalkWithTheSelectionCleared) {
  const auto model = read(kitchen_scene, kitchen_library);
  // The second article entity.
  calls.fail("IProject", host::IProject::new_article_slot, 2);
  // The first cabinet's first article is made and the second fails, so the tree below ends after
  // one "A-100". There is no rollback, and the cabinets and containers that would follow are not
  // begun.
  EXPECT_THROW(build(*model), platform::EOleSysError);

  EXPECT_EQ(project.selection().size(), 0u);
  // What was made stays, inside the top group, which is not dissolved.
  EXPECT_EQ(tree(project),
            "group \"\"\n"
            "  group \"Base (K1)\" +group\n"
            "    group \"\" +group\n"
            "      group \"\" +group\n"
            "      group \"articles\" +group\n"
            "        article \"A-100\" +article\n");
  EXPECT_TRUE(host.dialogs().messages_shown().empty());
}

TEST_F(BuilderTest, AFailureAfterTheDissolveStillLeavesTheSelectionEmpty) {
  const auto model = read(kitchen_scene, kitchen_library);
  // The lock of the second returned entity.
  calls.fail("IDimensionLocks", host::IDimensionLocks::set_lock_x_slot, 2);
  // The locks are set after the top group is dissolved, so the failure comes when the five results
  // already stand at the top level. Clearing the selection therefore has to happen on this later
  // path as well.
  EXPECT_THROW(build(*model), platform::EOleSysError);
  EXPECT_EQ(project.selection().size(), 0u);
  EXPECT_EQ(project.top_level().size(), 5u);
}

// Entity tree operations.

class TreeOperationsTest : public BuilderTest {
 protected:
  // Without a parent the group stays at the top level. check() turns a failed result code into an
  // exception, so a broken setup stops the test at once.
  com_ptr<host::IEntity> group(com_ptr<host::IEntity> parent = {}) {
    com_ptr<host::IEntity> g;
    check(project.new_group(g.put()));
    if (parent) check(g->set_parent(parent.get()));
    return g;
  }
  // The matrix becomes the solid's own transformation, set directly on the simulated entity and
  // not through the interface that the tested functions use. The default is the identity.
  com_ptr<host::IEntity> solid(com_ptr<host::IEntity> parent, const lib::float4x4& m = {}) {
    com_ptr<host::IEntity> s;
    check(project.new_block(2, s.put()));
    check(s->set_parent(parent.get()));
    CEntity::from(s.get())->place(lib::make_float3(1), m);
    return s;
  }
  com_ptr<host::ISelection> selection() {
    com_ptr<host::ISelection> s;
    check(project.get_selection(s.put()));
    return s;
  }
  static lib::float4x4 translation(double x, double y, double z) {
    lib::float4x4 m;
    lib::translate(m, x, y, z);
    return m;
  }
  static std::vector<double> transformation_of(const com_ptr<host::IEntity>& e) {
    return elements(CEntity::from(e.get())->transformation());
  }
  // Flattens the matrix into a vector so that two matrices are compared element by element,
  // exactly, and printed when they differ.
  static std::vector<double> elements(const lib::float4x4& m) {
    return {std::begin(m.items), std::end(m.items)};
  }
};

TEST_F(TreeOperationsTest, SetEntityNameJoinsNameAndSuffix) {
  const struct {
    const char* name;
    const char* suffix;
    const char* expected;
  } cases[] = {
      {"Base", "K1", "Base (K1)"},
      {"Base", "", "Base"},
      {"", "K1", "K1"},
      {"", "", ""},
  };
  // One entity goes through all the cases, so a name left over from the previous case is caught:
  // the empty case has to overwrite "K1".
  const auto e = group();
  for (const auto& c : cases) {
    plugin::set_entity_name(*e, c.name, c.suffix);
    EXPECT_EQ(CEntity::from(e.get())->name(), c.expected) << c.name << " / " << c.suffix;
  }
}

TEST_F(TreeOperationsTest, NewGroupIsNamedUnderItsParent) {
  const auto parent = group();
  const auto g = plugin::new_group(project, *parent, "drawer");
  EXPECT_EQ(CEntity::from(g.get())->parent(), CEntity::from(parent.get()));
  EXPECT_EQ(CEntity::from(g.get())->name(), "drawer");
  EXPECT_EQ(CEntity::from(g.get())->kind(), TEntityKind::group);
}

TEST_F(TreeOperationsTest, ApplyMatrixConvertsTheTranslationAndActsAfterTheSolidsOwn) {
  const auto root = group();
  // Two levels below the root, so that apply_matrix() has to go down through nested groups to
  // reach the solid in it.
  const auto inner = group(group(root));
  const auto plain = solid(root);
  const auto moved = solid(inner, translation(0, 0.2, 0));

  // Turn first, then move by 100 mm. The host works in metres, so the translation has to arrive as
  // 0.1.
  lib::float4x4 m;
  lib::rotate_z(m, std::numbers::pi / 2);
  lib::translate(m, 100, 0, 0);
  plugin::apply_matrix(*root, m);

  // The rotation part is taken as it stands; only the translation column is scaled.
  lib::float4x4 expected_plain;
  // Built with the same rotation call as the input, so the tiny rounding rest of cos(pi / 2) is
  // the same on both sides and the exact comparison holds.
  lib::rotate_z(expected_plain, std::numbers::pi / 2);
  lib::translate(expected_plain, 0.1, 0, 0);
  EXPECT_EQ(transformation_of(plain), elements(expected_plain)) << "identity solid";
  // (0, 0.2, 0) turned to (-0.2, 0, 0), then moved by 0.1 along x.
  const lib::float4x4& t = CEntity::from(moved.get())->transformation();
  EXPECT_NEAR(t(0, 3), -0.1, 1e-15);
  EXPECT_NEAR(t(1, 3), 0, 1e-15);
  // A transformation that was set but not yet committed would show here as pending.
  EXPECT_FALSE(CEntity::from(plain.get())->changes_pending());
  EXPECT_FALSE(CEntity::from(moved.get())->changes_pending());

  // Without a rotation there is no rounding rest, so the sum of the solid's own 0.2 on y and the
  // new 0.1 on x can be compared exactly.
  const auto translated = solid(group(), translation(0, 0.2, 0));
  plugin::apply_matrix(*CEntity::from(translated.get())->parent()->as_entity(),
                       translation(100, 0, 0));
  EXPECT_EQ(transformation_of(translated), elements(translation(0.1, 0.2, 0)));
}

TEST_F(TreeOperationsTest, ResetMatrixGivesEverySolidBelowTheIdentity) {
  const auto root = group();
  const auto a = solid(root, translation(1, 2, 3));
  // Lies in a group of its own below the root, where a reset of the direct children alone would
  // miss it.
  const auto b = solid(group(root), translation(4, 5, 6));
  plugin::reset_matrix(*root);
  EXPECT_EQ(transformation_of(a), elements({}));
  EXPECT_EQ(transformation_of(b), elements({}));
  EXPECT_FALSE(CEntity::from(b.get())->changes_pending());
}

TEST_F(TreeOperationsTest, LockAllLocksEveryLevel) {
  const auto root = group();
  const auto level1 = group(root);
  const auto level2 = group(level1);
  const auto leaf = solid(level2);
  const auto side = solid(root);
  plugin::lock_all(*root);
  // The root, the groups between and the solids are all locked, on the three axes, with -1 as the
  // value for true.
  for (const auto& e : {root, level1, level2, leaf, side})
    EXPECT_EQ(CEntity::from(e.get())->lock_values(),
              (std::array<platform::WordBool, 3>{-1, -1, -1}));
}

TEST_F(TreeOperationsTest, GroupSelectionReturnsTheNewGroupUnderTheParent) {
  const auto parent = group();
  // The two solids start in different groups. Grouping moves them out of both into the new one, in
  // the order in which they were selected.
  const auto a = solid(group());
  const auto b = solid(group());
  check(selection()->add(a.get()));
  check(selection()->add(b.get()));
  const auto g = plugin::group_selection(*selection(), *parent);
  const CEntity* made = CEntity::from(g.get());
  EXPECT_EQ(made->parent(), CEntity::from(parent.get()));
  EXPECT_EQ(made->children(),
            (std::vector<CEntity*>{CEntity::from(a.get()), CEntity::from(b.get())}));
}

TEST_F(TreeOperationsTest, UngroupAllDissolvesNestedGroupsDownToTheirLeaves) {
  const auto outer = group();
  // One solid lies directly in the outer group and the other two groups deeper, so a single
  // ungroup is not enough: the groups that come to light have to be dissolved in turn.
  const auto a = solid(outer);
  const auto inner = group(outer);
  const auto b = solid(group(inner));
  check(selection()->add(outer.get()));

  com_ptr<host::IEntityList> before;
  check(selection()->get_entities(before.put()));
  EXPECT_TRUE(plugin::contains_group(*before));
  plugin::ungroup_all(*selection());
  EXPECT_EQ(project.selection().entities(),
            (std::vector<CEntity*>{CEntity::from(a.get()), CEntity::from(b.get())}));
  com_ptr<host::IEntityList> after;
  check(selection()->get_entities(after.put()));
  EXPECT_FALSE(plugin::contains_group(*after));
}

// A selection whose ungroup dissolves nothing.
class CStubbornSelection : public platform::TInterfacedObject<host::ISelection> {
 public:
  // Shares the project's call log, because the entity lists it hands out need one, and holds a
  // reference that keeps the group alive.
  CStubbornSelection(simhost::CallLogPtr calls, com_ptr<CEntity> group)
      : _calls(std::move(calls)), _group(std::move(group)) {}
  HRESULT clear() override { return platform::S_OK; }
  HRESULT add(host::IEntity*) override { return platform::S_OK; }
  HRESULT group() override { return platform::S_OK; }
  HRESULT ungroup() override {
    ++ungroups;
    return platform::S_OK;
  }
  HRESULT load_file(const platform::WideString&) override { return platform::E_NOTIMPL; }
  // The list names the same group on each call, whatever was ungrouped before. detach() passes the
  // reference on to the caller, who has to release it.
  HRESULT get_entities(host::IEntityList** result) override {
    *result = platform::make_com<simhost::CEntityList>(_calls, std::vector{_group}).detach();
    return platform::S_OK;
  }
  int ungroups = 0;

 private:
  simhost::CallLogPtr _calls;
  com_ptr<CEntity> _group;
};

TEST_F(TreeOperationsTest, UngroupAllEndsWhenTheHostDissolvesNothing) {
  const auto g = group();
  auto stubborn = platform::make_com<CStubbornSelection>(project.call_log(),
                                                         com_ptr<CEntity>(CEntity::from(g.get())));
  plugin::ungroup_all(*stubborn);
  // One attempt is enough to see that the selection has not changed. A loop that ran until no
  // group was left would not end here, since get_entities() keeps returning one.
  EXPECT_EQ(stubborn->ungroups, 1);
}

TEST_F(TreeOperationsTest, ModelFilePathsLieInTheCadDataFolderOrBesideTheModule) {
  // The folder is set with and without a closing slash, and the path must come out the same both
  // times. The setting belongs to the process and not to this fixture; finalize_import() below
  // clears it again for the tests that follow.
  plugin::set_cad_data_folder("/tmp/X/cadData/");
  EXPECT_EQ(plugin::meb_path("A-100_4711"), "/tmp/X/cadData/A-100_4711.meb");
  plugin::set_cad_data_folder("/tmp/X/cadData");
  EXPECT_EQ(plugin::meb_path("A-100_4711"), "/tmp/X/cadData/A-100_4711.meb");
  plugin::finalize_import();
  EXPECT_EQ(plugin::cad_data_folder(), "");
  // Never a path at the file system's root.
  EXPECT_EQ(plugin::meb_path("A-100_4711"), "");

  const std::string module = platform::module_file_name();
  // Does not depend on the cadData folder, which is empty by now. The module's file name is cut at
  // its last slash, so a module /opt/x/p.so would give /opt/x/H-SK.meb.
  EXPECT_EQ(plugin::plugin_meb_path("H-SK"), module.substr(0, module.rfind('/')) + "/H-SK.meb");
}

}  // namespace
