/*
 * Checks the reference counting and interface queries of the common object base, mainly through a
 * probe that counts its destructions and runs hooks at delicate moments. Objects made by lib::make
 * belong to their references and go with the last one. Objects created with new or as locals
 * instead have an owner whose share is counted as one reference. The tests cover both kinds, along
 * with self-references during construction and destruction, and a last release that keeps the
 * object or raises.
 */
#include "lib/uInterfacedObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "lib/math.vector.h"
#include "lib/uList.h"

namespace {

using lib::com_ptr;
using lib::GUID;
using lib::IInterface;
using platform::E_NOINTERFACE;
using platform::S_OK;

// Two separate interfaces give the probe two base parts at different addresses, which the query
// and identity tests depend on.
struct IFirst : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{0D6C1E7A-47E1-4E8B-9B0A-1F0C2A3B4C01}"};
  virtual int first() = 0;
};
struct ISecond : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{0D6C1E7A-47E1-4E8B-9B0A-1F0C2A3B4C02}"};
  virtual int second() = 0;
};

// Counts its destructions and can run a hook in its constructor, destructor and last release.
struct CProbe : lib::CInterfacedObject<IFirst, ISecond> {
  // Shared by all probes, so it can still be read after the probe in question is gone. The fixture
  // sets it back to 0 before each test.
  static inline int destroyed = 0;
  // Runs in the destructor's body, while the probe's members still exist, so it may use the object
  // and its count.
  std::function<void(CProbe&)> on_destroy;
  std::function<void(CProbe&)> on_last;
  // Stays -1 unless the constructor took a reference to itself.
  int count_in_constructor = -1;

  CProbe() = default;
  explicit CProbe(bool take_self_reference) {
    if (!take_self_reference) return;
    com_ptr<IFirst> self(this);
    count_in_constructor = ref_count();
  }
  ~CProbe() override {
    ++destroyed;
    if (on_destroy) on_destroy(*this);
  }
  int first() override { return 1; }
  int second() override { return 2; }

 protected:
  // Called when the last reference is released and before destruction, so a hook can still take a
  // new reference or raise.
  void on_last_release() override {
    if (on_last) on_last(*this);
  }
};

class InterfacedObject : public ::testing::Test {
 protected:
  void SetUp() override { CProbe::destroyed = 0; }
};

TEST_F(InterfacedObject, OneReferenceCountsOneAndItsReleaseDestroysOnce) {
  com_ptr<IFirst> ref = lib::make<CProbe>();
  // A plain pointer, which adds nothing to the count and leaves ref as the only reference.
  auto* probe = static_cast<CProbe*>(ref.get());
  EXPECT_EQ(probe->ref_count(), 1);
  // detach hands the reference over without releasing it, so the explicit Release is the last one
  // and its result can be checked.
  EXPECT_EQ(ref.detach()->Release(), 0);
  EXPECT_EQ(CProbe::destroyed, 1);
}

TEST_F(InterfacedObject, AddRefAndReleaseReturnTheNewCount) {
  com_ptr<CProbe> a = lib::make<CProbe>();
  com_ptr<CProbe> b = a;
  EXPECT_EQ(a->AddRef(), 3);
  EXPECT_EQ(a->Release(), 2);
  EXPECT_EQ(CProbe::destroyed, 0);
}

TEST_F(InterfacedObject, ConstructorsSelfReferenceCannotFreeTheHalfBuiltObject) {
  // The reference inside the constructor is dropped before construction ends. If the count started
  // at 0, that would take it from 1 back to 0 and free the object there.
  com_ptr<CProbe> p = lib::make<CProbe>(true);
  // 1 from allocation plus the constructor's own reference.
  EXPECT_EQ(p->count_in_constructor, 2);
  EXPECT_EQ(CProbe::destroyed, 0);
  // Lowered to 0 once built, so the first reference makes it 1.
  EXPECT_EQ(p->ref_count(), 1);
}

TEST_F(InterfacedObject, DestructorsSelfReferenceDoesNotDestroyTwice) {
  com_ptr<CProbe> p = lib::make<CProbe>();
  int count_in_destructor = -1;
  p->on_destroy = [&](CProbe& self) {
    // During destruction the count is held at 1, so this reference makes it 2 and its release ends
    // at 1, not at 0, where a second destruction would begin.
    com_ptr<IFirst> again(&self);
    count_in_destructor = self.ref_count();
  };
  p = nullptr;
  EXPECT_EQ(count_in_destructor, 2);
  EXPECT_EQ(CProbe::destroyed, 1);
}

TEST_F(InterfacedObject, DestroyingAReferencedObjectRaisesAndLeavesItUsable) {
  com_ptr<IFirst> ref = lib::make<CProbe>();
  auto* probe = static_cast<CProbe*>(ref.get());
  try {
    // The only reference belongs to ref, not to an owner, so even a count of 1 is enough to refuse
    // the call.
    probe->destroy();
    FAIL() << "no exception";
  } catch (const platform::EInvalidPointer& e) {
    EXPECT_EQ(e.message(), "Invalid pointer operation");
  }
  EXPECT_EQ(CProbe::destroyed, 0);
  EXPECT_EQ(probe->ref_count(), 1);
  EXPECT_EQ(ref->first(), 1);
}

TEST_F(InterfacedObject, LastReleaseThatTakesAReferenceKeepsTheObject) {
  com_ptr<CProbe> keeper;
  com_ptr<CProbe> p = lib::make<CProbe>();
  bool kept = false;
  p->on_last = [&](CProbe& self) {
    // Only the first last release takes a reference, which is why Release reports 1. Without the
    // flag, clearing keeper would bring the hook in again, and the probe would not be destroyed
    // then.
    if (!std::exchange(kept, true)) keeper = com_ptr<CProbe>(&self);
  };
  EXPECT_EQ(p.detach()->Release(), 1);
  EXPECT_EQ(CProbe::destroyed, 0);
  EXPECT_EQ(keeper->ref_count(), 1);
  keeper = nullptr;
  EXPECT_EQ(CProbe::destroyed, 1);
}

TEST_F(InterfacedObject, LastReleaseThatRaisesLowersTheCountAndKeepsTheObject) {
  com_ptr<CProbe> p = lib::make<CProbe>();
  CProbe* raw = p.get();
  raw->on_last = [](CProbe&) { throw std::runtime_error("refused"); };
  // The exception passes through Release with the count already at 0 and the object still alive,
  // held by nothing but raw. The hook has to be cleared before a new reference is taken and
  // dropped, or that release would raise as well.
  EXPECT_THROW(p.detach()->Release(), std::runtime_error);
  EXPECT_EQ(CProbe::destroyed, 0);
  EXPECT_EQ(raw->ref_count(), 0);
  raw->on_last = nullptr;
  com_ptr<CProbe> again(raw);
  again = nullptr;
  EXPECT_EQ(CProbe::destroyed, 1);
}

TEST_F(InterfacedObject, QueryAnswersDeclaredInterfacesOnly) {
  com_ptr<IFirst> first = lib::make<CProbe>();
  com_ptr<ISecond> second = first.query<ISecond>();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->second(), 2);

  auto strings = lib::make<lib::CStringList>(true);
  // A non-null start value shows that a refused query writes null to the output.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(strings->QueryInterface(IFirst::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(strings.query<lib::IStringList>());
}

// The identifier is the same whatever the element type, so a query for it cannot tell an iterator
// over strings from one over points. The caller has to know the element type.
TEST_F(InterfacedObject, EveryListIteratorAnswersTheOneIteratorIdentifier) {
  auto strings = lib::make<lib::CStringList>(true);
  auto points = lib::make<lib::CList<lib::float2>>();
  auto entities = lib::make<lib::CInterfaceList<IFirst>>();
  constexpr GUID iterator{"{54FBC625-5EA8-4F88-8D88-69F4E62867EB}"};
  com_ptr<lib::IIterator<std::string>> a = strings->getEnumerator();
  com_ptr<lib::IIterator<lib::float2>> b = points->getEnumerator();
  com_ptr<lib::IIterator<IFirst>> c = entities->getEnumerator();
  for (IInterface* it : {static_cast<IInterface*>(a.get()), static_cast<IInterface*>(b.get()),
                         static_cast<IInterface*>(c.get())}) {
    void* out = nullptr;
    EXPECT_EQ(it->QueryInterface(iterator, &out), S_OK);
    EXPECT_EQ(out, it);
    // A successful query adds a reference for the caller, and this gives it back.
    static_cast<IInterface*>(out)->Release();
  }
}

TEST_F(InterfacedObject, IdentityIsOneReferencePerObject) {
  EXPECT_FALSE(lib::identity_of(static_cast<IInterface*>(nullptr)));
  com_ptr<IFirst> first = lib::make<CProbe>();
  com_ptr<ISecond> second = first.query<ISecond>();
  com_ptr<IFirst> other = lib::make<CProbe>();
  // The two pointers differ although they lead to one object, so comparing interface pointers
  // directly would be wrong. identity_of brings both to the same reference, and null stays null.
  ASSERT_NE(static_cast<void*>(first.get()), static_cast<void*>(second.get()));
  EXPECT_EQ(lib::identity_of(first), lib::identity_of(second));
  EXPECT_NE(lib::identity_of(first), lib::identity_of(other));
}

// A list owned as a plain object: iterators taken from it must never free it under its owner.
TEST_F(InterfacedObject, PlainOwnedListSurvivesItsIterators) {
  lib::CList<lib::float2> points;
  points.add(lib::make_float2(1, 2));
  // The second round would fail if dropping the first iterator had freed the list or upset its
  // count. The 1 expected afterwards is the owner's share.
  for (int walk = 0; walk < 2; ++walk) {
    com_ptr<lib::IIterator<lib::float2>> it = points.getEnumerator();
    ASSERT_TRUE(it->moveNext());
    EXPECT_EQ(it->get_current().x, 1.0);
    EXPECT_FALSE(it->moveNext());
  }
  EXPECT_EQ(points.ref_count(), 1);
  EXPECT_EQ(points.get_count(), 1);
}

TEST_F(InterfacedObject, PlainObjectFreedByItsOwnerOnlyWhenNothingElseHoldsIt) {
  // Created without lib::make, the probe starts with the owner's share. held makes the count 2, so
  // destroy is refused; dropping held goes back to 1 and frees nothing.
  auto* owned = new CProbe;
  com_ptr<IFirst> held(owned);
  EXPECT_THROW(owned->destroy(), platform::EInvalidPointer);
  EXPECT_EQ(CProbe::destroyed, 0);
  held = nullptr;
  EXPECT_EQ(CProbe::destroyed, 0);
  // A release the owner's share does not cover is refused rather than freeing.
  EXPECT_THROW(owned->Release(), platform::EInvalidPointer);
  // The refused Release has still lowered the count, so the owner's share is restored first.
  // destroy then finds that share alone and goes through.
  owned->AddRef();
  owned->destroy();
  EXPECT_EQ(CProbe::destroyed, 1);
}

// The inner block ends the list while the outer iterator still refers to it, which would leave the
// iterator with a dead object. The statement runs in a child process, whose error output must
// contain the given text. The suite needs a name of its own, since GoogleTest does not allow TEST
// and TEST_F in one suite.
TEST(InterfacedObjectDeathTest, PlainObjectDyingUnderAReferenceStopsTheProcess) {
  EXPECT_DEATH(
      {
        com_ptr<lib::IIterator<lib::float2>> it;
        {
          lib::CList<lib::float2> points;
          it = points.getEnumerator();
        }
      },
      "destroyed while still referenced");
}

}  // namespace
