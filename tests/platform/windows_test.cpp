/*
 * Exercises window handles and the procedures behind them: creating, sending, replacing a
 * procedure and destroying. The recording procedures append what they receive to one global log,
 * which the fixture empties before each test, so a test can compare the answers as well as the
 * exact sequence of calls. Windows must be made through the fixture, or created and destroyed by
 * the test's own procedure, to leave none behind.
 */
#include "platform/os_windows.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace platform;

namespace {

struct Call {
  char proc;
  HWND wnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Call&) const = default;
};

// Global because a procedure is a plain function pointer and can carry no state of its own.
std::vector<Call> calls;

// Each instantiation is a separate function with its own address, letter and answer, so both the
// log and the result tell which one ran.
template <char Name, LRESULT Result>
LRESULT recording_proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  calls.push_back({Name, wnd, msg, wParam, lParam});
  return Result;
}

constexpr WNDPROC proc_a = recording_proc<'a', 11>;
constexpr WNDPROC proc_b = recording_proc<'b', 22>;

class Windows : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  // Windows the test has destroyed itself are skipped. Destroy messages logged here are dropped by
  // the next SetUp.
  void TearDown() override {
    for (HWND w : made)
      if (is_window(w)) destroy_window(w);
  }
  HWND make(WNDPROC proc) { return made.emplace_back(create_window(proc)); }
  std::vector<HWND> made;
};

TEST_F(Windows, MessagesReachTheCurrentProcedure) {
  HWND w = make(proc_a);
  EXPECT_EQ(send_message(w, WM_USER + 1, 7, -8), 11);
  EXPECT_EQ(calls, (std::vector<Call>{{'a', w, WM_USER + 1, 7, -8}}));

  // The previous procedure is the answer, which lets a caller chain to it with CallWindowProcW, as
  // is done below.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_WNDPROC, to_long_ptr(proc_b)), to_long_ptr(proc_a));
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), to_long_ptr(proc_b));
  EXPECT_EQ(send_message(w, WM_USER, 0, 0), 22);
  EXPECT_EQ(CallWindowProcW(proc_a, w, WM_USER + 2, 1, 2), 11);
  EXPECT_EQ(calls.back(), (Call{'a', w, WM_USER + 2, 1, 2}));
}

TEST_F(Windows, HandlesAreDistinctAndFitIn32Bits) {
  HWND a = make(proc_a), b = make(proc_a);
  EXPECT_NE(a, b);
  EXPECT_NE(a, HWND{});
  for (HWND w : {a, b}) {
    auto v = static_cast<std::intptr_t>(w);
    // Narrowing to 32 bits and widening again must give the same value.
    EXPECT_EQ(v, static_cast<std::int32_t>(v));
  }
}

TEST_F(Windows, NoWindowOrNoProcedureAnswersZero) {
  HWND w = make(nullptr);
  EXPECT_EQ(send_message(w, WM_USER, 0, 0), 0);
  EXPECT_EQ(CallWindowProcW(nullptr, w, WM_USER, 0, 0), 0);

  HWND gone = make(proc_a);
  destroy_window(gone);
  // Drops the WM_DESTROY just recorded, so that the final check covers only calls on the dead
  // handle.
  calls.clear();
  EXPECT_FALSE(is_window(gone));
  EXPECT_EQ(send_message(gone, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetWindowLongPtrW(gone, GWLP_WNDPROC), 0);
  EXPECT_EQ(SetWindowLongPtrW(gone, GWLP_WNDPROC, to_long_ptr(proc_b)), 0);
  EXPECT_FALSE(is_window(gone));
  EXPECT_TRUE(calls.empty());
}

TEST_F(Windows, OnlyTheProcedureIndexIsKept) {
  HWND w = make(proc_a);
  EXPECT_EQ(GetWindowLongPtrW(w, -21), 0);
  EXPECT_EQ(SetWindowLongPtrW(w, -21, to_long_ptr(proc_b)), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), to_long_ptr(proc_a));
}

TEST_F(Windows, DestroySendsTheDestroyMessageToTheCurrentProcedureOnce) {
  HWND w = make(proc_a);
  SetWindowLongPtrW(w, GWLP_WNDPROC, to_long_ptr(proc_b));
  EXPECT_TRUE(destroy_window(w));
  EXPECT_EQ(calls, (std::vector<Call>{{'b', w, WM_DESTROY, 0, 0}}));
  EXPECT_FALSE(is_window(w));
  EXPECT_FALSE(destroy_window(w));
  EXPECT_EQ(calls.size(), 1u);
}

// Procedures run without the table locked: they may use the table, and destroying the window
// again from its own destroy message is refused.
HWND other_window;
bool nested_destroy;
LRESULT busy_proc(HWND wnd, UINT msg, WPARAM, LPARAM) {
  calls.push_back({'x', wnd, msg, 0, 0});
  if (msg == WM_DESTROY) {
    nested_destroy = destroy_window(wnd);
    other_window = create_window(proc_a);
    send_message(other_window, WM_USER, 0, 0);
    destroy_window(other_window);
  }
  return 0;
}

TEST_F(Windows, AProcedureMayUseTheTableWhileItRuns) {
  HWND w = make(busy_proc);
  // Starts as true, so that false afterwards proves the inner call ran and was refused.
  nested_destroy = true;
  EXPECT_TRUE(destroy_window(w));
  EXPECT_FALSE(nested_destroy);
  EXPECT_FALSE(is_window(w));
  EXPECT_FALSE(is_window(other_window));
  EXPECT_EQ(calls, (std::vector<Call>{{'x', w, WM_DESTROY, 0, 0},
                                      {'a', other_window, WM_USER, 0, 0},
                                      {'a', other_window, WM_DESTROY, 0, 0}}));
}

LRESULT raising_proc(HWND, UINT, WPARAM, LPARAM) { throw std::runtime_error("boom"); }

TEST_F(Windows, AWindowWhoseDestroyMessageRaisesIsStillDestroyed) {
  HWND w = make(raising_proc);
  // The handle must be gone although the procedure threw; otherwise TearDown would send the
  // message again and throw itself.
  EXPECT_THROW(destroy_window(w), std::runtime_error);
  EXPECT_FALSE(is_window(w));
}

}  // namespace
