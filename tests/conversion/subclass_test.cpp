/*
 * Follows window messages through a subclassed window: the installed procedure calls the
 * registered handlers in order, a handler decides whether to ask the chain for the next one, and
 * past the last of them the window's former procedure answers. Handlers and the original procedure
 * write to one shared event log, and their return values can be added up on the way back, so a
 * test can check both the route and the result. Later tests raise exceptions, change the table of
 * records or drop a last reference while a message is running. The fixture empties the table
 * before it destroys the windows.
 */
#include "conversion/uSubclassWnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/uNCSync.h"
#include "platform/forms.h"

using namespace conversion;
using platform::com_ptr;

namespace {

// Shared by everything in a test: a handler logs its name when called and "~name" when destroyed,
// original_proc logs "proc" and the message number. SetUp clears it.
std::vector<std::string> events;

// The window's own procedure: answers 1 and notes what it saw.
LRESULT original_proc(HWND, UINT msg, WPARAM, LPARAM) {
  events.push_back("proc " + std::to_string(msg));
  return 1;
}
LRESULT other_proc(HWND, UINT, WPARAM, LPARAM) { return 2; }

constexpr UINT kMsg = platform::WM_USER + 1;

// A handler whose behaviour is a function given by the test. Body receives the handler itself, so
// a lambda can pass the message on or unregister the very handler that runs it.
class Handler : public platform::TInterfacedObject<IWndProcHandler> {
 public:
  using Body = std::function<LRESULT(Handler& self, HWND, UINT, ISubclassChain* chain)>;

  // Passes the message on and answers what the rest of the chain answered.
  static LRESULT pass_on(Handler&, HWND wnd, UINT msg, ISubclassChain* chain) {
    return chain->next()->wnd_proc(wnd, msg, 0, 0, chain);
  }

  explicit Handler(std::string name, Body body = pass_on)
      : _name(std::move(name)), _body(std::move(body)) {}
  ~Handler() override {
    events.push_back("~" + _name);
    if (on_destroy) on_destroy();
  }

  LRESULT wnd_proc(HWND wnd, UINT msg, WPARAM, LPARAM, ISubclassChain* chain) override {
    events.push_back(_name);
    return _body(*this, wnd, msg, chain);
  }

  // Runs inside the destructor, that is at the moment the last reference is dropped, which may be
  // while a message is still being handled.
  std::function<void()> on_destroy;

 private:
  std::string _name;
  Body _body;
};

com_ptr<Handler> handler(std::string name, Handler::Body body = Handler::pass_on) {
  return platform::make_com<Handler>(std::move(name), std::move(body));
}

// Adds its offset to what the rest of the chain answered, so the answer shows the way back.
Handler::Body adding(LRESULT offset) {
  return [offset](Handler& self, HWND wnd, UINT msg, ISubclassChain* chain) {
    return Handler::pass_on(self, wnd, msg, chain) + offset;
  };
}

// Points into the table, so the result is good only until a window is next subclassed or
// unsubclassed.
const TSubclassRec* record_of(HWND wnd) {
  for (const TSubclassRec& r : subclassed_windows())
    if (r.srWnd == wnd) return &r;
  return nullptr;
}

std::size_t handler_count(HWND wnd) {
  const TSubclassRec* r = record_of(wnd);
  return r ? r->srHandlers.size() : 0;
}

platform::LONG_PTR proc_of(HWND wnd) {
  return platform::GetWindowLongPtrW(wnd, platform::GWLP_WNDPROC);
}

const platform::LONG_PTR original = platform::to_long_ptr(original_proc);
const platform::LONG_PTR subclassed = platform::to_long_ptr(subclass_wnd_proc);

class Subclass : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    platform::application().set_on_exception([this](const std::exception_ptr& e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        reported.push_back(x.what());
      }
    });
  }
  void TearDown() override {
    // The order matters: with the records gone, the WM_DESTROY sent by destroy_window reaches the
    // plain procedures and no longer a handler whose lambda refers to locals of the finished test.
    finalize_subclass_wnd();
    for (HWND w : made) platform::destroy_window(w);
    platform::application().set_on_exception(nullptr);
  }
  HWND window() { return made.emplace_back(platform::create_window(original_proc)); }
  LRESULT send(HWND w, UINT msg = kMsg) { return platform::send_message(w, msg, 0, 0); }

  std::vector<HWND> made;
  std::vector<std::string> reported;
};

using Events = std::vector<std::string>;
const std::string proc_msg = "proc " + std::to_string(kMsg);
const std::string proc_destroy = "proc " + std::to_string(platform::WM_DESTROY);

TEST_F(Subclass, HandlersSeeTheMessageInRegistrationOrderAndTheResultComesBack) {
  HWND w = window();
  auto a = handler("a", adding(1000)), b = handler("b", adding(10));
  subclass_window(w, a.get());
  subclass_window(w, b.get());
  EXPECT_EQ(proc_of(w), subclassed);
  // 1 from the procedure, plus 10 from b, plus 1000 from a: both handlers ran once and each got
  // the answer of those behind it.
  EXPECT_EQ(send(w), 1011);
  EXPECT_EQ(events, (Events{"a", "b", proc_msg}));
}

TEST_F(Subclass, AHandlerThatDoesNotPassOnSwallowsTheMessage) {
  HWND w = window();
  auto a = handler("a", [](Handler&, HWND, UINT, ISubclassChain*) { return 5; });
  auto b = handler("b");
  subclass_window(w, a.get());
  subclass_window(w, b.get());
  EXPECT_EQ(send(w), 5);
  EXPECT_EQ(events, Events{"a"});
}

TEST_F(Subclass, PastTheLastHandlerTheChainIsItsOwnEnd) {
  HWND w = window();
  std::vector<IWndProcHandler*> ends;
  auto a = handler("a", [&](Handler&, HWND wnd, UINT msg, ISubclassChain* chain) {
    com_ptr<IWndProcHandler> first = chain->next(), again = chain->next();
    ends = {first.get(), again.get()};
    EXPECT_EQ(platform::query_interface<ISubclassChain>(first.get()).get(), chain);
    // Both calls reach original_proc, giving 1 + 1 = 2. The second passes no chain, since the end
    // of the chain must work without that argument.
    return first->wnd_proc(wnd, msg, 0, 0, chain) + again->wnd_proc(wnd, msg, 0, 0, nullptr);
  });
  subclass_window(w, a.get());
  EXPECT_EQ(send(w), 2);
  EXPECT_EQ(ends[0], ends[1]);
  EXPECT_EQ(events, (Events{"a", proc_msg, proc_msg}));
}

TEST_F(Subclass, RegisteringTwiceKeepsOneEntryAndRemovingItRestoresTheProcedure) {
  HWND w = window();
  auto a = handler("a");
  subclass_window(w, a.get());
  subclass_window(w, a.get());
  EXPECT_EQ(handler_count(w), 1u);
  // One reference is the test's and one the table's; the repeated registration took no further
  // one, so a single removal below is enough.
  EXPECT_EQ(a->ref_count(), 2);
  EXPECT_EQ(send(w), 1);
  EXPECT_EQ(events, (Events{"a", proc_msg}));

  unsubclass_window(w, a.get());
  EXPECT_EQ(proc_of(w), original);
  EXPECT_EQ(record_of(w), nullptr);
  EXPECT_EQ(a->ref_count(), 1);
}

TEST_F(Subclass, TheProcedureComesBackWithTheLastHandlerOnly) {
  HWND w = window(), other = window();
  auto a = handler("a"), b = handler("b");
  // The same handler on a second window shows that removal is per window: this record must survive
  // everything done to w.
  subclass_window(other, a.get());
  subclass_window(w, a.get());
  subclass_window(w, b.get());

  unsubclass_window(w, a.get());
  EXPECT_EQ(proc_of(w), subclassed);
  EXPECT_EQ(send(w), 1);
  EXPECT_EQ(events, (Events{"b", proc_msg}));

  // Unknown windows and handlers change nothing.
  unsubclass_window(w, a.get());
  unsubclass_window(platform::create_window(nullptr), b.get());
  EXPECT_EQ(handler_count(w), 1u);

  unsubclass_window(w, b.get());
  EXPECT_EQ(proc_of(w), original);
  EXPECT_EQ(record_of(w), nullptr);
  EXPECT_EQ(subclassed_windows().size(), 1u);
  EXPECT_EQ(subclassed_windows()[0].srWnd, other);
}

TEST_F(Subclass, TheProcedureKeptIsTheOneTheWindowHadAtTheFirstHandler) {
  HWND w = window();
  platform::SetWindowLongPtrW(w, platform::GWLP_WNDPROC, platform::to_long_ptr(other_proc));
  auto a = handler("a"), b = handler("b");
  // At the second registration the window already has subclass_wnd_proc installed. Storing that as
  // the procedure to fall back on would make the end of the chain call back into itself.
  subclass_window(w, a.get());
  subclass_window(w, b.get());
  EXPECT_EQ(record_of(w)->srWndProc, other_proc);
  EXPECT_EQ(send(w), 2);
}

TEST_F(Subclass, ANilHandlerIsNotRegistered) {
  HWND w = window();
  subclass_window(w, nullptr);
  EXPECT_EQ(record_of(w), nullptr);
  EXPECT_EQ(proc_of(w), original);
}

TEST_F(Subclass, AWindowWithoutARecordGetsZeroAndNothingIsCalled) {
  HWND w = window();
  // Called directly, because a window without a record still has its own procedure and a sent
  // message would not get here.
  EXPECT_EQ(subclass_wnd_proc(w, kMsg, 0, 0), 0);
  EXPECT_TRUE(events.empty());
}

TEST_F(Subclass, TheDestroyMessageReachesEveryoneThenUndoesTheSubclassing) {
  HWND w = window();
  {
    auto a = handler("a"), b = handler("b");
    subclass_window(w, a.get());
    subclass_window(w, b.get());
  }
  // The table now holds the only references, so "~a" and "~b" in the log mark when they are
  // dropped: after original_proc has seen the message.
  EXPECT_EQ(send(w, platform::WM_DESTROY), 1);
  EXPECT_EQ(events, (Events{"a", "b", proc_destroy, "~a", "~b"}));
  EXPECT_EQ(record_of(w), nullptr);
  EXPECT_EQ(proc_of(w), original);

  events.clear();
  EXPECT_EQ(send(w), 1);
  EXPECT_EQ(events, Events{proc_msg});
}

TEST_F(Subclass, DestroyingTheWindowReleasesItsHandlers) {
  HWND w = window();
  auto a = handler("a");
  subclass_window(w, a.get());
  EXPECT_TRUE(platform::destroy_window(w));
  EXPECT_EQ(events, (Events{"a", proc_destroy}));
  EXPECT_EQ(a->ref_count(), 1);
  EXPECT_TRUE(subclassed_windows().empty());
}

// What a raising handler leaves behind, for an ordinary message and for the destroy message.
TEST_F(Subclass, AnExceptionInAHandlerIsReportedOnceAndTheProcedureAnswersZero) {
  for (UINT msg : {kMsg, platform::WM_DESTROY}) {
    SCOPED_TRACE(msg);
    events.clear();
    reported.clear();
    HWND w = window();
    auto a = handler("a", [](Handler&, HWND, UINT, ISubclassChain*) -> LRESULT {
      throw platform::Exception("handler failed");
    });
    auto b = handler("b");
    // b goes first so that the exception unwinds through a running handler: b passes on, a throws,
    // and original_proc gets nothing.
    subclass_window(w, b.get());
    subclass_window(w, a.get());

    EXPECT_EQ(send(w, msg), 0);
    EXPECT_EQ(reported, Events{"handler failed"});
    EXPECT_EQ(events.back(), "a");
    const bool destroyed = msg == platform::WM_DESTROY;
    // The destroy message undoes the subclassing even though a handler failed; after an ordinary
    // message the registration stays and the table keeps its reference to each handler.
    EXPECT_EQ(record_of(w) == nullptr, destroyed);
    EXPECT_EQ(proc_of(w), destroyed ? original : subclassed);
    EXPECT_EQ(a->ref_count(), destroyed ? 1 : 2);
    EXPECT_EQ(b->ref_count(), destroyed ? 1 : 2);
  }
}

TEST_F(Subclass, TNCSyncRecLeavesTheWindowAsItWas) {
  HWND w = window();
  auto a = handler("a");
  TNCSyncRec rec;
  rec.start(w, a.get());
  EXPECT_EQ(rec.ncWnd, w);
  EXPECT_EQ(send(w), 1);
  EXPECT_EQ(events, (Events{"a", proc_msg}));

  // stop() unregisters and clears the handler but keeps ncWnd; the second call further down starts
  // with no handler and changes nothing.
  rec.stop();
  EXPECT_EQ(rec.ncWnd, w);
  EXPECT_FALSE(rec.ncHandler);
  EXPECT_EQ(proc_of(w), original);
  EXPECT_EQ(record_of(w), nullptr);
  EXPECT_EQ(a->ref_count(), 1);
  rec.stop();
  EXPECT_EQ(proc_of(w), original);
}

TEST_F(Subclass, FinalizationGivesBackTheProceduresAndReleasesTheHandlers) {
  HWND w = window(), covered = window();
  {
    auto a = handler("a");
    subclass_window(w, a.get());
    subclass_window(covered, a.get());
  }
  // Someone else's procedure installed over ours stays in place.
  platform::SetWindowLongPtrW(covered, platform::GWLP_WNDPROC, platform::to_long_ptr(other_proc));
  finalize_subclass_wnd();
  EXPECT_TRUE(subclassed_windows().empty());
  EXPECT_EQ(events, Events{"~a"});
  EXPECT_EQ(proc_of(w), original);
  EXPECT_EQ(proc_of(covered), platform::to_long_ptr(other_proc));
}

// Handlers that subclass or unsubclass windows while a message runs through the chain: the
// records move under the chain (run these under ASan).
class ChangingSubclass : public Subclass {
 protected:
  // Enough windows to make the table grow and move while a handler runs.
  void subclass_many(IWndProcHandler* h) {
    for (int i = 0; i < 40; ++i) subclass_window(window(), h);
  }
  void unsubclass_all(IWndProcHandler* h) {
    std::vector<HWND> ws;
    // The handles are copied first, since unsubclass_window removes records from the table this
    // loop walks.
    for (const TSubclassRec& r : subclassed_windows()) ws.push_back(r.srWnd);
    for (HWND x : ws) unsubclass_window(x, h);
  }
};

TEST_F(ChangingSubclass, TheChainGoesOnWhenTheTableMovesUnderIt) {
  auto filler = handler("filler");
  struct Case {
    const char* name;
    std::function<void(HWND w, HWND before)> change;
  };
  const Case cases[] = {
      {"grow", [&](HWND, HWND) { subclass_many(filler.get()); }},
      {"remove an earlier record",
       [&](HWND, HWND before) { unsubclass_window(before, filler.get()); }},
      {"grow then shrink",
       [&](HWND, HWND) {
         subclass_many(filler.get());
         unsubclass_all(filler.get());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Registered ahead of w, so that removing it can shift w's record to another position while
    // the chain is running on it.
    HWND before = window();
    subclass_window(before, filler.get());
    HWND w = window();
    auto a = handler("a", [&](Handler& self, HWND wnd, UINT msg, ISubclassChain* chain) {
      c.change(wnd, before);
      return Handler::pass_on(self, wnd, msg, chain) + 10;
    });
    auto b = handler("b", adding(100));
    subclass_window(w, a.get());
    subclass_window(w, b.get());
    events.clear();

    EXPECT_EQ(send(w), 111);
    EXPECT_EQ(events, (Events{"a", "b", proc_msg}));
    // Each case starts from an empty table, and no handler stays registered that refers to this
    // round's locals.
    finalize_subclass_wnd();
  }
}

TEST_F(ChangingSubclass, AHandlerRemovedDuringTheMessageIsNotCalledAndLivesUntilItReturns) {
  HWND w = window();
  auto b = handler("b");
  auto a = handler("a", [&](Handler& self, HWND wnd, UINT msg, ISubclassChain* chain) {
    unsubclass_window(wnd, b.get());
    unsubclass_window(wnd, &self);
    // Forty new records fill the table after w's own is gone, so a position remembered from before
    // could now belong to another window.
    subclass_many(b.get());
    return Handler::pass_on(self, wnd, msg, chain);
  });
  subclass_window(w, a.get());
  subclass_window(w, b.get());
  a = nullptr;  // the table holds the only reference now
  events.clear();

  // The window lost its record; the end of the chain still reaches its own procedure.
  EXPECT_EQ(send(w), 1);
  // "~a" comes last: the call in progress keeps the handler alive, so pass_on can still use self
  // after the table has let go.
  EXPECT_EQ(events, (Events{"a", proc_msg, "~a"}));
  EXPECT_EQ(proc_of(w), original);
}

TEST_F(ChangingSubclass, TheDestroyStepFindsTheRecordAsTheHandlersLeftIt) {
  HWND w = window();
  auto c = handler("c");
  auto a = handler("a", [&](Handler& self, HWND wnd, UINT msg, ISubclassChain* chain) {
    // A fresh record for the same window, behind many others.
    unsubclass_window(wnd, &self);
    subclass_many(c.get());
    // The window had its procedure back by then, so the fresh record stores original_proc again
    // and the destroy step can restore it.
    subclass_window(wnd, c.get());
    return Handler::pass_on(self, wnd, msg, chain);
  });
  subclass_window(w, a.get());

  EXPECT_EQ(send(w, platform::WM_DESTROY), 1);
  EXPECT_EQ(record_of(w), nullptr);
  EXPECT_EQ(proc_of(w), original);
  EXPECT_EQ(subclassed_windows().size(), 40u);
  EXPECT_TRUE(reported.empty());
}

TEST_F(ChangingSubclass, AHandlerReleasedByTheDestroyStepMayChangeTheTable) {
  HWND w = window(), other = window();
  auto keep = handler("keep");
  subclass_window(other, keep.get());
  {
    auto a = handler("a");
    // Runs when the destroy step drops the last reference to a, and both removes and adds records
    // at that moment.
    a->on_destroy = [&] {
      unsubclass_window(other, keep.get());
      subclass_many(keep.get());
    };
    subclass_window(w, a.get());
  }
  EXPECT_EQ(send(w, platform::WM_DESTROY), 1);
  EXPECT_EQ(record_of(w), nullptr);
  EXPECT_EQ(record_of(other), nullptr);
  // Exactly the new windows are left: w's record went with the destroy step, other's with
  // on_destroy.
  EXPECT_EQ(subclassed_windows().size(), 40u);
  EXPECT_EQ(proc_of(w), original);
}

}  // namespace
