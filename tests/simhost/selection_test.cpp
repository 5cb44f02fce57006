// The simulated host's selection: one ordered list behind both selection interfaces, grouping
// and dissolving, loading model files, the update lock, and all of it at scale.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/os_errorinfo.h"
#include "simhost/dump.h"
#include "simhost/meb.h"
#include "tests/simhost/model_fixture.h"
#include "tests/support/scratch.h"

namespace model_test {
namespace {

using simhost::CEntity;

// The helpers below read the simulated project directly and give names in order, so a test can act
// through the interfaces and check the outcome without them.
class Selection : public ProjectFixture {
 protected:
  com_ptr<host::IEntity> named_block(const std::string& text) {
    auto b = block();
    name(b, text);
    return b;
  }
  // Replaces whatever was selected. The order of the arguments becomes the order of the selection,
  // which decides where a new group goes and how its children are ordered.
  void select(std::initializer_list<const com_ptr<host::IEntity>*> entities) {
    auto s = selection();
    check(s->clear());
    for (const auto* e : entities) check(s->add(e->get()));
  }
  std::vector<std::string> selected() { return names(project->selection().entities()); }
  std::vector<std::string> children_of(const com_ptr<host::IEntity>& e) {
    return names(sim(e)->children());
  }
  std::vector<std::string> top() { return names(project->top_level()); }
};

TEST_F(Selection, BothInterfacesSeeOneOrderedList) {
  auto a = named_block("a");
  auto b = named_block("b");
  auto c = named_block("c");
  auto s = selection();
  check(s->add(c.get()));
  check(s->add(a.get()));
  check(s->add(c.get()));  // already selected: stays where it is
  // Added through the other interface, b lands at the end of the same list.
  nselection()->select(b.query<host::INEntity>().get());
  EXPECT_EQ(selected(), (std::vector<std::string>{"c", "a", "b"}));

  com_ptr<host::IEntityList> list;
  check(s->get_entities(list.put()));
  std::int32_t count = 0;
  check(list->get_count(&count));
  EXPECT_EQ(count, 3);
  com_ptr<host::IEntity> second;
  check(list->get_item(1, second.put()));
  EXPECT_EQ(sim(second), sim(a));
  // Items count from 0, so with three entities 3 is the first index out of range.
  EXPECT_EQ(list->get_item(3, second.put()), simhost::E_INVALIDARG);

  std::vector<CEntity*> by_enumerator;
  com_ptr<host::IEntityEnumerator> en;
  check(list->get_enumerator(en.put()));
  platform::WordBool more = 0;
  // move_next returns its HRESULT and puts the answer in more, so the comma checks the first and
  // lets the second end the loop. The enumerator starts before the first item, so get_current
  // comes after it.
  while (check(en->move_next(&more)), more) {
    com_ptr<host::IEntity> e;
    check(en->get_current(e.put()));
    by_enumerator.push_back(sim(e));
  }
  EXPECT_EQ(names(by_enumerator), selected());

  com_ptr<lib::IIterator<host::INEntity>> it;
  nselection()->get_entities(it.put());
  std::vector<CEntity*> by_iterator;
  while (it->moveNext()) by_iterator.push_back(CEntity::from(it->get_current().get()));
  EXPECT_EQ(names(by_iterator), selected());
  EXPECT_EQ(it->get_current(), nullptr);  // past the end

  // A list is a snapshot: clearing the selection leaves it as it was.
  nselection()->deselect_all();
  EXPECT_TRUE(selected().empty());
  check(list->get_count(&count));
  EXPECT_EQ(count, 3);
}

TEST_F(Selection, OnlyLiveEntitiesOfTheProjectCanBeSelected) {
  auto s = selection();
  // A second project on the same call log. Its block is alive and valid, so the refusal below is
  // due to where it belongs.
  auto other = platform::make_com<simhost::CProject>(calls);
  com_ptr<host::IEntity> foreign;
  check(other->new_block(2, foreign.put()));
  EXPECT_EQ(s->add(foreign.get()), simhost::E_INVALIDARG);
  EXPECT_EQ(s->add(nullptr), simhost::E_INVALIDARG);

  auto g = group("g");
  select({&g});
  // g has no children, so dissolving it leaves nothing selected. The reference g still points to
  // the dissolved entity, which makes it possible to try to add it.
  check(s->ungroup());
  EXPECT_EQ(s->add(g.get()), simhost::E_INVALIDARG);
  // This interface returns no result: a dissolved entity is passed over, and the empty selection
  // is the sign of it.
  nselection()->select(g.query<host::INEntity>().get());
  EXPECT_TRUE(selected().empty());
}

TEST_F(Selection, GroupingMakesOneGroupWhereTheFirstSelectedEntityWas) {
  auto p = group("p");
  auto x = named_block("x");
  auto a = named_block("a");
  auto b = named_block("b");
  auto loose = named_block("loose");
  for (const auto* e : {&x, &a, &b}) adopt(p, *e);
  // b comes first, so the new group goes into p at b's place: x, a, b becomes x, a, group, and
  // once a moves in, x, group. The children keep the order of the selection, b, loose, a, not
  // their order in p.
  select({&b, &loose, &a});
  auto s = selection();
  check(s->group());

  ASSERT_EQ(project->selection().size(), 1u);
  CEntity* g = project->selection().entities()[0];
  EXPECT_EQ(g->kind(), simhost::TEntityKind::group);
  EXPECT_EQ(g->parent(), sim(p));
  EXPECT_EQ(names(g->children()), (std::vector<std::string>{"b", "loose", "a"}));
  // In p, the new group stands where b stood.
  EXPECT_EQ(names(sim(p)->children()), (std::vector<std::string>{"x", ""}));
  // loose stood at the top level and has moved into the group, although the group lies inside p.
  EXPECT_EQ(top(), (std::vector<std::string>{"p"}));
}

TEST_F(Selection, GroupingNothingMakesAnEmptyGroupAtTheTopLevel) {
  auto a = named_block("a");
  auto s = selection();
  // Nothing is selected, so no entity gives a place, and the group goes to the end of the top
  // level. It has no name, hence the "" after a.
  check(s->group());
  ASSERT_EQ(project->selection().size(), 1u);
  CEntity* g = project->selection().entities()[0];
  EXPECT_TRUE(g->children().empty());
  EXPECT_EQ(project->top_level().back(), g);
  EXPECT_EQ(top(), (std::vector<std::string>{"a", ""}));
}

TEST_F(Selection, GroupingAnEntityWithItsAncestorNeverMakesACycle) {
  auto outer = group("outer");
  auto inner = named_block("inner");
  adopt(outer, inner);
  // inner is first, so its place would be inside outer. But outer is to go into the new group as
  // well, and the group would then lie within its own child.
  select({&inner, &outer});
  check(selection()->group());
  CEntity* g = project->selection().entities()[0];
  // The group goes to the top level instead. inner and outer become its children side by side, so
  // outer is left empty.
  EXPECT_EQ(g->parent(), nullptr);
  EXPECT_EQ(names(g->children()), (std::vector<std::string>{"inner", "outer"}));
  EXPECT_TRUE(sim(outer)->children().empty());
}

TEST_F(Selection, DissolvingPutsTheChildrenInTheGroupsPlace) {
  auto p = group("p");
  auto x = named_block("x");
  auto g = group("g");
  auto y = named_block("y");
  auto c1 = named_block("c1");
  auto c2 = group("c2");
  auto s1 = named_block("s1");
  auto s2 = named_block("s2");
  for (const auto* e : {&x, &g, &y}) adopt(p, *e);
  adopt(g, c1);
  adopt(g, c2);
  // Taken after everything is made: dissolving g removes that one entity and makes none, so the
  // count must fall by exactly 1.
  const std::size_t before = project->entity_count();
  // g stands between two blocks, so the test can see that its children take its place in the
  // selection and do not go to the end.
  select({&s1, &g, &s2});
  check(selection()->ungroup());

  EXPECT_EQ(children_of(p), (std::vector<std::string>{"x", "c1", "c2", "y"}));
  EXPECT_EQ(sim(c1)->parent(), sim(p));
  // The children are selected in the group's place; a child group is not dissolved.
  EXPECT_EQ(selected(), (std::vector<std::string>{"s1", "c1", "c2", "s2"}));
  EXPECT_TRUE(sim(g)->deleted());
  EXPECT_EQ(project->entity_count(), before - 1);
  // The plug-in's reference to the dissolved group still answers, with failures.
  platform::WideString text;
  // A dissolved group in a living project answers E_FAIL; with the project gone the answer would
  // be E_UNEXPECTED.
  EXPECT_EQ(g->get_name(&text), platform::E_FAIL);
}

TEST_F(Selection, OneDissolveTakesEveryGroupSelectedWhenItBegins) {
  auto g1 = group("g1");
  auto g2 = group("g2");
  auto a = named_block("a");
  auto b = named_block("b");
  auto c = named_block("c");
  adopt(g1, a);
  adopt(g1, g2);
  adopt(g1, c);
  adopt(g2, b);
  // g2 is selected after g1; b, a child of g2, was selected before.
  select({&b, &g1, &g2});
  check(selection()->ungroup());
  EXPECT_EQ(top(), (std::vector<std::string>{"a", "b", "c"}));
  // b was selected first but ends up between a and c, where g2 stood. It is listed once, so its
  // earlier place is given up.
  EXPECT_EQ(selected(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(sim(g1)->deleted());
  EXPECT_TRUE(sim(g2)->deleted());
}

TEST_F(Selection, SetParentRefusesWhatAHostCannotHold) {
  auto g = group("g");
  auto inner = group("inner");
  auto b = named_block("b");
  adopt(g, inner);
  // inner already lies in g, so putting g into inner would close a loop.
  EXPECT_EQ(g->set_parent(inner.get()), simhost::E_INVALIDARG);  // a cycle
  EXPECT_EQ(g->set_parent(g.get()), simhost::E_INVALIDARG);
  EXPECT_EQ(inner->set_parent(b.get()), simhost::E_INVALIDARG);  // a block holds nothing
  // The refused calls have changed nothing: inner is still where adopt put it.
  EXPECT_EQ(sim(inner)->parent(), sim(g));
  // Setting the parent it has keeps its place; nil is the top level.
  auto second = named_block("second");
  adopt(g, second);
  // inner is already in g, so it stays ahead of second; taking it out and adding it again would
  // put it last.
  adopt(g, inner);
  EXPECT_EQ(children_of(g), (std::vector<std::string>{"inner", "second"}));
  check(inner->set_parent(nullptr));
  // Leaving g, inner goes to the end of the top level, after b. second is still in g and so is not
  // listed.
  EXPECT_EQ(top(), (std::vector<std::string>{"g", "b", "inner"}));
}

// A solid moved along x. The transformation is stored row by row, four numbers to a row with the
// move last, so index 3 is the move in x. The kind is left as it is by default, which loads as a
// solid.
simhost::TMebNode meb_solid(std::string text, std::array<double, 3> size, double x) {
  simhost::TMebNode n;
  n.name = std::move(text);
  n.size = size;
  n.transformation[3] = x;
  return n;
}

TEST_F(Selection, ALoadedModelFileIsMadeAtTheTopLevelAndIsTheSelection) {
  scratch::Folder folder;
  simhost::TMebModel model;
  simhost::TMebNode pair;
  pair.kind = simhost::TMebKind::group;
  pair.name = "pair";
  pair.children = {meb_solid("left", {1, 2, 3}, 0), meb_solid("right", {1, 2, 3}, 4)};
  model.entities = {pair, meb_solid("lone", {0.5, 0.5, 0.5}, 10)};
  const std::string path = folder / "model.meb";
  // load_file takes a path, so the model has to be written to disk first. This also takes it
  // through the writer and back through the reader.
  simhost::save_meb_file(path, model);

  auto earlier = named_block("earlier");
  // Something is selected beforehand to show that loading replaces the selection and does not add
  // to it, while the entity itself stays in the project.
  select({&earlier});
  check(selection()->load_file(platform::to_wide(path)));

  // Just the top entities of the file are selected; left and right come in as children of pair.
  EXPECT_EQ(selected(), (std::vector<std::string>{"pair", "lone"}));
  EXPECT_EQ(top(), (std::vector<std::string>{"earlier", "pair", "lone"}));
  CEntity* loaded = project->find("pair");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(names(loaded->children()), (std::vector<std::string>{"left", "right"}));
  CEntity* right = project->find("right");
  EXPECT_EQ(right->kind(), simhost::TEntityKind::solid);
  EXPECT_TRUE(near3(right->box_size(), lib::make_float3(1, 2, 3)));
  EXPECT_TRUE(near3(right->position(), lib::make_float3(4, 0, 0)));
  // left spans x from 0 to 1 and right from 4 to 5, so the group's box is 5 wide; y and z are the
  // same for both.
  EXPECT_TRUE(near3(loaded->size(), lib::make_float3(5, 2, 3)));
  // A loaded solid answers like a block.
  com_ptr<host::IEntity> as_entity(right->as_entity());
  EXPECT_TRUE(as_entity.query<host::IMaterialEntity>());
  EXPECT_TRUE(as_entity.query<host::INSolid>());
  EXPECT_FALSE(as_entity.query<host::IGroup>());
}

TEST_F(Selection, AModelFileThatDoesNotReadChangesNothing) {
  scratch::Folder folder;
  scratch::write_file(folder / "bad.meb", "meb 2\nsolid \"x\" size 1 1\n");
  auto earlier = named_block("earlier");
  select({&earlier});
  const std::size_t before = project->entity_count();
  auto s = selection();
  // The cause is kept apart from the result, so it is read straight after this call: the next
  // failure puts its own text there, as the missing file does below.
  EXPECT_EQ(s->load_file(platform::to_wide(folder / "bad.meb")), platform::E_FAIL);
  // The caller is handed the reader's cause with the failure.
  EXPECT_EQ(platform::get_error_info(), (folder / "bad.meb") + ": line 2: expected a number");
  EXPECT_EQ(s->load_file(platform::to_wide(folder / "missing.meb")), platform::E_FAIL);
  EXPECT_EQ(platform::get_error_info(), "cannot open " + (folder / "missing.meb"));
  // The selection keeps a message of its own as well, besides the one handed to the caller.
  EXPECT_NE(project->selection().load_error(), "");
  EXPECT_EQ(project->entity_count(), before);
  EXPECT_EQ(selected(), (std::vector<std::string>{"earlier"}));
}

TEST_F(Selection, TheUpdateLockCountsItsDepth) {
  // The lock is another interface of the selection, reached by a query and not by a call of its
  // own.
  auto lock = nselection().query<host::INUpdateLock>();
  ASSERT_TRUE(lock);
  const simhost::CSelection& s = project->selection();
  lock->begin_update();
  lock->begin_update();
  EXPECT_EQ(s.update_depth(), 2);
  lock->end_update();
  lock->end_update();
  EXPECT_EQ(s.update_depth(), 0);
  // The depth is back at 0, but the totals remain: two begins were made, and they were nested two
  // deep.
  EXPECT_EQ(s.update_brackets(), 2);
  EXPECT_EQ(s.deepest_update(), 2);
  EXPECT_EQ(s.unmatched_end_updates(), 0);
  // An end without a begin is counted, never taken below 0.
  lock->end_update();
  EXPECT_EQ(s.update_depth(), 0);
  EXPECT_EQ(s.unmatched_end_updates(), 1);
}

TEST_F(Selection, TwentyThousandEntitiesStayFast) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer slows memory access a good deal, so its builds get ten times the limit.
  constexpr double limit_seconds = 10;
#else
  constexpr double limit_seconds = 1;
#endif
  constexpr int groups = 200;
  constexpr int per_group = 100;
  // The clock starts before the entities are made, so creating, placing and adopting them counts
  // against the limit too.
  const auto start = std::chrono::steady_clock::now();
  auto s = selection();
  auto ns = nselection();
  std::vector<com_ptr<host::IEntity>> made;
  for (int g = 0; g < groups; ++g) {
    auto grp = group(std::to_string(g));
    for (int i = 0; i < per_group; ++i) {
      // Blocks of 0.1 on a grid, i along x from 0 to 99 and g along y from 0 to 199, so the size
      // of the whole is known in advance.
      auto b = block_at(lib::make_float3(0.1, 0.1, 0.1), lib::make_float3(i, g, 0));
      adopt(grp, b);
    }
    made.push_back(grp);
  }
  // Everything selected, grouped into one group, then dissolved twice down to the blocks.
  for (const auto& g : made) check(s->add(g.get()));
  check(s->group());
  // Grouping left one group selected. Dissolving it selects the 200 groups in its place, and the
  // next ungroup dissolves those and leaves the 20,000 blocks.
  check(s->ungroup());
  EXPECT_EQ(project->selection().size(), static_cast<std::size_t>(groups));
  check(s->ungroup());
  EXPECT_EQ(project->selection().size(), static_cast<std::size_t>(groups * per_group));
  EXPECT_EQ(project->top_level().size(), static_cast<std::size_t>(groups * per_group));
  // And once more as one group, read whole, dumped both ways.
  check(s->group());
  com_ptr<host::IEntity> all;
  com_ptr<host::IEntityList> list;
  check(s->get_entities(list.put()));
  // Grouping leaves the new group as the whole selection, so item 0 is the one that holds all the
  // blocks.
  check(list->get_item(0, all.put()));
  // The last block starts at 99 and 199 and is 0.1 wide, so the box is 99.1 by 199.1 by 0.1.
  EXPECT_TRUE(near3(size(all), lib::make_float3(per_group - 1 + 0.1, groups - 1 + 0.1, 0.1)));
  const std::string text = simhost::dump_text(*project);
  const std::string json = simhost::dump_json(*project);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, limit_seconds);
  // At least 40 characters for each of the 20,000 blocks, 800,000 in all, so a dump that skipped
  // most of them would fail.
  EXPECT_GT(text.size(), static_cast<std::size_t>(groups * per_group * 40));
  EXPECT_GT(json.size(), text.size());
  ns->deselect_all();
}

}  // namespace
}  // namespace model_test
