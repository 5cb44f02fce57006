// A project of the simulated host driven through the host interfaces, as the plug-in drives
// it, with short helpers for the calls the tests repeat.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "host/hapi.structure.h"
#include "lib/math.vector.h"
#include "platform/com.h"
#include "platform/widestring.h"
#include "simhost/calls.h"
#include "simhost/entities.h"
#include "simhost/meb.h"
#include "simhost/project.h"
#include "simhost/selection.h"
#include "tests/support/vectors.h"

namespace model_test {

using platform::check;
using platform::com_ptr;
using test_support::near3;

// The host's boolean true as a test passes it. A plain 1 is another value: set_article_flag(1) is
// kept as 1 and does not turn into this one.
inline constexpr platform::WordBool yes = platform::word_true;

// gtest builds a new fixture object for every test, so each test starts with its own empty project
// and its own call log. Results that a test does not expect to fail go through check; a test that
// wants a refusal calls the interface itself and compares the HRESULT.
class ProjectFixture : public ::testing::Test {
 protected:
  // Must stay declared before project: members are initialised in order of declaration, and the
  // project is constructed with this pointer.
  simhost::CallLogPtr calls = std::make_shared<simhost::CallLog>();
  com_ptr<simhost::CProject> project = platform::make_com<simhost::CProject>(calls);

  com_ptr<host::ISelection> selection() {
    com_ptr<host::ISelection> s;
    check(project->get_selection(s.put()));
    return s;
  }
  // The pointer type that put() yields decides which get_selection is called. Unlike the IEntity
  // side, this one is called without looking at a result.
  com_ptr<host::INSelection> nselection() {
    com_ptr<host::INSelection> s;
    project->get_selection(s.put());
    return s;
  }
  // The kind is handed on as it is, and block_kind() gives it back: block(7) reads 7.
  com_ptr<host::IEntity> block(std::int32_t kind = 2) {
    com_ptr<host::IEntity> e;
    check(project->new_block(kind, e.put()));
    return e;
  }
  // A block with that box, moved by `at` (metres, world axes).
  com_ptr<host::IEntity> block_at(lib::float3 box, lib::float3 at = lib::make_float3(0)) {
    auto e = block();
    // A new matrix is the identity, so after translate it holds the move alone.
    lib::float4x4 m;
    lib::translate(m, at.x, at.y, at.z);
    simhost::CEntity::from(e.get())->place(box, m);
    return e;
  }
  // The top-level entities of a model file's text, made as loading the file makes them.
  std::vector<simhost::CEntity*> load(const std::string& meb_text) {
    // These are plain pointers with no reference held for the caller, so use them only while this
    // project lives; replacing project calls for a new load.
    return project->add_model(simhost::read_meb(meb_text));
  }
  com_ptr<host::IEntity> group(const std::string& name = "") {
    com_ptr<host::IEntity> e;
    check(project->new_group(e.put()));
    // Sent for an empty name too, so one group() logs two calls: IProject.new_group, then
    // IEntity.set_name. Tests that compare the whole log count on this.
    check(e->set_name(platform::to_wide(name)));
    return e;
  }
  com_ptr<host::IEntity> article() {
    com_ptr<host::IEntity> e;
    check(project->new_article(e.put()));
    return e;
  }
};

// Gives null once the entity's project is gone, so callers that dereference the result need the
// project alive. A dissolved group in a living project still gives its object, with deleted()
// true.
inline simhost::CEntity* sim(const com_ptr<host::IEntity>& e) {
  return simhost::CEntity::from(e.get());
}

// Parent first, child second. A new child goes after those already there, so the order of the
// calls is the order of the children.
inline void adopt(const com_ptr<host::IEntity>& parent, const com_ptr<host::IEntity>& child) {
  check(child->set_parent(parent.get()));
}

inline void name(const com_ptr<host::IEntity>& e, const std::string& text) {
  check(e->set_name(platform::to_wide(text)));
}

// The vector is a view with one getter per component, so one read costs four host calls: the get
// of the view, then x, y and z.
inline lib::float3 read(host::IEntity* e, simhost::TWriteTarget target) {
  com_ptr<host::IVector3D> v;
  check(target == simhost::TWriteTarget::position ? e->get_position(v.put())
                                                  : e->get_size(v.put()));
  lib::float3 r;
  check(v->get_x(&r.x));
  check(v->get_y(&r.y));
  check(v->get_z(&r.z));
  return r;
}

inline lib::float3 position(const com_ptr<host::IEntity>& e) {
  return read(e.get(), simhost::TWriteTarget::position);
}
inline lib::float3 size(const com_ptr<host::IEntity>& e) {
  return read(e.get(), simhost::TWriteTarget::size);
}

// One component written through a view asked anew, as the builder does.
inline platform::HRESULT write(const com_ptr<host::IEntity>& e, simhost::TWriteTarget target,
                               int axis, double value) {
  // Getting the view must succeed, but the result of the set is returned unchecked. That lets a
  // test see an injected failure: with set_x made to fail, axis 0 returns E_FAIL.
  com_ptr<host::IVector3D> v;
  check(target == simhost::TWriteTarget::position ? e->get_position(v.put())
                                                  : e->get_size(v.put()));
  // Just 0 and 1 are told apart; 2 and whatever else is passed write z.
  switch (axis) {
    case 0:
      return v->set_x(value);
    case 1:
      return v->set_y(value);
    default:
      return v->set_z(value);
  }
}

inline void write_size(const com_ptr<host::IEntity>& e, lib::float3 s) {
  for (int i = 0; i < 3; ++i) check(write(e, simhost::TWriteTarget::size, i, s.items[i]));
}

// Names of entities, in order, for readable comparisons.
inline std::vector<std::string> names(const std::vector<simhost::CEntity*>& entities) {
  // Every pointer is dereferenced, so none may be null. An unnamed entity, such as a group made by
  // grouping, shows as "".
  std::vector<std::string> out;
  for (const simhost::CEntity* e : entities) out.push_back(e->name());
  return out;
}

}  // namespace model_test
