/*
 * Exercises the COM layer from identifiers to errors. A small object with two interface branches
 * shows which queries succeed and when the object is destroyed. The safecall tests follow an error
 * both ways: safecall_guard turns an escaping exception into an HRESULT and records it on the
 * debug channel, and check turns a failing HRESULT back into an exception. A description left with
 * set_error_info is shared state between the two sides, used up by the next failing check.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/os_errorinfo.h"
#include "platform/sysutils.h"
#include "tests/support/trace_recorder.h"

namespace outer::inner {
struct EOwn : platform::Exception {
  using Exception::Exception;
};
}  // namespace outer::inner

namespace {

using namespace platform;

struct IFoo : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{11111111-2222-3333-4455-66778899AABB}"};
  virtual int foo() = 0;
};
struct IBar : IFoo {
  using parent = IFoo;
  static constexpr GUID iid{"{AAAAAAAA-2222-3333-4455-66778899AABB}"};
  virtual int bar() = 0;
};
struct IBaz : IInterface {
  static constexpr GUID iid{"{BBBBBBBB-2222-3333-4455-66778899AABB}"};
  virtual int baz() = 0;
};

// Counts destructor runs across the whole process, so a test that reads it sets it to 0 first.
int destroyed = 0;
// Lists IBar and IBaz only. IFoo has to be answered as the ancestor of IBar, and IInterface, which
// both branches contain, must come out as one pointer.
struct CObj : TInterfacedObject<IBar, IBaz> {
  ~CObj() override { ++destroyed; }
  int foo() override { return 1; }
  int bar() override { return 2; }
  int baz() override { return 3; }
};

TEST(Guid, TextRoundTrip) {
  constexpr GUID g{"{25E8BF4D-0B59-4B68-AA4E-EB080BAF66B7}"};
  EXPECT_EQ(g.to_string(), "{25E8BF4D-0B59-4B68-AA4E-EB080BAF66B7}");
  EXPECT_EQ(g.data1, 0x25E8BF4Du);
  EXPECT_EQ(g.data4[7], 0xB7);
  EXPECT_EQ(GUID{"{25e8bf4d-0b59-4b68-aa4e-eb080baf66b7}"}, g);
}

TEST(InterfacedObject, QueryAnswersListedInterfacesAndAncestors) {
  destroyed = 0;
  {
    com_ptr<IBar> bar(new CObj);
    EXPECT_EQ(bar.query<IFoo>()->foo(), 1);
    EXPECT_EQ(bar.query<IBaz>()->baz(), 3);
    // IInterface is one identity whichever interface it is asked through.
    EXPECT_EQ(bar.query<IInterface>().get(), bar.query<IBaz>().query<IInterface>().get());
    constexpr GUID other{"{CCCCCCCC-2222-3333-4455-66778899AABB}"};
    // Starts as a non-null value, so the null seen afterwards must have been written by the failed
    // query.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(bar->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Safecall, GuardAndCheck) {
  EXPECT_EQ(safecall_guard([] {}), S_OK);
  EXPECT_EQ(safecall_guard([] { throw Exception("x"); }), E_UNEXPECTED);
  // A thrown int is no std::exception, yet it must not cross the interface boundary either.
  EXPECT_EQ(safecall_guard([] { throw 42; }), E_UNEXPECTED);
  // S_FALSE is a success code, so only codes that signal failure raise.
  EXPECT_NO_THROW(check(S_FALSE));
  try {
    check(E_FAIL);
    FAIL();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.error_code(), E_FAIL);
  }
}

// The caller's check takes what the failing object left, once: a later failure that leaves
// nothing is told by its code alone.
TEST(Safecall, ACheckCarriesTheDescriptionTheFailingObjectLeft) {
  set_error_info("model.meb: line 2: \"one\" is not a number");
  try {
    check(E_FAIL);
    FAIL();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.message(), "model.meb: line 2: \"one\" is not a number");
    EXPECT_EQ(e.error_code(), E_FAIL);
  }
  try {
    check(E_UNEXPECTED);
    FAIL();
  } catch (const EOleSysError& e) {
    // The handler would also catch a derived class, so the exact type is compared to show that no
    // description was carried over.
    EXPECT_EQ(typeid(e), typeid(EOleSysError));
    EXPECT_EQ(e.message(), "HRESULT 0x8000FFFF");
  }
}

TEST(Safecall, TheGuardWritesWhatEscapedToTheDebugChannel) {
  test_support::TraceRecorder recorder;
  EXPECT_EQ(safecall_guard([] { throw EInOutError("Cannot open \"x\": gone"); }), E_UNEXPECTED);
  EXPECT_EQ(safecall_guard([] { throw outer::inner::EOwn("own"); }), E_UNEXPECTED);
  EXPECT_EQ(safecall_guard([] { throw std::bad_alloc(); }), E_UNEXPECTED);
  EXPECT_EQ(safecall_guard([] { throw 42; }), E_UNEXPECTED);
  // Success leaves no record: five guarded calls, four lines.
  EXPECT_EQ(safecall_guard([] {}), S_OK);
  // The class without its namespaces, and the message as raised.
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{
                                  "escaped guard |  | EInOutError | Cannot open \"x\": gone",
                                  "escaped guard |  | EOwn | own",
                                  "escaped guard |  | bad_alloc | std::bad_alloc",
                                  "escaped guard |  | unknown exception | ",
                              }));
}

}  // namespace
