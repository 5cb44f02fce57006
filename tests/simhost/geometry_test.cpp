// Positions and sizes of the simulated host's entities: read from the solids' boxes, written by
// moving and scaling them, and every write kept with the locks of its moment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/simhost/model_fixture.h"

namespace model_test {
namespace {

using simhost::TWriteTarget;
constexpr auto P = TWriteTarget::position;
constexpr auto S = TWriteTarget::size;

lib::float3 v3(double x, double y, double z) { return lib::make_float3(x, y, z); }

class Geometry : public ProjectFixture {};

TEST_F(Geometry, ANewBlockSetsItsEmptyBoxAxisByAxis) {
  project->origin = v3(1, 2, 3);
  auto b = block();
  EXPECT_TRUE(near3(size(b), v3(0, 0, 0)));
  // A block is a solid even while its box is a point: its position is that point's.
  EXPECT_TRUE(near3(position(b), v3(-1, -2, -3)));

  check(write(b, S, 0, 0.6));
  EXPECT_TRUE(near3(size(b), v3(0.6, 0, 0)));
  check(write(b, S, 1, 0.018));
  check(write(b, S, 2, 0.72));
  EXPECT_EQ(size(b).x, 0.6);
  EXPECT_EQ(size(b).y, 0.018);
  EXPECT_EQ(size(b).z, 0.72);
  EXPECT_TRUE(near3(sim(b)->box_size(), v3(0.6, 0.018, 0.72)));
  // The box was set, not the placement scaled.
  EXPECT_EQ(sim(b)->transformation().items[0], 1.0);
  EXPECT_TRUE(near3(position(b), v3(-1, -2, -3)));
}

TEST_F(Geometry, BoundsAreTheTransformedBoxesOfTheSolidsBelow) {
  project->origin = v3(0.5, 0, 0);
  auto g = group();
  auto a = block_at(v3(1, 1, 1));
  auto turned = block();
  lib::float4x4 m;
  lib::rotate_z(m, M_PI / 2);  // x -> y, y -> -x
  lib::translate(m, 5, 0, 0);
  sim(turned)->place(v3(1, 2, 3), m);
  adopt(g, a);
  adopt(g, turned);

  EXPECT_TRUE(near3(size(turned), v3(2, 1, 3)));
  EXPECT_TRUE(near3(position(turned), v3(3 - 0.5, 0, 0)));
  EXPECT_TRUE(near3(size(g), v3(5, 1, 3)));
  EXPECT_TRUE(near3(position(g), v3(-0.5, 0, 0)));
  // An article and an empty group have no solid: nothing to measure.
  auto empty = group();
  adopt(g, empty);
  EXPECT_TRUE(near3(size(g), v3(5, 1, 3)));
  EXPECT_TRUE(near3(position(empty), v3(0, 0, 0)));
  EXPECT_TRUE(near3(size(article()), v3(0, 0, 0)));
}

// A group G of the blocks A (box 1 x 1 x 1 at the world origin) and B (box 1 x 2 x 1 at
// x = 2), origin (0.5, 0, 0); one component is written, then all three are read.
struct WriteCase {
  const char* what;
  char target_entity;  // 'G', 'A' or 'B'
  TWriteTarget target;
  int axis;
  double value;
  lib::float3 a_position, a_size, b_position, b_size, g_position, g_size;
};

const WriteCase write_cases[] = {
    {"group position moves every solid", 'G', P, 0, 1,  //
     v3(1, 0, 0), v3(1, 1, 1), v3(3, 0, 0), v3(1, 2, 1), v3(1, 0, 0), v3(3, 2, 1)},
    {"group size scales about the box minimum", 'G', S, 0, 6,  //
     v3(-0.5, 0, 0), v3(2, 1, 1), v3(3.5, 0, 0), v3(2, 2, 1), v3(-0.5, 0, 0), v3(6, 2, 1)},
    {"group size on another axis", 'G', S, 1, 4,  //
     v3(-0.5, 0, 0), v3(1, 2, 1), v3(1.5, 0, 0), v3(1, 4, 1), v3(-0.5, 0, 0), v3(3, 4, 1)},
    {"a solid with a box scales alone", 'A', S, 0, 3,  //
     v3(-0.5, 0, 0), v3(3, 1, 1), v3(1.5, 0, 0), v3(1, 2, 1), v3(-0.5, 0, 0), v3(3, 2, 1)},
    {"a solid moves alone", 'B', P, 2, 5,  //
     v3(-0.5, 0, 0), v3(1, 1, 1), v3(1.5, 0, 5), v3(1, 2, 1), v3(-0.5, 0, 0), v3(3, 2, 6)},
    {"a negative position", 'G', P, 1, -2,  //
     v3(-0.5, -2, 0), v3(1, 1, 1), v3(1.5, -2, 0), v3(1, 2, 1), v3(-0.5, -2, 0), v3(3, 2, 1)},
    {"size zero flattens", 'G', S, 2, 0,  //
     v3(-0.5, 0, 0), v3(1, 1, 0), v3(1.5, 0, 0), v3(1, 2, 0), v3(-0.5, 0, 0), v3(3, 2, 0)},
};

TEST_F(Geometry, WritesMoveAndScaleTheSolidsBelow) {
  for (const WriteCase& c : write_cases) {
    SCOPED_TRACE(c.what);
    auto fresh = platform::make_com<simhost::CProject>(calls);
    project = fresh;
    project->origin = v3(0.5, 0, 0);
    auto g = group();
    auto a = block_at(v3(1, 1, 1));
    auto b = block_at(v3(1, 2, 1), v3(2, 0, 0));
    adopt(g, a);
    adopt(g, b);
    const auto& target = c.target_entity == 'G' ? g : c.target_entity == 'A' ? a : b;
    check(write(target, c.target, c.axis, c.value));
    EXPECT_TRUE(near3(position(a), c.a_position)) << "A position";
    EXPECT_TRUE(near3(size(a), c.a_size)) << "A size";
    EXPECT_TRUE(near3(position(b), c.b_position)) << "B position";
    EXPECT_TRUE(near3(size(b), c.b_size)) << "B size";
    EXPECT_TRUE(near3(position(g), c.g_position)) << "G position";
    EXPECT_TRUE(near3(size(g), c.g_size)) << "G size";
    // Scaling keeps every box and changes placements only.
    EXPECT_TRUE(near3(sim(a)->box_size(), v3(1, 1, 1)));
  }
}

// Solids loaded from model files, written one component: a 1 x 2 x 1 box turned a quarter
// about z (world x -2..0, y 0..1), and a 2 x 3 square flat on its own x, as it is and turned
// likewise. Like a block's box, a flat geometry grows along its own empty axis, here across
// its plane.
const std::string turned_box = "corner 0 0 0 edges 0 1 0 -2 0 0 0 0 1";
const std::string flat_square = "corner 1 0 0 edges 0 0 0 0 2 0 0 0 3";
const std::string turned_square = "corner 0 0 0 edges 0 0 0 -2 0 0 0 0 3";

struct LoadedWriteCase {
  const char* what;
  std::string geometry;
  bool turned;  // the solid's transformation turns it a quarter about z before the write
  TWriteTarget target;
  int axis;
  double value;
  lib::float3 position, size;
  bool changed;
};

const LoadedWriteCase loaded_write_cases[] = {
    {"a turned solid scales along the world axis", turned_box, false, S, 0, 4,  //
     v3(-2, 0, 0), v3(4, 1, 1), true},
    {"and along another one", turned_box, false, S, 1, 3,  //
     v3(-2, 0, 0), v3(2, 3, 1), true},
    {"a turned solid moves", turned_box, false, P, 1, 3,  //
     v3(-2, 3, 0), v3(2, 1, 1), true},
    {"a flat solid sets its empty axis", flat_square, false, S, 0, 0.5,  //
     v3(1, 0, 0), v3(0.5, 2, 3), true},
    {"a flat solid turned in the model grows across its plane", turned_square, false, S, 0, 0.5,
     v3(-2, 0, 0), v3(2, 0.5, 3), true},
    {"and has nothing to scale on the world axis it lacks", turned_square, false, S, 1, 0.5,
     v3(-2, 0, 0), v3(2, 0, 3), false},
    {"a flat solid turned by its transformation grows across its plane", flat_square, true, S, 0,
     0.5, v3(-2, 1, 0), v3(2, 0.5, 3), true},
    {"flat without a zero edge: nothing to set or scale", "corner 0 0 0 edges 1 0 0 0 1 0 1 1 0",
     false, S, 2, 1, v3(0, 0, 0), v3(2, 2, 0), false},
};

TEST_F(Geometry, WritesMoveScaleAndFillOutLoadedSolids) {
  for (const LoadedWriteCase& c : loaded_write_cases) {
    SCOPED_TRACE(c.what);
    project = platform::make_com<simhost::CProject>(calls);
    simhost::CEntity& s = *load("meb 3\nsolid \"s\" " + c.geometry + "\n").at(0);
    if (c.turned) {
      lib::float4x4 m;
      lib::rotate_z(m, M_PI / 2);
      s.set_transformation(m);
    }
    com_ptr<host::IEntity> e(s.as_entity());
    check(write(e, c.target, c.axis, c.value));
    EXPECT_TRUE(near3(position(e), c.position)) << "position";
    EXPECT_TRUE(near3(size(e), c.size)) << "size";
    ASSERT_EQ(s.writes().size(), 1u);
    EXPECT_EQ(s.writes()[0].changed, c.changed);
  }
}

// Like a new block, a loaded point takes its extents one axis at a time.
TEST_F(Geometry, ALoadedPointTakesEachExtentInTurn) {
  simhost::CEntity& s = *load("meb 3\nsolid \"p\" corner 1 2 3 edges 0 0 0 0 0 0 0 0 0\n").at(0);
  com_ptr<host::IEntity> e(s.as_entity());
  write_size(e, v3(0.6, 0.018, 0.72));
  EXPECT_TRUE(near3(position(e), v3(1, 2, 3)));
  EXPECT_TRUE(near3(size(e), v3(0.6, 0.018, 0.72)));
  // Now it has every extent, and a write scales.
  check(write(e, S, 0, 1.2));
  EXPECT_TRUE(near3(size(e), v3(1.2, 0.018, 0.72)));
  EXPECT_TRUE(near3(position(e), v3(1, 2, 3)));
}

TEST_F(Geometry, WritesThatCannotChangeAnythingChangeNothing) {
  auto empty = group();
  check(write(empty, P, 0, 4));
  check(write(empty, S, 1, 4));
  EXPECT_TRUE(near3(position(empty), v3(0, 0, 0)));
  EXPECT_TRUE(near3(size(empty), v3(0, 0, 0)));

  // A group whose solids are all flat on an axis has nothing to scale there.
  auto flat = group();
  auto sheet = block_at(v3(1, 0, 1));
  adopt(flat, sheet);
  check(write(flat, S, 1, 2));
  EXPECT_TRUE(near3(size(flat), v3(1, 0, 1)));

  auto art = article();
  check(write(art, S, 0, 1));
  check(write(art, P, 0, 1));
  EXPECT_TRUE(near3(size(art), v3(0, 0, 0)));

  for (auto* e : {sim(empty), sim(flat), sim(art)}) {
    for (const simhost::TEntityWrite& w : e->writes()) EXPECT_FALSE(w.changed) << e->name();
  }
  EXPECT_EQ(sim(empty)->writes().size(), 2u);
}

TEST_F(Geometry, ValuesThatCannotBeAreRefused) {
  auto b = block_at(v3(1, 1, 1));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write(b, S, 0, -0.5), simhost::E_INVALIDARG);
  EXPECT_EQ(write(b, S, 1, nan), simhost::E_INVALIDARG);
  EXPECT_EQ(write(b, P, 2, inf), simhost::E_INVALIDARG);
  EXPECT_TRUE(near3(size(b), v3(1, 1, 1)));
  EXPECT_TRUE(near3(position(b), v3(0, 0, 0)));
  ASSERT_EQ(sim(b)->writes().size(), 3u);
  EXPECT_FALSE(sim(b)->writes()[0].changed);
  EXPECT_EQ(sim(b)->writes()[0].value, -0.5);
}

TEST_F(Geometry, EveryWriteKeepsTheLocksOfItsMoment) {
  auto b = block();
  com_ptr<host::IDimensionLocks> locks;
  check(b->get_locks(locks.put()));
  check(write(b, S, 0, 0.6));
  check(locks->set_lock_x(yes));
  check(write(b, S, 0, 0.5));
  check(locks->set_lock_y(yes));
  check(locks->set_lock_x(platform::word_false));
  check(write(b, P, 1, 0.25));

  const auto& w = sim(b)->writes();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].target, S);
  EXPECT_EQ(w[0].axis, 0);
  EXPECT_EQ(w[0].value, 0.6);
  EXPECT_EQ(w[0].locks, (std::array<bool, 3>{false, false, false}));
  EXPECT_EQ(w[1].locks, (std::array<bool, 3>{true, false, false}));
  EXPECT_TRUE(w[1].changed);
  EXPECT_EQ(w[2].target, P);
  EXPECT_EQ(w[2].axis, 1);
  EXPECT_EQ(w[2].locks, (std::array<bool, 3>{false, true, false}));
  // Locks are recorded, not enforced: the locked write still changed the size.
  EXPECT_DOUBLE_EQ(size(b).x, 0.5);
  EXPECT_EQ(sim(b)->lock_values(), (std::array<platform::WordBool, 3>{0, yes, 0}));
}

TEST_F(Geometry, SolidsTakeTransformationsAndTextureMatricesAsGiven) {
  auto b = block_at(v3(1, 1, 1));
  auto solid = b.query<host::INSolid>();
  ASSERT_TRUE(solid);
  lib::float4x4 m;
  lib::translate(m, 0.1, 0.2, 0.3);
  solid->set_transformation(m);
  EXPECT_TRUE(sim(b)->changes_pending());
  solid->apply_changes();
  EXPECT_FALSE(sim(b)->changes_pending());
  lib::float4x4 back;
  solid->get_transformation(&back);
  EXPECT_EQ(back(1, 3), 0.2);
  EXPECT_TRUE(near3(position(b), v3(0.1, 0.2, 0.3)));

  lib::float4x4 t;
  lib::rotate_z(t, 1.0);
  solid->set_texture_matrix(t);
  lib::float4x4 t_back;
  solid->get_texture_matrix(&t_back);
  EXPECT_EQ(t_back(1, 0), std::sin(1.0));
  // The texture does not move the block.
  EXPECT_TRUE(near3(position(b), v3(0.1, 0.2, 0.3)));
}

TEST_F(Geometry, TreesDeeperThanAnyCallStackAreMeasuredAndMoved) {
  constexpr int depth = 200000;
  auto root = group("root");
  simhost::CEntity* inner = sim(root);
  for (int i = 1; i < depth; ++i) {
    simhost::CEntity* g = project->create(simhost::TEntityKind::group);
    project->move(g, inner);
    inner = g;
  }
  auto leaf = block_at(v3(1, 2, 3), v3(4, 0, 0));
  project->move(sim(leaf), inner);
  EXPECT_TRUE(near3(size(root), v3(1, 2, 3)));
  check(write(root, P, 0, 0));
  check(write(root, S, 2, 6));
  EXPECT_TRUE(near3(position(leaf), v3(0, 0, 0)));
  EXPECT_TRUE(near3(size(leaf), v3(1, 2, 6)));
  EXPECT_EQ(project->find("root"), sim(root));
  EXPECT_EQ(project->find("nowhere"), nullptr);
}

}  // namespace
}  // namespace model_test
