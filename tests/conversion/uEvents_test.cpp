/*
 * Tests how the targets of an event are found. Without a host service, get_event_targets returns a
 * local iterator that walks event_connections for the source and then event_listeners for the
 * event, yielding the objects that answer the event's interface. Live iterators are listed in
 * event_iterators, so that changes to a registry can be reported to them and their positions
 * corrected. The tests fill the registries by hand and therefore have to keep them sorted and send
 * those reports themselves. With a host service installed, the request goes there instead.
 */
#include "conversion/uEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using conversion::CEventTargetIterator;
using conversion::event_connections;
using conversion::event_iterators;
using conversion::event_listeners;
using conversion::get_event_targets;
using conversion::IEventTargetIterator;
using conversion::INotification;
using platform::com_ptr;
using platform::GUID;
using platform::IInterface;

struct IPing : IInterface {
  using parent = IInterface;
  // Doubles as the event id: a target takes part in the event only if it answers this interface.
  static constexpr GUID iid{"{0D8A4E51-6B0E-4C7B-9E59-2E6A3C1F7A10}"};
  virtual std::string name() = 0;
};
// Differs from IPing::iid in the last byte only, and CPing does not answer it.
constexpr GUID other_event{"{0D8A4E51-6B0E-4C7B-9E59-2E6A3C1F7A11}"};

class CPing : public lib::CInterfacedObject<IPing> {
 public:
  explicit CPing(std::string name) : _name(std::move(name)) {}
  std::string name() override { return _name; }

 private:
  std::string _name;
};

// An object that does not answer the event.
class CDeaf : public lib::CInterfacedObject<INotification> {
 public:
  void connection_inserted(std::int32_t) override {}
  void connection_deleted(std::int32_t) override {}
  void listener_inserted(std::int32_t) override {}
  void listener_deleted(std::int32_t) override {}
};

class Events : public ::testing::Test {
 protected:
  // The registries and the host service are globals, so every test finalises the unit to keep its
  // entries from the next.
  void TearDown() override { conversion::finalize_events(); }

  // The names of every target the iterator yields.
  static std::vector<std::string> walk(const com_ptr<IEventTargetIterator>& it) {
    // Uses the iterator up, and checks that the call that ends the walk leaves the target null.
    std::vector<std::string> names;
    com_ptr<IPing> target;
    while (it->next(target.put_void())) names.push_back(target->name());
    EXPECT_FALSE(target);
    return names;
  }
  // The returned pointer carries no reference; the caller's own pointer has to keep the object
  // alive.
  static IInterface* identity(const com_ptr<IInterface>& p) { return lib::identity_of(p).get(); }
};

TEST_F(Events, LocalIteratorsAreListedWhileTheyLive) {
  const com_ptr<IInterface> source(lib::make<CPing>("source"));
  com_ptr<IEventTargetIterator> first = get_event_targets(IPing::iid, source.get());
  // Any non-null value will do here; it shows that next clears the target when there is nothing to
  // yield.
  void* target = &target;
  EXPECT_FALSE(first->next(&target));
  EXPECT_EQ(target, nullptr);

  com_ptr<IEventTargetIterator> second = get_event_targets(IPing::iid, source.get());
  const auto notification = [](const com_ptr<IEventTargetIterator>& it) {
    return it.query<INotification>().get();
  };
  std::vector<INotification*> expected{notification(first), notification(second)};
  // The list is kept in address order, not creation order. std::less gives unrelated pointers a
  // defined order, which the plain operator does not promise.
  std::sort(expected.begin(), expected.end(), std::less<>());
  EXPECT_EQ(event_iterators, expected);

  // Taken before the first iterator goes, to show that the entry left is the survivor's.
  INotification* kept = notification(second);
  first = nullptr;
  EXPECT_EQ(event_iterators, std::vector<INotification*>{kept});
  second = nullptr;
  EXPECT_TRUE(event_iterators.empty());
}

TEST_F(Events, ConnectionsOfTheSourceThenListenersOfTheEvent) {
  const com_ptr<IInterface> source(lib::make<CPing>("source"));
  const com_ptr<IInterface> elsewhere(lib::make<CPing>("elsewhere"));
  const com_ptr<IInterface> a(lib::make<CPing>("a"));
  const com_ptr<IInterface> b(lib::make<CPing>("b"));
  const com_ptr<IInterface> c(lib::make<CPing>("c"));
  const com_ptr<IInterface> deaf(lib::make<CDeaf>());
  const com_ptr<IInterface> nil_source_target(lib::make<CPing>("nil source"));

  event_connections = {{identity(source), a.get()},
                       {identity(source), deaf.get()},
                       {identity(source), b.get()},
                       {identity(elsewhere), c.get()},
                       {nullptr, nil_source_target.get()}};
  // Order is by source, then target, which puts all connections of one source side by side for the
  // iterator.
  std::sort(event_connections.begin(), event_connections.end(), [](const auto& x, const auto& y) {
    return std::less<>()(x.crSource, y.crSource) ||
           (x.crSource == y.crSource && std::less<>()(x.crTarget, y.crTarget));
  });
  event_listeners = {{IPing::iid, c.get()}, {IPing::iid, deaf.get()}, {other_event, a.get()}};
  std::sort(event_listeners.begin(), event_listeners.end(), [](const auto& x, const auto& y) {
    // The two event ids used here differ only in this byte, 0x10 against 0x11, so it alone orders
    // them.
    if (!(x.lrGUID == y.lrGUID)) return x.lrGUID.data4[7] < y.lrGUID.data4[7];
    return std::less<>()(x.lrTarget, y.lrTarget);
  });

  // Another interface of the source is the same source.
  const com_ptr<IPing> as_ping = source.query<IPing>();
  std::vector<std::string> names = walk(get_event_targets(IPing::iid, as_ping.get()));
  // The deaf object is in both registries and is skipped both times, leaving a, b and c. The size
  // has to hold before end() - 1 is used below.
  ASSERT_EQ(names.size(), 3u);
  // The last name is left out of the sort, so c still has to come from the listeners, after both
  // connections.
  std::sort(names.begin(), names.end() - 1);  // connections come in address order
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

  // A nil source matches only the connections made without one.
  EXPECT_EQ(walk(get_event_targets(IPing::iid, nullptr)),
            (std::vector<std::string>{"nil source", "c"}));
  // Entries do match here, c by its source and a by the event, but neither object answers
  // other_event, so nothing is yielded.
  EXPECT_EQ(walk(get_event_targets(other_event, elsewhere.get())), std::vector<std::string>{});
}

TEST_F(Events, NotificationsMoveThePositions) {
  // An insertion at or before a position moves it up by one: index 2 turns 2 into 3, and index 3
  // leaves it. A deletion moves it down only when strictly before it: index 1 turns 2 into 1, and
  // index 2 leaves it. Each registry moves its own position only.
  struct Case {
    void (INotification::*op)(std::int32_t);
    std::int32_t index;
    std::int32_t connection_after;
    std::int32_t listener_after;
  };
  // Both positions start at 2.
  const Case cases[] = {
      {&INotification::connection_inserted, 2, 3, 2},
      {&INotification::connection_inserted, 3, 2, 2},
      {&INotification::connection_inserted, 0, 3, 2},
      {&INotification::connection_deleted, 2, 2, 2},
      {&INotification::connection_deleted, 1, 1, 2},
      {&INotification::listener_inserted, 2, 2, 3},
      {&INotification::listener_inserted, 5, 2, 2},
      {&INotification::listener_deleted, 2, 2, 2},
      {&INotification::listener_deleted, 0, 2, 1},
  };
  const com_ptr<IInterface> source(lib::make<CPing>("source"));
  const com_ptr<IInterface> x(lib::make<CPing>("x"));
  for (const Case& c : cases) {
    // Two connections and two listeners before the iterator's key.
    event_connections = {{nullptr, nullptr}, {nullptr, x.get()}};
    event_listeners = {{GUID{}, nullptr}, {GUID{}, x.get()}};
    const com_ptr<CEventTargetIterator> it =
        lib::make<CEventTargetIterator>(IPing::iid, com_ptr<IInterface>(x));
    // The expected values in the table hold only if both positions really start at 2.
    ASSERT_EQ(it->connection_position(), 2);
    ASSERT_EQ(it->listener_position(), 2);
    (static_cast<INotification*>(it.get())->*c.op)(c.index);
    EXPECT_EQ(it->connection_position(), c.connection_after) << c.index;
    EXPECT_EQ(it->listener_position(), c.listener_after) << c.index;
  }
}

TEST_F(Events, EntriesAddedDuringAWalkAreSeen) {
  const com_ptr<IInterface> a(lib::make<CPing>("a"));
  const com_ptr<IInterface> b(lib::make<CPing>("b"));
  com_ptr<IEventTargetIterator> it = get_event_targets(IPing::iid, nullptr);
  EXPECT_EQ(walk(it), std::vector<std::string>{});
  // The registries are read afresh at every step: a listener inserted after the end is next.
  event_listeners.push_back({IPing::iid, a.get()});
  com_ptr<IPing> target;
  // Returning false does not finish the iterator for good; the same one goes on when an entry
  // appears at its position.
  ASSERT_TRUE(it->next(target.put_void()));
  EXPECT_EQ(target->name(), "a");
  // One inserted before the position moves it on, as its registry tells every iterator.
  event_listeners.insert(event_listeners.begin(), {IPing::iid, b.get()});
  // The position is 1 after yielding a. Inserting b at index 0 shifts a to index 1, where it would
  // be yielded again; the report moves the position to 2, past the end.
  for (INotification* n : event_iterators) n->listener_inserted(0);
  EXPECT_FALSE(it->next(target.put_void()));
}

// An event service that answers from its own list and records what it was asked.
class CHostIterator : public lib::CInterfacedObject<IEventTargetIterator> {
 public:
  bool next(void** target) override {
    *target = nullptr;
    return false;
  }
};

class CHostEvents : public lib::CInterfacedObject<host::INEventService> {
 public:
  void get_event_targets(IEventTargetIterator** result, const GUID& event_id,
                         IInterface* source) override {
    asked_event = event_id;
    asked_source = source;
    // The caller takes over one reference, so it is added before the raw pointer is handed out.
    // The service keeps its own in answer.
    answer->AddRef();
    *result = answer.get();
  }
  com_ptr<IEventTargetIterator> answer{lib::make<CHostIterator>()};
  GUID asked_event;
  IInterface* asked_source = nullptr;
};

TEST_F(Events, TheHostServiceAnswersWhenInstalled) {
  const com_ptr<CHostEvents> host = lib::make<CHostEvents>();
  conversion::host_event_service = host;
  const com_ptr<IInterface> source(lib::make<CPing>("source"));
  const com_ptr<IEventTargetIterator> it = get_event_targets(other_event, source.get());
  EXPECT_EQ(it.get(), host->answer.get());
  EXPECT_EQ(host->asked_event, other_event);
  EXPECT_EQ(host->asked_source, source.get());
  // No local iterator was made, since making one would have listed it here.
  EXPECT_TRUE(event_iterators.empty());

  // The unit's finalisation lets the service go.
  conversion::finalize_events();
  EXPECT_FALSE(conversion::host_event_service);
  // The one reference left is the local variable of this test.
  EXPECT_EQ(host->ref_count(), 1);
}

}  // namespace
