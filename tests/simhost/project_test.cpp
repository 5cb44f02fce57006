// The simulated host's project and entities as the plug-in reaches them: what each kind
// answers, names, flags, properties, children, the origin and centre point, recorded calls and
// injected failures, and entities that outlive their project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "simhost/host.h"
#include "tests/simhost/model_fixture.h"
#include "tests/support/scratch.h"

namespace model_test {
namespace {

using simhost::CEntity;
using simhost::TEntityKind;

// Adds nothing to the fixture; it gives these tests their own suite name.
class Project : public ProjectFixture {};

// One kind of entity with what its queries must give: group stands for IGroup, material for
// IMaterialEntity and solid for INSolid.
struct KindCase {
  const char* what;
  TEntityKind kind;
  bool group, material, solid;
};

TEST_F(Project, EachKindAnswersItsInterfaces) {
  const KindCase cases[] = {
      {"group", TEntityKind::group, true, false, false},
      {"block", TEntityKind::block, false, true, true},
      {"article", TEntityKind::article, false, false, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    com_ptr<host::IEntity> e = c.kind == TEntityKind::group   ? group()
                               : c.kind == TEntityKind::block ? block()
                                                              : article();
    EXPECT_EQ(sim(e)->kind(), c.kind);
    // A query for an interface the entity does not answer gives an empty pointer, which bool turns
    // into false.
    EXPECT_EQ(bool(e.query<host::IGroup>()), c.group);
    EXPECT_EQ(bool(e.query<host::IMaterialEntity>()), c.material);
    EXPECT_EQ(bool(e.query<host::INSolid>()), c.solid);
    auto n = e.query<host::INEntity>();
    ASSERT_TRUE(n);
    // One identity whichever interface is asked.
    EXPECT_EQ(n.query<platform::IInterface>(), e.query<platform::IInterface>());
    EXPECT_EQ(n.query<host::IEntity>(), e.query<host::IEntity>());
    if (auto m = e.query<host::IMaterialEntity>()) {
      // CEntity::from takes a pointer to the material interface as well and finds the same object
      // behind it.
      EXPECT_EQ(CEntity::from(m.get()), sim(e));
      EXPECT_EQ(m.query<host::IEntity>(), e);
    }
    // A new entity: top level, no name, no flag, no lock.
    EXPECT_EQ(sim(e)->parent(), nullptr);
    // A new entity goes to the end of the top level, so back() is the one just made, whatever the
    // earlier rounds left there.
    EXPECT_EQ(project->top_level().back(), sim(e));
    EXPECT_EQ(sim(e)->name(), "");
    EXPECT_EQ(sim(e)->group_flag(), 0);
    EXPECT_EQ(sim(e)->article_flag(), 0);
    EXPECT_EQ(sim(e)->lock_values(), (std::array<platform::WordBool, 3>{}));
  }
  // The reference e ended with each round, yet all three entities are still counted: the project
  // keeps its entities alive, not the caller. The block made on the next line would be a fourth,
  // so the count comes first.
  EXPECT_EQ(project->entity_count(), 3u);
  EXPECT_EQ(sim(block(7))->block_kind(), 7);
}

TEST_F(Project, NamesFlagsAndPropertiesAreKeptAsPassed) {
  auto e = block();
  // Holds a letter outside ASCII, quotes and brackets, so a conversion or an escape that loses
  // something shows up.
  const std::u16string name16 = u"Tür \"A\" (K1)";
  check(e->set_name(name16));
  platform::WideString back;
  check(e->get_name(&back));
  EXPECT_EQ(back, name16);
  // name() gives UTF-8: the ü, one UTF-16 unit in the host's string, is the two bytes C3 BC. The r
  // behind them is no hex digit, so the escape ends where it should.
  EXPECT_EQ(sim(e)->name(), "T\xC3\xBCr \"A\" (K1)");

  check(e->set_group_flag(platform::word_true));
  check(e->set_article_flag(1));  // not the host's true: kept so a test can see it
  EXPECT_EQ(sim(e)->group_flag(), platform::word_true);
  EXPECT_EQ(sim(e)->article_flag(), 1);

  com_ptr<host::IPropertyList> props;
  // The list is tied to the entity: what is set through it below is read back from the entity
  // itself, with no step to store it.
  check(e->get_properties(props.put()));
  check(props->set_value(u"b", u"1"));
  check(props->set_value(u"a", u"2"));
  check(props->set_value(u"b", u"3"));  // replaced in its place
  check(props->set_value(u"", u""));
  using Items = std::vector<std::pair<std::string, std::string>>;
  // Keys stay in the order they were first set. After b=1, a=2 and b=3, b is still first with its
  // new value, and the empty key is an entry like the others.
  EXPECT_EQ(sim(e)->properties().items(), (Items{{"b", "3"}, {"a", "2"}, {"", ""}}));
  EXPECT_EQ(sim(e)->property("a"), "2");
  // A key that was never set gives nullopt, which keeps it apart from a key whose value is empty.
  EXPECT_EQ(sim(e)->property("c"), std::nullopt);
}

TEST_F(Project, ChildrenComeInOrderThroughBothWays) {
  auto g = group("g");
  auto a = block();
  auto b = article();
  auto c = group("c");
  // The blocks were made in the order a, b, c but are adopted as c, a, b, so a list in order of
  // creation would fail. Pointers are listed to avoid copying the references.
  for (const auto* e : {&c, &a, &b}) adopt(g, *e);

  com_ptr<host::IEntityList> list;
  check(g.query<host::IGroup>()->get_children(list.put()));
  std::int32_t count = 0;
  check(list->get_count(&count));
  ASSERT_EQ(count, 3);
  std::vector<CEntity*> by_list;
  for (std::int32_t i = 0; i < count; ++i) {
    com_ptr<host::IEntity> e;
    check(list->get_item(i, e.put()));
    by_list.push_back(sim(e));
  }
  EXPECT_EQ(by_list, (std::vector<CEntity*>{sim(c), sim(a), sim(b)}));

  com_ptr<lib::IIterator<host::INEntity>> it;
  // The iterator starts before the first child, so moveNext comes ahead of each get_current.
  g.query<host::INEntity>()->get_children(it.put());
  std::vector<CEntity*> by_iterator;
  while (it->moveNext()) by_iterator.push_back(CEntity::from(it->get_current().get()));
  EXPECT_EQ(by_iterator, by_list);

  // Non-groups have no children in the plug-in API either.
  com_ptr<lib::IIterator<host::INEntity>> none;
  a.query<host::INEntity>()->get_children(none.put());
  EXPECT_FALSE(none->moveNext());
}

TEST_F(Project, OriginAndCentrePointAreTheConfiguredOnes) {
  project->origin = lib::make_float3(1, 2, 3);
  // Differs from the origin in every component, so an answer that mixes up the two points cannot
  // pass.
  project->center_point = lib::make_float3(-4, 5, 0.5);
  lib::float3 origin;
  project.query<host::INProject>()->get_origin(&origin);
  EXPECT_TRUE(near3(origin, lib::make_float3(1, 2, 3)));
  // The centre point takes two steps: the project hands out a source, and the source is asked for
  // the point.
  com_ptr<host::INCenterSource> source;
  project.query<host::INProject>()->get_center_source(source.put());
  ASSERT_TRUE(source);
  lib::float3 centre;
  source->get_center_point(&centre);
  EXPECT_TRUE(near3(centre, lib::make_float3(-4, 5, 0.5)));
  // Both selection operations give the one selection.
  com_ptr<host::INSelection> ns;
  project.query<host::INProject>()->get_selection(ns.put());
  // The two pointers are of different interface types, so both are brought to IInterface, where
  // one object has one address.
  EXPECT_EQ(ns.query<platform::IInterface>(), selection().query<platform::IInterface>());
}

TEST_F(Project, CallsAreRecordedAndFailuresInjected) {
  calls->set_recording(true);
  // The last argument says which call fails. Here it is the second new_group, so group("first")
  // still succeeds.
  calls->fail("IProject", host::IProject::new_group_slot, 2);
  auto g = group("first");
  com_ptr<host::IEntity> second;
  EXPECT_EQ(project->new_group(second.put()), platform::E_FAIL);
  EXPECT_EQ(project->entity_count(), 1u);  // the failed call made nothing

  // With no number given, the first set_x fails.
  calls->fail("IVector3D", host::IVector3D::set_x_slot);
  auto b = block();
  EXPECT_EQ(write(b, simhost::TWriteTarget::size, 0, 1), platform::E_FAIL);
  // A write that failed is not listed among the entity's writes, although the call log does record
  // it.
  EXPECT_TRUE(sim(b)->writes().empty());
  // Failed calls are listed like the others: the second new_group and the set_x both appear. The
  // set_name between them comes from group().
  EXPECT_EQ(calls->call_names(), (std::vector<std::string>{
                                     "IProject.new_group", "IEntity.set_name", "IProject.new_group",
                                     "IProject.new_block", "IEntity.get_size", "IVector3D.set_x"}));
}

// Either version of a model file: each solid lies where its model puts it, and keeps it when
// its transformation is reset, as the import resets it before placing the model.
TEST_F(Project, ALoadedSolidLiesWhereItsModelPutsItWhateverItsTransformation) {
  // Position is the lowest corner of the box around the solid in world axes, and size is that
  // box's extent. In the turned case the rows give x = -y, y = x and z = 2z + 1, so a box of 0.1,
  // 0.2, 0.3 spans x from -0.2 to 0, y from 0 to 0.1 and z from 1 to 1.6. In the sheared case the
  // second edge adds 0.5 to x, hence 1.5. In the mirrored case x runs from 1 down to 0, so the
  // corner lies at 0.
  struct Case {
    const char* what;
    std::string file;
    lib::float3 position, size;
  } cases[] = {
      {"sized and moved", "meb 2\nsolid \"s\" size 0.1 0.2 0.3 matrix 1 0 0 0.5 0 1 0 0 0 0 1 0\n",
       lib::make_float3(0.5, 0, 0), lib::make_float3(0.1, 0.2, 0.3)},
      {"sized, turned and stretched",
       "meb 2\nsolid \"s\" size 0.1 0.2 0.3 matrix 0 -1 0 0 1 0 0 0 0 0 2 1\n",
       lib::make_float3(-0.2, 0, 1), lib::make_float3(0.2, 0.1, 0.6)},
      {"the H-SK fixture", scratch::read_file(BXF2_FIXTURES_DIR "/parts/hsk_one_solid.meb"),
       lib::make_float3(0, 0, 0), lib::make_float3(0.1, 0.2, 0.3)},
      {"placed and sheared", "meb 3\nsolid \"s\" corner 0 0 0 edges 1 0 0 0.5 1 0 0 0 1\n",
       lib::make_float3(0, 0, 0), lib::make_float3(1.5, 1, 1)},
      {"placed, mirrored and flat", "meb 3\nsolid \"s\" corner 1 2 3 edges -1 0 0 0 0 0 0 0 2\n",
       lib::make_float3(0, 2, 3), lib::make_float3(1, 0, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new project for each case; assigning it lets go of the one before, with the solid that was
    // loaded into it.
    project = platform::make_com<simhost::CProject>(calls);
    const auto loaded = load(c.file);
    ASSERT_EQ(loaded.size(), 1u);
    CEntity& s = *loaded[0];
    EXPECT_EQ(s.kind(), TEntityKind::solid);
    EXPECT_TRUE(near3(s.position(), c.position));
    EXPECT_TRUE(near3(s.size(), c.size));
    const lib::float4x4& t = s.transformation();
    // The loaded solid's transformation must be the identity: the matrix of the file has gone into
    // the geometry. Both are compared as 16 numbers, exactly.
    const lib::float4x4 identity;
    EXPECT_EQ(std::vector<double>(t.items, t.items + 16),
              std::vector<double>(identity.items, identity.items + 16));
    // If the model's placement were held in the transformation, this would lose it: the first case
    // would fall back from x = 0.5 to 0.
    s.set_transformation(lib::float4x4());
    EXPECT_TRUE(near3(s.position(), c.position)) << "reset";
    EXPECT_TRUE(near3(s.size(), c.size)) << "reset";
    // A placement acts on the geometry where the model put it.
    lib::float4x4 moved;
    lib::translate(moved, 1, 0, 0);
    s.set_transformation(moved);
    // The move comes on top of the model's own place: the first case goes from x = 0.5 to 1.5.
    EXPECT_TRUE(near3(s.position(), c.position + lib::make_float3(1, 0, 0))) << "moved";
  }
}

// The references to g, b, s and n keep those objects alive, but there is no project left behind
// them. Operations with a result answer E_UNEXPECTED, and those without one do nothing.
TEST_F(Project, EntitiesOutliveTheirProjectSafely) {
  auto g = group("g");
  auto b = block();
  adopt(g, b);
  auto s = selection();
  check(s->add(b.get()));
  auto n = nselection();
  project = nullptr;  // the last reference to the project

  platform::WideString text;
  EXPECT_EQ(b->get_name(&text), platform::E_UNEXPECTED);
  EXPECT_EQ(b->set_parent(g.get()), platform::E_UNEXPECTED);
  EXPECT_EQ(s->add(b.get()), platform::E_UNEXPECTED);
  // These return nothing, so the test is that they come back at all.
  n->select(b.query<host::INEntity>().get());
  n->deselect_all();
  com_ptr<lib::IIterator<host::INEntity>> it;
  // An iterator must still be handed out, since the caller uses it without looking; it is empty
  // although g had a child.
  g.query<host::INEntity>()->get_children(it.put());
  EXPECT_FALSE(it->moveNext());
  // With no project, from() gives null even though b itself is alive, so sim(b) could not be used
  // here.
  EXPECT_EQ(CEntity::from(b.get()), nullptr);
}

// Uses no fixture, since the host brings its own project and log.
TEST(HostProject, BothProjectOperationsOfTheApplicationAnswerTheOneProject) {
  simhost::Host h;
  host::IApplication& app = h.application();
  com_ptr<host::IProject> project;
  check(app.get_project(project.put()));
  com_ptr<platform::IInterface> current;
  check(app.get_current_project(current.put()));
  // Identity is compared at IInterface, because one operation gives an IProject and the other a
  // bare IInterface.
  auto identity = platform::query_interface<platform::IInterface>(&h.project());
  EXPECT_EQ(project.query<platform::IInterface>(), identity);
  EXPECT_EQ(current.query<platform::IInterface>(), identity);
  EXPECT_TRUE(current.query<host::INProject>());
  // The project's calls go to the host's one log.
  h.calls().fail("IApplication", host::IApplication::get_current_project_slot, 2);
  EXPECT_EQ(app.get_current_project(current.put()), platform::E_FAIL);
  // Compares addresses: the project must hold the very same log, not one like it.
  EXPECT_EQ(&h.project().calls(), &h.calls());
}

}  // namespace
}  // namespace model_test
