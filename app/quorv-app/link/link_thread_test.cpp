// The link thread's ticks against a fake guard, clock and desktop.
#include "app/quorv-app/link/link_thread.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/quorv-app/link/fake_desktop.hpp"

namespace quorv::app {
namespace {

using canal::GuardReply;
using canal::Request;
namespace rq = canal::requests;
using namespace std::chrono_literals;

// The variant's index picks the name, so the name table has to follow the order of the request
// alternatives.
std::string name_of(const Request& request) { return std::string(canal::kRequestVariantNames[request.index()]); }

// The guard at the other end: it logs every request that reaches it and
// answers Frame with its current snapshot, everything else with Deposited.
struct FakeGuard {
  // Grows across connections, as each FakeConnection refers to the same guard; indexes into it
  // therefore count from the start of the test.
  std::vector<Request> received;
  std::optional<std::string> snapshot;
  // Answers Frame with this instead of the snapshot.
  std::optional<GuardReply> frame_reply;
  // Fails the exchange of the request with this index in `received` order.
  std::optional<std::size_t> fail_at;

  // Holds the whole log as names; LinkTicks::tick cuts out the part that belongs to one tick.
  std::vector<std::string> wire() const {
    std::vector<std::string> names;
    for (const Request& r : received) names.push_back(name_of(r));
    return names;
  }
};

class FakeConnection final : public GuardConnection {
 public:
  explicit FakeConnection(FakeGuard& guard) : guard_(guard) {}
  std::optional<GuardReply> exchange(Request request) override {
    // The log's size is the index the incoming request would get. With fail_at at 1 and one
    // request logged, this second one fails. It is not logged, so a failed request never shows in
    // wire().
    if (guard_.fail_at && *guard_.fail_at == guard_.received.size()) {
      // One failure only: the next exchange, on a new connection, goes through unless the test
      // sets the index again.
      guard_.fail_at.reset();
      return std::nullopt;
    }
    // Decided before the push, because the request is moved from afterwards.
    const bool frame = std::holds_alternative<rq::Frame>(request);
    guard_.received.push_back(std::move(request));
    if (frame && guard_.frame_reply) return *guard_.frame_reply;
    return frame ? GuardReply::frame(guard_.snapshot) : GuardReply::deposited();
  }

 private:
  FakeGuard& guard_;
};

// Time moves only when the thread sleeps or a test changes the clock. A tick's work thus takes no
// time, its closing pause is a full kLinkTick, and what it stamped carries the time `clock -
// kLinkTick` once it has returned.
struct FakePlatform final : LinkPlatform {
  FakeGuard guard;
  bool reachable = true;
  Clock::time_point clock{};
  std::vector<Clock::duration> sleeps;
  std::vector<DistressCombination> combo_requests;
  std::optional<std::string> combo_refusal;

  Clock::time_point now() override { return clock; }
  void sleep_for(Clock::duration d) override {
    sleeps.push_back(d);
    clock += d;
  }
  std::unique_ptr<GuardConnection> connect() override {
    // A null connection is how the thread learns that the guard is away; it then sleeps one
    // kLinkTick and ends the tick without sending.
    if (!reachable) return nullptr;
    return std::make_unique<FakeConnection>(guard);
  }
  std::expected<void, std::string> request_distress_combo(DistressListener& listener, DistressCombination c) override {
    // Recorded before the refusal is looked at, so refused requests can be counted too.
    combo_requests.push_back(c);
    if (combo_refusal) return std::unexpected(*combo_refusal);
    // On success the listener takes the new combination and loses its error text. A refusal leaves
    // both as they were, which is what makes the thread ask again.
    listener.current = c;
    listener.status.reset();
    return {};
  }
};

struct FakeWindow final : PageWindow {
  // Three states: shown, hidden, and none when the visibility is not known.
  std::optional<bool> shown = true;
  std::vector<WindowRaise> raises;
  std::optional<bool> visible() override { return shown; }
  void post_raise(WindowRaise raise) override { raises.push_back(raise); }
};

// The thread keeps references to the link, the platform and the desktop. thread_ is declared last,
// so it is destroyed before them.
class LinkTicks : public ::testing::Test {
 protected:
  LinkTicks() {
    DistressListener distress;
    distress.present = true;
    // Taken before the listener is moved into the thread; both then share one press counter, which
    // lets a test press the shortcut from outside.
    presses_ = distress.shared;
    thread_ = std::make_unique<LinkThread>(link_, platform_, desktop_, std::move(distress));
    link_.set_window(window_);
  }

  // Runs one tick and returns what reached the guard during it.
  std::vector<std::string> tick() {
    // The log only grows, so whatever lies beyond its old size arrived during this tick.
    const std::size_t before = platform_.guard.received.size();
    thread_->tick();
    const auto all = platform_.guard.wire();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  Link link_;
  FakePlatform platform_;
  FakeDesktop desktop_;
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  std::shared_ptr<DistressShared> presses_;
  std::unique_ptr<LinkThread> thread_;
};

using Wire = std::vector<std::string>;

// Distress and Clip appear only when there is something to tell, so a quiet tick is just Presence
// and Frame.
TEST_F(LinkTicks, EachTickSendsDistressPresenceClipQueuedRequestsThenFrame) {
  platform_.guard.snapshot = R"({"clipboard":{"retrait":false}})";
  desktop_.idle = 150000;
  desktop_.sequence = 5;
  EXPECT_EQ(tick(), (Wire{"Presence", "Frame"}));  // the snapshot turns the clipboard watch on
  EXPECT_EQ(tick(), (Wire{"Presence", "Frame"}));  // the watch's first look only reads

  presses_->presses += 3;
  // Moves on from the 5 that the second tick read, which gives the watch a change to report.
  desktop_.sequence = 6;
  link_send_answer(link_, 42, true, false, std::nullopt);
  link_send_verrou(link_, std::nullopt, "secret");
  EXPECT_EQ(tick(), (Wire{"Distress", "Presence", "Clip", "Answer", "Verrou", "Frame"}));
  EXPECT_EQ(tick(), (Wire{"Presence", "Frame"})) << "three presses make one Distress";

  // The first two ticks logged four requests, at 0 to 3. The third adds Distress at 4, Presence at
  // 5, Clip at 6 and Answer at 7.
  EXPECT_EQ(std::get<rq::Answer>(platform_.guard.received[7]), (rq::Answer{42, true, false, std::nullopt}));
  // One full pause for each of the four ticks, as the fake clock stands still while they work.
  EXPECT_EQ(platform_.sleeps, std::vector<LinkPlatform::Clock::duration>(4, kLinkTick));
}

// The desktop gives six entries with 30 and 4 twice; the request carries four, sorted.
TEST_F(LinkTicks, PresenceListsEachWindowOwnerOnceInAscendingOrder) {
  desktop_.idle = 1234;
  desktop_.foreground = 30;
  desktop_.windows = {30, 4, 30, 12, 4, 7};
  tick();
  EXPECT_EQ(std::get<rq::Presence>(platform_.guard.received.at(0)), (rq::Presence{1234, 30, {4, 7, 12, 30}}));
}

// A tick without a connection ends before send_queued, so the queue is not emptied while the guard
// is away. Of the 70 answers the last six, pids 64 to 69, are the ones given up.
TEST_F(LinkTicks, TheQueueKeepsTheFirst64WhileTheGuardIsAwayAndSendsThemInOneTick) {
  platform_.reachable = false;
  for (std::uint32_t pid = 0; pid < 70; ++pid) link_send_answer(link_, pid, false, false, std::nullopt);
  tick();
  tick();
  EXPECT_FALSE(link_.up.load());
  EXPECT_EQ(link_.reconnects.load(), 0u);
  EXPECT_EQ(platform_.sleeps, std::vector<LinkPlatform::Clock::duration>(2, kLinkTick));

  platform_.reachable = true;
  const Wire wire = tick();
  // One Presence, the 64 kept answers and one Frame. The two ticks without a connection logged
  // nothing, so the answer for pid 0 stands at index 1.
  ASSERT_EQ(wire.size(), 1 + 64 + 1u);
  for (std::uint32_t pid = 0; pid < 64; ++pid)
    EXPECT_EQ(std::get<rq::Answer>(platform_.guard.received[1 + pid]).pid, pid);
  EXPECT_EQ(link_.reconnects.load(), 1u);
  EXPECT_TRUE(link_.up.load());
  EXPECT_EQ(tick(), (Wire{"Presence", "Frame"}));
}

// The reported count stays at 0 while no connection exists, so the press is still due when the
// guard can be reached.
TEST_F(LinkTicks, APressWhileTheGuardIsAwayIsReportedOnceAfterTheConnection) {
  platform_.reachable = false;
  presses_->presses += 1;
  EXPECT_EQ(tick(), Wire{});
  platform_.reachable = true;
  EXPECT_EQ(tick(), (Wire{"Distress", "Presence", "Frame"}));
  EXPECT_EQ(tick(), (Wire{"Presence", "Frame"}));
}

// The guard answers Busy to a console that comes while a probe's visit holds
// the pipe: the press sent then is not lost, and one the guard answered is not
// sent again when a later exchange of the tick fails.
TEST_F(LinkTicks, APressCountsAsToldOnlyOnceTheGuardHasAnsweredIt) {
  // The index is relative to the tick's first request. At 0 the Distress itself fails and the
  // reported count does not move, so it is sent again. At 1 the Distress has been answered and
  // counted, and only the Presence fails.
  const struct {
    const char* name;
    std::size_t fail_at;
    Wire failed_tick;
    Wire next_tick;
  } cases[] = {
      {"the Distress is not answered", 0, Wire{}, Wire{"Distress", "Presence", "Frame"}},
      {"the Presence after it is not answered", 1, Wire{"Distress"}, Wire{"Presence", "Frame"}},
  };
  for (const auto& c : cases) {
    presses_->presses += 1;
    // Made absolute here, because the log already holds the requests of the earlier case.
    platform_.guard.fail_at = platform_.guard.received.size() + c.fail_at;
    EXPECT_EQ(tick(), c.failed_tick) << c.name;
    EXPECT_EQ(tick(), c.next_tick) << c.name;
    // A further quiet tick shows that the press was told once and leaves nothing due for the next
    // case.
    EXPECT_EQ(tick(), (Wire{"Presence", "Frame"})) << c.name;
  }
}

// Presence is request 0 and the first answer request 1. The whole batch has left the queue before
// the first answer is sent, so its failure loses both answers.
TEST_F(LinkTicks, AFailedExchangeIsRetriedAtOnceOnlyOnce) {
  link_send_answer(link_, 1, false, false, std::nullopt);
  link_send_answer(link_, 2, false, false, std::nullopt);
  platform_.guard.fail_at = 1;  // the first queued request
  EXPECT_EQ(tick(), (Wire{"Presence"}));
  EXPECT_FALSE(link_.up.load());
  EXPECT_TRUE(platform_.sleeps.empty()) << "the retry follows at once";
  EXPECT_EQ(tick(), (Wire{"Presence", "Frame"})) << "the rest of the failed batch is dropped";
  // One connection at the first tick and a second after the failed exchange dropped it.
  EXPECT_EQ(link_.reconnects.load(), 2u);

  // A server that drops every connection at its first message.
  platform_.sleeps.clear();
  for (int i = 0; i < 4; ++i) {
    // Set anew in each round, since the fake guard forgets it after one failure.
    platform_.guard.fail_at = platform_.guard.received.size();
    EXPECT_EQ(tick(), Wire{});
  }
  // The good tick before the loop had its Frame answered, which allows one immediate retry again.
  // Of the four failures the first therefore returns without a pause and the other three sleep.
  EXPECT_EQ(platform_.sleeps, (std::vector<LinkPlatform::Clock::duration>{kLinkTick, kLinkTick, kLinkTick}))
      << "only the first failure skips the pause";
}

// Request 1 is the Frame. Its failure does not take the immediate retry: poll_frame returns and
// the tick goes on to its usual pause.
TEST_F(LinkTicks, AFailedFrameEndsTheTickWithItsPause) {
  platform_.guard.fail_at = 1;
  EXPECT_EQ(tick(), (Wire{"Presence"}));
  EXPECT_FALSE(link_.up.load());
  EXPECT_EQ(platform_.sleeps, std::vector<LinkPlatform::Clock::duration>{kLinkTick});
}

// Each unreadable text still arrives in a proper Frame reply, so the link counts as up and the
// frame time moves, while the stored state stays the last one that could be read.
TEST_F(LinkTicks, AnUnreadableSnapshotKeepsTheLastOneButCountsAsAFrame) {
  platform_.guard.snapshot = R"({"b":1,"a":{"x":[1,2]}})";
  tick();
  const auto kept = link_.state();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->dump(), R"({"a":{"x":[1,2]},"b":1})") << "members in ascending key order";

  for (const std::string& bad :
       std::vector<std::string>{"{\"b\":", "{} x", "", std::string(200, '[') + std::string(200, ']')}) {
    platform_.guard.snapshot = bad;
    // Lowered by hand, so that finding it raised below proves this very tick did it.
    link_.up.store(false);
    // Sets the tick's time apart from the previous one, so an old frame stamp could not pass for a
    // new one.
    platform_.clock += 1s;
    tick();
    EXPECT_EQ(link_.state(), kept) << bad;
    EXPECT_TRUE(link_.up.load());
    EXPECT_EQ(link_.last_frame(), platform_.clock - kLinkTick) << bad;
  }
  // With no text in the reply, apply_snapshot is not called at all.
  platform_.guard.snapshot.reset();
  tick();
  EXPECT_EQ(link_.state(), kept) << "a Frame without a snapshot changes nothing";
}

// A guard that answers but cannot send its state (a snapshot too long for a
// frame) is no fresh state: the last one ages, and the link tells why until a
// snapshot comes again.
TEST_F(LinkTicks, AReplyThatCannotCarryTheStateIsNoFreshState) {
  // The reply's kind is checked before the frame is stamped. Any kind but Frame thus raises the
  // link yet leaves the frame time and the state alone. A Failed reply gives its own text as the
  // reason, another kind its debug text.
  platform_.guard.snapshot = R"({"mesh":{"tick":40}})";
  tick();
  // The time at which the readable snapshot was stamped, before the tick's pause; it must not move
  // during the cases below.
  const auto good = platform_.clock - kLinkTick;
  EXPECT_EQ(link_.unreadable(), std::nullopt);

  const struct {
    GuardReply reply;
    const char* reason;
  } cases[] = {{GuardReply::failed("reponse trop longue pour une trame"), "reponse trop longue pour une trame"},
               {GuardReply::denied(), "Denied"}};
  for (const auto& c : cases) {
    platform_.guard.frame_reply = c.reply;
    tick();
    EXPECT_EQ(link_.last_frame(), good) << c.reason;
    EXPECT_EQ(link_.unreadable(), c.reason);
    EXPECT_TRUE(link_.up.load()) << "the guard answers on a connection that holds";
    EXPECT_EQ(link_.state()->dump(), R"({"mesh":{"tick":40}})");
  }
  platform_.guard.frame_reply.reset();
  tick();
  EXPECT_EQ(link_.unreadable(), std::nullopt);
  EXPECT_EQ(link_.last_frame(), platform_.clock - kLinkTick);
}

// The guard's reason for sending no state holds while it answers: once an
// exchange fails the link is down, and stays so while the guard cannot be
// reached, with no reason left over.
TEST_F(LinkTicks, AReasonForNoStateGoesWithTheLink) {
  // Both ways down are covered: a failure before the Frame, which cuts the tick short, and a
  // failure of the Frame itself. Index 0 is the Presence, as no press is due.
  const struct {
    const char* name;
    std::size_t failing;  // the exchange that fails, counted from the tick's first
  } cases[] = {{"the tick's first exchange", 0}, {"its Frame", 1}};
  for (const auto& c : cases) {
    platform_.reachable = true;
    platform_.guard.frame_reply = GuardReply::failed("reponse trop longue pour une trame");
    // Connects again when the case before left the link down, and puts the reason in place that
    // the failure must clear.
    tick();
    ASSERT_EQ(link_.unreadable(), "reponse trop longue pour une trame") << c.name;
    platform_.guard.fail_at = platform_.guard.received.size() + c.failing;
    tick();
    EXPECT_FALSE(link_.up.load()) << c.name;
    EXPECT_EQ(link_.unreadable(), std::nullopt) << c.name;
    platform_.reachable = false;
    // Each of these ticks fails to connect and takes the link down again, which must not bring the
    // reason back.
    for (int i = 0; i < 30; ++i) tick();
    EXPECT_FALSE(link_.up.load()) << c.name;
    EXPECT_EQ(link_.unreadable(), std::nullopt) << c.name;
  }
}

// The second tick brings the same text, which is not read again, but its remembered facts are
// still passed on. The time must stay that of the first sight of 40 and change only when 52 comes.
TEST_F(LinkTicks, TheSnapshotsTickIsWatchedForMoves) {
  platform_.guard.snapshot = R"({"mesh":{"tick":40}})";
  tick();
  const auto first = platform_.clock - kLinkTick;
  tick();
  ASSERT_TRUE(link_.tick_seen().has_value());
  EXPECT_EQ(link_.tick_seen()->tick, 40u);
  EXPECT_EQ(link_.tick_seen()->moved_at, first) << "an unmoved tick keeps the time it last moved";

  platform_.guard.snapshot = R"({"mesh":{"tick":52}})";
  tick();
  EXPECT_EQ(link_.tick_seen()->tick, 52u);
  EXPECT_EQ(link_.tick_seen()->moved_at, platform_.clock - kLinkTick);
}

// The requested combination comes from the guard's snapshot, while availability and error come
// from the console's own listener and replace the guard's. Other members, such as count, are kept,
// and a distress value that is not an object is stored unchanged.
TEST_F(LinkTicks, TheSnapshotsShortcutIsFollowedAndItsStatusIsTheConsoles) {
  struct Case {
    const char* distress;
    std::vector<DistressCombination> requested;
    const char* status_written;
  };
  // The first case asks for what is already set, so nothing is requested. In the second, 19 is 16
  // + 3 and only the low four bits count, which gives 3; the stored state still shows 19. The
  // value 4294967299 is 2^32 + 3 and must not be cut down to 3.
  const Case cases[] = {
      {R"({"modifiers":7,"vk":65,"available":false,"error":"x","count":3})",
       {},
       R"({"available":true,"count":3,"error":null,"modifiers":7,"vk":65})"},
      {R"({"modifiers":19,"vk":90})", {{3, 90}}, R"({"available":true,"error":null,"modifiers":19,"vk":90})"},
      {R"({"modifiers":1,"vk":90})", {}, R"({"available":true,"error":null,"modifiers":1,"vk":90})"},
      {R"({"modifiers":3,"vk":97})", {}, R"({"available":true,"error":null,"modifiers":3,"vk":97})"},
      {R"({"modifiers":-3,"vk":90})", {}, R"({"available":true,"error":null,"modifiers":-3,"vk":90})"},
      {R"({"modifiers":4294967299,"vk":90})", {}, R"({"available":true,"error":null,"modifiers":4294967299,"vk":90})"},
      {R"({"modifiers":3.0,"vk":90})", {}, R"({"available":true,"error":null,"modifiers":3.0,"vk":90})"},
      {R"(["not an object"])", {}, R"(["not an object"])"},
  };
  for (const Case& c : cases) {
    // The tick that restores the default after a followed combination makes a request of its own,
    // which must not count for the next case.
    platform_.combo_requests.clear();
    platform_.guard.snapshot = std::string(R"({"distress":)") + c.distress + "}";
    tick();
    EXPECT_EQ(platform_.combo_requests, c.requested) << c.distress;
    EXPECT_EQ(link_.state()->at("distress").dump(), c.status_written) << c.distress;
    // Back to the default, so each case starts from it.
    platform_.guard.snapshot = R"({"distress":{"modifiers":7,"vk":65}})";
    tick();
  }
}

// The second tick gets the same text and does not read it again, yet it compares the remembered
// combination with the listener's once more. A refusal left that one unchanged, so the request is
// repeated.
TEST_F(LinkTicks, ARefusedShortcutIsAskedForAgainAndTheListenersFailureIsShown) {
  platform_.combo_refusal = "raccourci refuse par le systeme (0x80070581)";
  platform_.guard.snapshot = R"({"distress":{"modifiers":3,"vk":90}})";
  tick();
  tick();
  EXPECT_EQ(platform_.combo_requests, (std::vector<DistressCombination>{{3, 90}, {3, 90}}));
  EXPECT_EQ(thread_->distress().current, kDefaultDistressCombination);

  DistressListener failed;
  failed.status = "le fil d'ecoute n'a pas pu demarrer";
  LinkThread without_listener(link_, platform_, desktop_, std::move(failed));
  // This is the combination the listener already has, so no request is made that could clear its
  // error text before the state is stored.
  platform_.guard.snapshot = R"({"distress":{"modifiers":7,"vk":65}})";
  without_listener.tick();
  EXPECT_EQ(link_.state()->at("distress").dump(),
            R"({"available":false,"error":"le fil d'ecoute n'a pas pu demarrer","modifiers":7,"vk":65})");
}

// The surface flag acts on a change, the questions on a condition: they raise the window at each
// tick that finds it hidden.
TEST_F(LinkTicks, SurfaceRaisesOnceAndQuestionsBringAHiddenWindowBack) {
  struct Step {
    const char* snapshot;
    std::optional<bool> window_shown;
    std::vector<WindowRaise> raises;
  };
  // The steps build on each other. The text "yes" does not count as true, so the third step turns
  // the surface off and gives AttentionOver. An unknown visibility is not taken for hidden. In the
  // last step the surface comes first, then the questions.
  const Step steps[] = {
      {R"({"surface":true})", true, {WindowRaise::Attention}},
      {R"({"surface":true})", true, {}},
      {R"({"surface":"yes"})", true, {WindowRaise::AttentionOver}},
      {R"({"questions":[]})", false, {}},
      {R"({"questions":[{"pid":4}]})", true, {}},
      {R"({"questions":[{"pid":4}]})", false, {WindowRaise::Questions}},
      {R"({"questions":[{"pid":4}]})", false, {WindowRaise::Questions}},
      {R"({"questions":[{"pid":4}]})", std::nullopt, {}},
      {R"({"questions":[{"pid":4}],"surface":true})", false, {WindowRaise::Attention, WindowRaise::Questions}},
  };
  for (const Step& s : steps) {
    window_->raises.clear();
    window_->shown = s.window_shown;
    platform_.guard.snapshot = s.snapshot;
    tick();
    EXPECT_EQ(window_->raises, s.raises) << s.snapshot;
  }
}

// The flag is changed before a window is looked for, so it moves even without one. The second tick
// then sees no change and raises nothing for the surface, while the pending question still finds a
// hidden window.
TEST_F(LinkTicks, NoWindowYetMeansNoRaiseAndTheSurfaceFlagStillMoves) {
  Link bare;
  LinkThread thread(bare, platform_, desktop_, DistressListener{});
  platform_.guard.snapshot = R"({"surface":true,"questions":[1]})";
  thread.tick();
  EXPECT_TRUE(bare.surface.load());
  bare.set_window(window_);
  window_->shown = false;
  thread.tick();
  EXPECT_EQ(window_->raises, std::vector<WindowRaise>{WindowRaise::Questions})
      << "a missed surface raise is not made up";
}

}  // namespace
}  // namespace quorv::app
