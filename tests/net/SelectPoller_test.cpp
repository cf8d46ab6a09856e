// Channels and the select poller: ready bits, dispatch order, poller states and refusals, and
// the 64-socket sets.
#include "net/SelectPoller.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/Channel.h"
#include "net/EventLoop.h"
#include "tests/net/net_test_util.h"

using net::Channel;
using net::EventLoop;

namespace {

// Debug level is needed because several tests search the captured output for the poller's own
// lines, such as its dump of events_.
class SelectPollerTest : public testing::Test {
 protected:
  void SetUp() override { logcapture::startLogCapture(ServerLog::kDebug); }
};

// Owns both ends of a connected TCP pair and closes them when it goes out of scope. Must not be
// copied, as both copies would close the same descriptors. Declare it before the channel that uses
// it, so that the channel is destroyed while its socket is still open.
struct Pair {
  Pair() {
    auto p = nettest::tcpPair();
    a = p.first;
    b = p.second;
  }
  ~Pair() {
    close(a);
    close(b);
  }
  int a, b;
};

// Reads until recv() returns 0 or less, which means nothing is waiting, the stream has ended or an
// error occurred. MSG_DONTWAIT keeps the last call from blocking the loop.
void drainSocket(int fd) {
  char buf[256];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

// The first poll watches input alone, so it reports 1 although the socket could also be written.
// The second one finds the input drained and writing enabled, and reports 4.
TEST_F(SelectPollerTest, ReportsExactlyTheReadyDirectionsOfEachPoll) {
  EventLoop loop;
  Pair p;
  Channel ch(&loop, p.a);
  send(p.b, "z", 1, 0);
  std::vector<std::string> calls;
  ch.setReadCallback([&](Timestamp) {
    calls.push_back("read " + std::to_string(ch.readyEvents()));
    // select reports a socket for as long as bytes wait in it. Without the drain the second poll
    // would report 5 and call read again before write.
    drainSocket(p.a);
    // The ready bits of the running dispatch stay as they are, so the write callback waits for the
    // next poll.
    ch.enableWriting();
  });
  ch.setWriteCallback([&] {
    calls.push_back("write " + std::to_string(ch.readyEvents()));
    loop.stopLooping();
  });
  ASSERT_TRUE(ch.enableReading());
  EXPECT_EQ(ch.interestEvents(), net::XPOLLIN | net::XPOLLPRI);
  loop.runLoop();
  const std::vector<std::string> expected = {"read 1", "write 4"};
  EXPECT_EQ(calls, expected);
  // Interest has to go first: remove() does nothing on a channel that is still interested in
  // events.
  ch.disableAll();
  ch.remove();
}

// Both interests are set before the loop runs, so one poll finds both directions ready: 1 | 4 = 5.
// The read callback leaves the byte unread, and the loop stops in the write callback of the same
// dispatch, before another poll could report it again.
TEST_F(SelectPollerTest, ReadableAndWritableIsOneReportWithReadFirst) {
  EventLoop loop;
  Pair p;
  Channel ch(&loop, p.a);
  send(p.b, "z", 1, 0);
  std::vector<std::string> calls;
  ch.setReadCallback([&](Timestamp) { calls.push_back("read " + std::to_string(ch.readyEvents())); });
  ch.setWriteCallback([&] {
    calls.push_back("write");
    loop.stopLooping();
  });
  ch.enableReading();
  ch.enableWriting();
  loop.runLoop();
  const std::vector<std::string> expected = {"read 5", "write"};
  EXPECT_EQ(calls, expected);
  ch.disableAll();
  ch.remove();
}

// Walks one channel through kUnregistered, kRegistered, kSuspended, back to kRegistered and out
// again. kSuspended means that the poller still knows the channel but holds no entry for it, so
// modifying the entry fails until interest returns.
TEST_F(SelectPollerTest, StatesThroughDisableRemoveAndReRegistration) {
  EventLoop loop;
  net::SelectPoller* poller = loop.selectPoller();
  Pair p;
  Channel ch(&loop, p.a);
  EXPECT_EQ(ch.pollerState(), net::kUnregistered);
  ch.enableReading();
  EXPECT_EQ(ch.pollerState(), net::kRegistered);
  EXPECT_TRUE(poller->hasChannel(&ch));
  ch.remove();  // still interested: nothing happens
  EXPECT_EQ(ch.pollerState(), net::kRegistered);
  EXPECT_TRUE(poller->hasChannel(&ch));

  ch.disableAll();
  EXPECT_EQ(ch.pollerState(), net::kSuspended);
  EXPECT_TRUE(poller->hasChannel(&ch));  // known, without an entry
  EXPECT_FALSE(poller->updateEntry(net::SelectPoller::kModifyEntry, &ch));
  ch.enableWriting();  // interest returns: registered again
  EXPECT_EQ(ch.pollerState(), net::kRegistered);
  EXPECT_TRUE(poller->updateEntry(net::SelectPoller::kModifyEntry, &ch));

  ch.disableAll();
  ch.remove();
  EXPECT_EQ(ch.pollerState(), net::kUnregistered);
  EXPECT_FALSE(poller->hasChannel(&ch));
  EXPECT_FALSE(poller->updateEntry(net::SelectPoller::kModifyEntry, &ch));
  // The failed lookup dumps events_: only the wakeup channel's entry is left.
  ASSERT_TRUE(logcapture::drain());
  const std::string out = logcapture::debugOutput();
  // The header of the dump ends in a newline, and each entry looked for here starts a line with
  // its descriptor.
  EXPECT_NE(out.find("SelectPoller update fd failed, op = 3, fd = " + std::to_string(p.a) + ", events_ content: \n"),
            std::string::npos);
  // The leading newline ties the match to the start of a line: with descriptor 7, an entry "17
  // 0x..." must not count. This covers the dump of the suspended channel above as well as the one
  // after the removal.
  EXPECT_EQ(out.find("\n" + std::to_string(p.a) + " 0x"), std::string::npos);
  EXPECT_NE(out.find("Remove channel, channel = 0x"), std::string::npos);
}

TEST_F(SelectPollerTest, ChannelDisabledBeforeItWasEverEnabledLeavesNoEntryBehind) {
  // An acceptor destroyed before it listened disables and removes its channel this way.
  EventLoop loop;
  Pair p;
  Channel never(&loop, p.a);
  never.disableAll();
  never.remove();
  EXPECT_EQ(never.pollerState(), net::kUnregistered);
  EXPECT_FALSE(loop.selectPoller()->hasChannel(&never));
  // A failed lookup dumps events_: only the wakeup channel's entry may be left.
  EXPECT_FALSE(loop.selectPoller()->updateEntry(net::SelectPoller::kModifyEntry, &never));
  ASSERT_TRUE(logcapture::drain());
  const std::string out = logcapture::debugOutput();
  const size_t dump = out.find("events_ content: \n");
  // If the dump were missing, the search below would start at npos, find nothing and pass without
  // having checked anything.
  ASSERT_NE(dump, std::string::npos);
  EXPECT_EQ(out.find("\n" + std::to_string(p.a) + " 0x", dump), std::string::npos) << out.substr(dump);
}

// The poller keeps one channel per descriptor. The refused channel stays kUnregistered and the
// first keeps its place, so only the first has to be disabled and removed at the end.
TEST_F(SelectPollerTest, SecondChannelForAKnownDescriptorIsRefused) {
  EventLoop loop;
  Pair p;
  Channel first(&loop, p.a);
  Channel second(&loop, p.a);
  EXPECT_TRUE(first.enableReading());
  EXPECT_FALSE(second.enableReading());
  EXPECT_EQ(second.pollerState(), net::kUnregistered);
  EXPECT_TRUE(loop.selectPoller()->hasChannel(&first));
  EXPECT_FALSE(loop.selectPoller()->hasChannel(&second));
  EXPECT_TRUE(logcapture::waitForLog("[ERROR]"));
  EXPECT_TRUE(logcapture::waitForLog("fd = " + std::to_string(p.a) + " must not exist in channels_"));
  first.disableAll();
  first.remove();
}

TEST_F(SelectPollerTest, OnlyThe64LowestDescriptorsOfASetAreWatched) {
  // 70 channels interested in input: the loop's wakeup channel (the lowest descriptor) and 69
  // readable sockets. The 63 lowest sockets are watched, the 6 highest never reported.
  ServerLog::settings.level = ServerLog::kWarn;
  EventLoop loop;
  std::vector<std::unique_ptr<Pair>> pairs;
  std::vector<std::unique_ptr<Channel>> channels;
  // A set, because a watched socket is reported again in later polls; the result then does not
  // depend on how many polls ran.
  std::set<int> reported;
  int iterations = 0;
  // The bytes sent here are never read, so all 69 sockets stay readable in every poll, and one
  // that is missing from the result was not watched.
  for (int i = 0; i < 69; ++i) {
    pairs.push_back(std::make_unique<Pair>());
    send(pairs.back()->b, "r", 1, 0);
  }
  for (auto& p : pairs) {
    channels.push_back(std::make_unique<Channel>(&loop, p->a));
    Channel* ch = channels.back().get();
    // The raw pointer stays valid while the vector grows, since the vector moves the unique_ptr
    // and not the channel.
    ch->setReadCallback([&reported, ch](Timestamp) { reported.insert(ch->fd()); });
    ch->enableReading();
  }
  // Posts itself again until its third run, then stops the loop, so sockets left out of one round
  // get further chances to show up. The posted function refers to this variable, which has to
  // outlive runLoop().
  std::function<void()> countIterations = [&] {
    if (++iterations == 3) {
      loop.stopLooping();
    } else {
      loop.postFunctor(countIterations);
    }
  };
  loop.postFunctor(countIterations);
  loop.runLoop();
  std::vector<int> fds;
  for (auto& p : pairs) fds.push_back(p->a);
  // The order in which the pairs were made need not be the order of their descriptors. One of the
  // 64 places goes to the wakeup channel, which leaves 64 - 1 = 63 for the lowest sockets.
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(reported, std::set<int>(fds.begin(), fds.begin() + 63));
  for (auto& ch : channels) {
    ch->disableAll();
    ch->remove();
  }
}

// The bits are set by hand and the loop never runs, so descriptor 7 is just a number to print.
// Names come in a fixed order, each followed by a space; no bits leave the bare "7: ".
TEST(ChannelTest, ReadyEventsText) {
  EventLoop loop;
  Channel ch(&loop, 7);
  const struct {
    int events;
    const char* text;
  } cases[] = {
      {0, "7: "},
      {net::XPOLLIN | net::XPOLLOUT, "7: IN OUT "},
      {net::XPOLLIN | net::XPOLLPRI | net::XPOLLOUT, "7: IN PRI OUT "},
      {net::XPOLLNVAL | net::XPOLLERR | net::XPOLLRDHUP | net::XPOLLHUP, "7: HUP RDHUP ERR NVAL "},
  };
  for (const auto& c : cases) {
    ch.setReadyEvents(c.events);
    EXPECT_EQ(ch.readyEventsText(), c.text) << c.events;
  }
}

// The table fixes the order hang-up, error, read, write. Input suppresses the hang-up call, so
// that bytes sent before the peer hung up are still read; urgent data and a peer's half close
// count as reading, and an invalid descriptor as an error.
TEST(ChannelTest, HandleEventDispatchOrder) {
  logcapture::startLogCapture(ServerLog::kWarn);
  EventLoop loop;
  Channel ch(&loop, 9);
  std::string calls;
  ch.setReadCallback([&](Timestamp) { calls += "R"; });
  ch.setWriteCallback([&] { calls += "W"; });
  ch.setHangUpCallback([&] { calls += "H"; });
  ch.setErrorCallback([&] { calls += "E"; });
  const struct {
    int events;
    const char* calls;
  } cases[] = {
      {net::XPOLLIN, "R"},
      {net::XPOLLOUT, "W"},
      {net::XPOLLIN | net::XPOLLOUT, "RW"},
      {net::XPOLLPRI, "R"},
      {net::XPOLLRDHUP, "R"},
      {net::XPOLLHUP, "H"},
      {net::XPOLLHUP | net::XPOLLIN, "R"},
      {net::XPOLLERR, "E"},
      {net::XPOLLNVAL, "E"},
      {net::XPOLLHUP | net::XPOLLERR | net::XPOLLOUT, "HEW"},
      {net::XPOLLERR | net::XPOLLIN | net::XPOLLOUT, "ERW"},
      {0, ""},
  };
  for (const auto& c : cases) {
    calls.clear();
    ch.setReadyEvents(c.events);
    ch.handle_event(Timestamp::now());
    EXPECT_EQ(calls, c.calls) << c.events;
  }
  ASSERT_TRUE(logcapture::drain());
  const std::string out = logcapture::debugOutput();
  // Three cases carry XPOLLHUP, but the one with XPOLLIN takes the read path and logs no hang-up,
  // which leaves two.
  EXPECT_EQ(logcapture::countOf(out, "Channel::handle_event() XPOLLHUP"), 2u);
  EXPECT_EQ(logcapture::countOf(out, "Channel::handle_event() XPOLLNVAL"), 1u);
}

// No callback is set, and calling an empty std::function throws. Reaching the end is the whole
// check.
TEST(ChannelTest, EmptyCallbacksAreSkipped) {
  EventLoop loop;
  Channel ch(&loop, 9);
  ch.setReadyEvents(net::XPOLLIN | net::XPOLLOUT | net::XPOLLERR | net::XPOLLHUP);
  ch.handle_event(Timestamp::now());  // must not throw std::bad_function_call
  SUCCEED();
}
