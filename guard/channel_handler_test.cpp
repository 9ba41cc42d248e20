// Who may do what on the channel, the deposits and their limits, and the
// channel's status and events.
#include "guard/channel_handler.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "canal/frame.hpp"

namespace quorv::guard {
namespace {

using canal::GuardReply;
using namespace canal::requests;
using Clock = std::chrono::steady_clock;

// The rows show that a forward slash equals a backslash, while a lower-case file name does not
// match. Where the console and the guard have the same path, the console wins. A missing pid or
// image path gives Unknown, as does the guard's own image when its path could not be read.
TEST(ClassifyCaller, ConsoleFirstThenProbeElseUnknown) {
  const std::string console = "C:\\Program Files\\Quorvane\\Quorvane.exe";
  const std::string guard = "C:\\Program Files\\Quorvane\\quorv-guard.exe";
  const struct {
    CallerFacts facts;
    CallerClass expected;
  } cases[] = {
      {{7, "C:/Program Files/Quorvane/Quorvane.exe", console, guard}, CallerClass::Console},
      {{7, guard, console, guard}, CallerClass::Probe},
      {{7, console, console, console}, CallerClass::Console},
      {{7, "C:\\Program Files\\Quorvane\\quorvane.exe", console, guard}, CallerClass::Unknown},
      {{7, "C:\\other.exe", console, guard}, CallerClass::Unknown},
      {{std::nullopt, console, console, guard}, CallerClass::Unknown},
      {{7, std::nullopt, console, guard}, CallerClass::Unknown},
      {{7, guard, console, std::nullopt}, CallerClass::Unknown},
      // Without a console beside the guard, nobody is served as the console.
      {{7, console, std::nullopt, guard}, CallerClass::Unknown},
      {{7, guard, std::nullopt, guard}, CallerClass::Probe},
  };
  // A failing row is named by its image path, or by a dash where it has none.
  for (const auto& c : cases) EXPECT_EQ(classify_caller(c.facts), c.expected) << c.facts.image_path.value_or("-");
}

TEST(AnswerRequest, ReadsAreAnsweredByCallerAndGesturesOnlyFromTheConsole) {
  canal::SharedState shared;
  // Before the first publication the console gets an empty frame rather than a refusal, so it can
  // tell "nothing yet" from "not allowed".
  EXPECT_EQ(answer_request(Frame{}, CallerClass::Console, shared), GuardReply::frame(std::nullopt));
  shared.publish_photographie("{\"mesh\":1}");
  EXPECT_EQ(answer_request(Frame{}, CallerClass::Console, shared), GuardReply::frame("{\"mesh\":1}"));
  EXPECT_EQ(answer_request(Frame{}, CallerClass::Probe, shared), GuardReply::frame("{\"mesh\":1}"));
  EXPECT_EQ(answer_request(Frame{}, CallerClass::Unknown, shared), GuardReply::denied());
  EXPECT_EQ(shared.copy_photographie(), "{\"mesh\":1}") << "the snapshot stays in place";

  // Version and Ping are open to all three classes. Ping is answered Deposited although it
  // deposits nothing.
  for (CallerClass caller : {CallerClass::Console, CallerClass::Probe, CallerClass::Unknown}) {
    EXPECT_EQ(answer_request(Version{}, caller, shared), GuardReply::plain_text("1.0.5"));
    EXPECT_EQ(answer_request(Ping{}, caller, shared), GuardReply::deposited());
  }

  // One of each request that deposits something. The same list is sent first by the callers that
  // must be refused and then by the console.
  const canal::Request gestures[] = {Answer{1, true, true, "p"},
                                     Forget{"k"},
                                     Excepter{1, std::nullopt},
                                     Verrou{},
                                     ResponseSetting{},
                                     Temoin{1},
                                     Pieges{true},
                                     Restore{},
                                     DistressCombo{1, 2},
                                     Distress{},
                                     Clip{{0}, 1, 1},
                                     Presence{1, 2, {3}},
                                     Arret{}};
  for (CallerClass caller : {CallerClass::Probe, CallerClass::Unknown})
    for (const auto& g : gestures) EXPECT_EQ(answer_request(g, caller, shared), GuardReply::denied()) << g.index();
  // A sample of the slots after 26 refusals, thirteen gestures from two callers. The exact
  // contents checked further down cover more of them: a leaked Forget, for instance, would make
  // that list longer than one.
  EXPECT_TRUE(shared.take_answers().empty());
  EXPECT_FALSE(shared.take_stop());
  EXPECT_FALSE(shared.take_restore());
  EXPECT_FALSE(shared.take_presence());

  // answer_request takes its request by value, so moving strings out of it leaves the entries of
  // this list intact.
  for (const auto& g : gestures)
    EXPECT_EQ(answer_request(g, CallerClass::Console, shared), GuardReply::deposited()) << g.index();
  // The second field of the deposit is the opposite of the request's "mine": true goes in and
  // false comes out. The remember flag and the password are kept, since the answer is "mine".
  EXPECT_EQ(shared.take_answers(), (std::vector<canal::AnswerDeposit>{{1, false, true, "p"}}));
  EXPECT_EQ(shared.take_forget(), std::vector<std::string>{"k"});
  EXPECT_EQ(shared.take_exceptions().size(), 1u);
  // A request with neither text is still a request: the slot holds an empty VerrouRequest and is
  // not itself empty.
  EXPECT_EQ(shared.take_verrou(), canal::VerrouRequest{});
  EXPECT_EQ(shared.take_response_setting(), canal::ResponseSetting{});
  EXPECT_EQ(shared.take_temoin(), 1u);
  EXPECT_EQ(shared.take_pieges(), true);
  EXPECT_TRUE(shared.take_restore());
  EXPECT_EQ(shared.take_distress_combo(), (canal::DistressCombo{1, 2}));
  EXPECT_TRUE(shared.take_distress());
  EXPECT_EQ(shared.take_clips(), (std::vector<canal::ClipReport>{{{0}, 1, 1}}));
  // The single Presence gesture filled two slots: its window list is taken here and the other two
  // values just below.
  EXPECT_EQ(shared.take_windows(), std::vector<std::uint32_t>{3});
  EXPECT_EQ(shared.take_presence(), (canal::PresenceReport{1, 2}));
  EXPECT_TRUE(shared.take_stop());
}

TEST(AnswerRequest, GesturesOverTheirLimitsAreDeniedAndLeaveNothing) {
  const std::string text512(512, 'a');
  std::string text513_short;  // 513 bytes, 257 characters
  // Each round adds one two-byte character, so 256 rounds and the final letter make 513 bytes but
  // only 257 characters. A limit counted in characters would let this text through.
  for (int i = 0; i < 256; ++i) text513_short += "\xc3\xa9";
  text513_short += 'a';
  // Most limits are tried at the last accepted value and one above: 512 and 513 bytes, 30 and 31
  // days, 3 and 4 clues, 200 and 201 windows. 4294967296 is two to the power 32, which would pass
  // as 0 if it were cut to 32 bits before the check. An over-long password is denied even in an
  // Answer that is not "mine".
  const struct {
    canal::Request request;
    bool deposited;
  } cases[] = {
      {Answer{1, true, true, text512}, true},
      {Answer{1, true, true, text513_short}, false},
      {Answer{1, false, false, text513_short}, false},
      {Forget{text512}, true},
      {Forget{text512 + "a"}, false},
      {Excepter{1, text512}, true},
      {Excepter{2, text513_short}, false},
      {Verrou{text512, text512}, true},
      {Verrou{std::nullopt, text512 + "a"}, false},
      {Verrou{text512 + "a", std::nullopt}, false},
      {Temoin{0}, true},
      {Temoin{30}, true},
      {Temoin{31}, false},
      {Temoin{4294967296u}, false},
      {Clip{{0, 1, 2}, std::nullopt, 1}, true},
      {Clip{{0, 1, 2, 0}, std::nullopt, 1}, false},
      {Presence{std::nullopt, std::nullopt, std::vector<std::uint32_t>(200, 1)}, true},
      {Presence{std::nullopt, std::nullopt, std::vector<std::uint32_t>(201, 1)}, false},
  };
  for (const auto& c : cases) {
    // A new state for each row, so that a deposit from one row cannot count for the next.
    canal::SharedState shared;
    const std::size_t index = c.request.index();
    EXPECT_EQ(answer_request(c.request, CallerClass::Console, shared),
              c.deposited ? GuardReply::deposited() : GuardReply::denied())
        << index;
    // Looks at the slots of the request kinds used in the table. Taking empties them, and the
    // chain stops at the first one found filled; neither matters, as the state is dropped after
    // the row.
    const bool anything = !shared.take_answers().empty() || !shared.take_forget().empty() ||
                          !shared.take_exceptions().empty() || shared.take_verrou() || shared.take_temoin() ||
                          !shared.take_clips().empty() || shared.take_windows() || shared.take_presence();
    // Ties the reply to the effect: Deposited must leave something and Denied must leave nothing.
    EXPECT_EQ(anything, c.deposited) << index;
  }
}

TEST(AnswerRequest, FullListsDropQuietlyAndStillSayDeposited) {
  canal::SharedState shared;
  // The lists hold 64 entries, so the 65th round is the one that overflows them. Different pids
  // are needed, because a second pending exception for the same pid is dropped for another reason.
  for (std::uint32_t pid = 1; pid <= 65; ++pid) {
    EXPECT_EQ(answer_request(Answer{pid, false, true, "x"}, CallerClass::Console, shared), GuardReply::deposited());
    EXPECT_EQ(answer_request(Excepter{pid, std::nullopt}, CallerClass::Console, shared), GuardReply::deposited());
    EXPECT_EQ(answer_request(Clip{{}, pid, 1}, CallerClass::Console, shared), GuardReply::deposited());
    // The same key each time: repeated forgets are neither merged nor limited.
    EXPECT_EQ(answer_request(Forget{"k"}, CallerClass::Console, shared), GuardReply::deposited());
  }
  // Pid 1 is already pending without a password. Had this one replaced it, the first entry below
  // would carry "second".
  EXPECT_EQ(answer_request(Excepter{1, "second"}, CallerClass::Console, shared), GuardReply::deposited());
  const auto answers = shared.take_answers();
  ASSERT_EQ(answers.size(), 64u);
  // A full list keeps what it has and drops the newcomer, so the last entry is pid 64 and not 65.
  EXPECT_EQ(answers.back().pid, 64u);
  // The password "x" was sent but is not stored, and the remember flag is cleared too, because
  // "mine" was false.
  EXPECT_EQ(answers.front(), (canal::AnswerDeposit{1, true, false, std::nullopt})) << "mine false stores no password";
  const auto exceptions = shared.take_exceptions();
  ASSERT_EQ(exceptions.size(), 64u);
  EXPECT_EQ(exceptions.front().mot_de_passe, std::nullopt) << "the first pending item for a pid stays";
  EXPECT_EQ(shared.take_clips().size(), 64u);
  EXPECT_EQ(shared.take_forget().size(), 65u) << "forgets are never dropped";

  EXPECT_EQ(answer_request(Verrou{"a", "b"}, CallerClass::Console, shared), GuardReply::deposited());
  // Unlike the lists, this slot holds one request. The replacement is whole: the "b" of the first
  // is not carried over into the second.
  EXPECT_EQ(answer_request(Verrou{"c", std::nullopt}, CallerClass::Console, shared), GuardReply::deposited());
  EXPECT_EQ(shared.take_verrou(), (canal::VerrouRequest{"c", std::nullopt})) << "the second replaces the first";
}

// Shares one state and one status between the test and the handler, so that a test can drive the
// handler and read the effects on the other side. Times are passed in as offsets from a fixed
// moment, which lets minutes go by without sleeping. The state and the status are declared before
// the handler because its initialiser uses them.
class HandlerFixture : public ::testing::Test {
 protected:
  std::shared_ptr<canal::SharedState> shared = std::make_shared<canal::SharedState>();
  std::shared_ptr<canal::ChannelStatus> status = std::make_shared<canal::ChannelStatus>();
  // With a wait of zero, a snapshot request is answered at once with whatever is there.
  ChannelHandler handler{shared, status, std::chrono::milliseconds(0)};
  Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

  // Draining empties the inbox, so each call returns just the events posted since the one before,
  // in order.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& e : shared->drain_inbox()) out.emplace_back(e.key);
    return out;
  }
};

TEST_F(HandlerFixture, ConnectionsSetTheStatusAndPostTheirEvents) {
  handler.connection_started(CallerClass::Console, t0);
  EXPECT_TRUE(status->connected());
  // Taking the mark uses it up; the substrate learns of a new connection this way.
  EXPECT_TRUE(status->take_new_connection());
  EXPECT_EQ(status->last_contact(), t0);
  // Nothing has been published, hence the null. The request still counts as a contact, one second
  // after the first.
  EXPECT_EQ(handler.reply_to("\"Frame\"", CallerClass::Console, t0 + std::chrono::seconds(1)), "{\"Frame\":null}");
  EXPECT_EQ(status->last_contact(), t0 + std::chrono::seconds(1));
  handler.connection_ended(CallerClass::Console);
  EXPECT_FALSE(status->connected());
  EXPECT_EQ(status->console_departs(), 1u);
  // A console's arrival posts no event, only its departure does. The probe below is announced when
  // it comes and again when it goes.
  EXPECT_EQ(keys(), std::vector<std::string>{"event.app_gone"});

  handler.connection_started(CallerClass::Probe, t0 + std::chrono::seconds(2));
  EXPECT_EQ(handler.reply_to("\"Version\"", CallerClass::Probe, t0 + std::chrono::seconds(3)), "{\"Text\":\"1.0.5\"}");
  // A refusal is an ordinary reply text, not the empty result that ends a connection.
  EXPECT_EQ(handler.reply_to("\"Restore\"", CallerClass::Probe, t0 + std::chrono::seconds(3)), "\"Denied\"");
  handler.connection_ended(CallerClass::Probe);
  EXPECT_EQ(keys(), (std::vector<std::string>{"event.channel_probe", "event.app_gone"}));
  EXPECT_EQ(status->last_contact(), t0 + std::chrono::seconds(1)) << "only the console's contact counts";
  EXPECT_EQ(status->console_departs(), 2u);
  EXPECT_FALSE(status->unknown_caller());
}

// A console let go for its silence keeps its pipe: it is said silent, its
// pipe open for the alert that nobody sees, and gone only when its connection
// ends; one that speaks again was never gone. Past the watched few, a silent
// console's connection ends at once.
TEST_F(HandlerFixture, ASilentConsoleIsSaidSilentNotGoneUntilItLeaves) {
  handler.connection_started(CallerClass::Console, t0);
  ASSERT_TRUE(handler.console_fell_silent());
  // The two answers part here: the seat is free, but the pipe is still open and watched.
  EXPECT_FALSE(status->connected()) << "nobody reads the snapshot through the seat";
  EXPECT_TRUE(status->console_pipe_open());
  auto events = shared->drain_inbox();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.console_silent");
  // The silence bound of 10000 milliseconds, told in seconds.
  EXPECT_EQ(events[0].detail, "10");
  EXPECT_EQ(events[0].verdict, canal::kNotice);

  // The probe takes the free seat meanwhile.
  handler.connection_started(CallerClass::Probe, t0 + std::chrono::seconds(11));
  handler.connection_ended(CallerClass::Probe);
  EXPECT_TRUE(status->console_pipe_open()) << "the probe's visit ends, not the silent console's";
  EXPECT_EQ(keys(), (std::vector<std::string>{"event.channel_probe", "event.app_gone"}));

  // Spoke means the old pipe is closed so that the console can link again, which it does a few
  // lines below.
  handler.silent_console_spoke();
  EXPECT_FALSE(status->console_pipe_open());
  EXPECT_EQ(keys(), std::vector<std::string>{}) << "a console that speaks again never left";
  EXPECT_EQ(status->console_departs(), 1u) << "the probe's";

  handler.connection_started(CallerClass::Console, t0 + std::chrono::seconds(12));
  ASSERT_TRUE(handler.console_fell_silent());
  // This departure goes through silent_console_left and not connection_ended, yet it is counted
  // and told like any other.
  handler.silent_console_left();
  EXPECT_FALSE(status->console_pipe_open());
  EXPECT_EQ(keys(), (std::vector<std::string>{"event.console_silent", "event.app_gone"}));
  // The probe's departure and this one. The console that spoke again added none.
  EXPECT_EQ(status->console_departs(), 2u);

  // Both earlier silent consoles have left the count by now, so all four places are free. Each
  // round fills one and none is given back.
  for (std::uint32_t i = 0; i < kWatchedSilentConsoles; ++i) {
    handler.connection_started(CallerClass::Console, t0);
    ASSERT_TRUE(handler.console_fell_silent()) << i;
  }
  handler.connection_started(CallerClass::Console, t0);
  EXPECT_FALSE(handler.console_fell_silent()) << "one more than the watched few";
  // After false the caller ends the connection in the ordinary way; the watched count stays at
  // four.
  handler.connection_ended(CallerClass::Console);
  EXPECT_EQ(status->silent_consoles(), kWatchedSilentConsoles);
  events = shared->drain_inbox();
  ASSERT_FALSE(events.empty());
  // The last event is the departure of the fifth console, after the silence events.
  EXPECT_EQ(events.back().key, "event.app_gone");
}

TEST_F(HandlerFixture, UnknownCallersAreCoalescedAndLeaveTheConsolesConnectionAlone) {
  // Ten visits from t0 to t0 + 9 seconds, within one minute: the first is told at once and nine
  // are held back.
  for (int i = 0; i < 10; ++i) {
    handler.connection_started(CallerClass::Unknown, t0 + std::chrono::seconds(i));
    EXPECT_EQ(handler.reply_to("\"Arret\"", CallerClass::Unknown, t0), "\"Denied\"");
    EXPECT_EQ(handler.reply_to("\"Frame\"", CallerClass::Unknown, t0), "\"Denied\"");
    handler.connection_ended(CallerClass::Unknown);
  }
  EXPECT_TRUE(status->unknown_caller());
  EXPECT_EQ(status->console_departs(), 0u) << "unknown callers are served beside the console";
  // Unknown callers get no connection number, so a later wait for a fresh snapshot is not
  // disturbed by them.
  EXPECT_EQ(status->connection_count(), 0u);
  EXPECT_FALSE(status->take_new_connection());
  // Neither the connections nor the refused requests count as a contact.
  EXPECT_FALSE(status->last_contact().has_value());
  EXPECT_FALSE(shared->take_stop());
  auto events = shared->drain_inbox();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.channel_unknown_caller");
  EXPECT_EQ(events[0].message, "un programme inconnu s'est presente au canal");
  // The event stands for one occurrence, so it carries no note.
  EXPECT_EQ(events[0].detail, "");

  handler.connection_started(CallerClass::Console, t0);
  // Exactly one minute after the first report, so this caller is told at once. The count is 10:
  // the nine held back and this one.
  handler.connection_started(CallerClass::Unknown, t0 + std::chrono::seconds(60));
  handler.connection_ended(CallerClass::Unknown);
  EXPECT_TRUE(status->connected()) << "an unknown caller leaving does not end the console's connection";
  events = shared->drain_inbox();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "un programme inconnu s'est presente au canal (10 fois depuis le dernier signalement)");
  // The event has no detail of its own, so the note stands there without the parentheses it has in
  // the message.
  EXPECT_EQ(events[0].detail, "10 fois depuis le dernier signalement");
  EXPECT_FLOAT_EQ(events[0].weight, 0.8f);
  EXPECT_EQ(events[0].verdict, canal::kSuspect);
}

TEST_F(HandlerFixture, UnavailablePipeIsReportedOncePerMinute) {
  const auto refused = canal::ChannelError::refused("creation du canal refusee (code 5)");
  // Thirty failures two seconds apart, from t0 to t0 + 58. The first is told and 29 are held back.
  for (int i = 0; i < 30; ++i) handler.pipe_unavailable(refused, t0 + std::chrono::seconds(2 * i));
  // The minute is over: this failure is told together with the 29, which makes 30.
  handler.pipe_unavailable(refused, t0 + std::chrono::seconds(60));
  auto events = shared->drain_inbox();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "canal indisponible : le systeme a refuse : creation du canal refusee (code 5)");
  EXPECT_EQ(events[0].detail, "le systeme a refuse : creation du canal refusee (code 5)");
  EXPECT_EQ(events[0].verdict, canal::kNotice);
  // The error text was already in the detail, so the note follows it in parentheses.
  EXPECT_EQ(events[1].detail,
            "le systeme a refuse : creation du canal refusee (code 5) (30 fois depuis le dernier signalement)");
}

TEST_F(HandlerFixture, WhatAMinuteHeldBackIsToldWhenTheMinuteEndsEvenInSilence) {
  // Five callers within four seconds: one told, four held back. The pipe failures below give one
  // told and one held back.
  for (int i = 0; i < 5; ++i) handler.connection_started(CallerClass::Unknown, t0 + std::chrono::seconds(i));
  const auto refused = canal::ChannelError::refused("creation du canal refusee (code 5)");
  handler.pipe_unavailable(refused, t0);
  handler.pipe_unavailable(refused, t0 + std::chrono::seconds(2));
  ASSERT_EQ(shared->drain_inbox().size(), 2u) << "the first of each at once";

  handler.report_held_back(t0 + std::chrono::seconds(59));
  EXPECT_TRUE(shared->drain_inbox().empty()) << "the minute is not over";
  // The minute runs from the first report at t0, so 60 seconds is already enough and 59 was not.
  handler.report_held_back(t0 + std::chrono::seconds(60));
  auto events = shared->drain_inbox();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].key, "event.channel_unknown_caller");
  // A flush counts only what was held back, here 4; a report set off by a new caller also counts
  // that caller.
  EXPECT_EQ(events[0].detail, "4 fois depuis le dernier signalement");
  EXPECT_EQ(events[1].key, "event.channel_unavailable");
  // A single held-back failure is told with the last error and no count, since a count of one adds
  // no note.
  EXPECT_EQ(events[1].detail, "le systeme a refuse : creation du canal refusee (code 5)") << "one held back";

  // After a flush the next caller waits for the next minute like after any report.
  handler.connection_started(CallerClass::Unknown, t0 + std::chrono::seconds(61));
  EXPECT_TRUE(shared->drain_inbox().empty());
  // Long after that minute ended the caller is still told once. The pipe has nothing left to tell,
  // as its count was used up by the earlier flush.
  handler.report_held_back(t0 + std::chrono::seconds(200));
  events = shared->drain_inbox();
  ASSERT_EQ(events.size(), 1u) << "the unavailable pipe is not told twice";
  EXPECT_EQ(events[0].key, "event.channel_unknown_caller");
}

// The server sleeps until this moment: it must name the first minute that
// holds something back, and nothing while nothing is held back.
TEST_F(HandlerFixture, TheNextHeldBackReportIsDueWhenTheFirstMinuteWithACountEnds) {
  using std::chrono::seconds;
  const auto refused = canal::ChannelError::refused("creation du canal refusee (code 5)");
  EXPECT_EQ(handler.next_held_back_report(), std::nullopt);
  handler.connection_started(CallerClass::Unknown, t0);
  handler.pipe_unavailable(refused, t0 + seconds(10));
  EXPECT_EQ(handler.next_held_back_report(), std::nullopt) << "told at once, nothing held back";

  // The second failure is the first to be held back. Its minute began with the report at t0 + 10,
  // so it is due at t0 + 70.
  handler.pipe_unavailable(refused, t0 + seconds(20));
  EXPECT_EQ(handler.next_held_back_report(), t0 + seconds(70));
  // Held back as well, in the minute that began at t0, so the next report moves forward from 70 to
  // 60 seconds.
  handler.connection_started(CallerClass::Unknown, t0 + seconds(30));
  EXPECT_EQ(handler.next_held_back_report(), t0 + seconds(60)) << "the earlier of the two minutes";
  (void)shared->drain_inbox();

  // Only the callers' minute has ended. The pipe's failure stays held back and becomes the next
  // one due, at 70.
  handler.report_held_back(t0 + seconds(60));
  ASSERT_EQ(shared->drain_inbox().size(), 1u) << "due means there is a count to post";
  EXPECT_EQ(handler.next_held_back_report(), t0 + seconds(70));
  handler.report_held_back(t0 + seconds(70));
  ASSERT_EQ(shared->drain_inbox().size(), 1u);
  // Both counts have been told, so the server has no moment left to wake for.
  EXPECT_EQ(handler.next_held_back_report(), std::nullopt);
}

// A missing console has its own key and message, and passes through no throttle.
TEST_F(HandlerFixture, AMissingConsoleIsToldAsSuchNotAsAnUnavailablePipe) {
  handler.no_console_found();
  const auto events = shared->drain_inbox();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, "event.console_missing");
  EXPECT_EQ(events[0].message, "aucune console installee a cote du gardien");
}

TEST_F(HandlerFixture, ABadBodyEndsTheConnectionAndAnOversizedReplyIsAFailure) {
  handler.connection_started(CallerClass::Console, t0);
  // The body lacks its last closing brace, so it does not parse. The empty result tells the server
  // to end the connection without a reply.
  EXPECT_EQ(handler.reply_to("{\"Temoin\":{\"jours\":7}", CallerClass::Console, t0 + std::chrono::seconds(5)),
            std::nullopt);
  // The time of the bad body, five seconds later, was not recorded: the contact is noted after
  // parsing succeeds.
  EXPECT_EQ(status->last_contact(), t0) << "a body that is not a request is no contact";
  // The text alone fills a whole frame, so anything written around it makes the reply too long.
  // The connection stays usable, as a Failed reply is still a reply.
  shared->publish_photographie(std::string(canal::kMaxFrameBytes, 'x'));
  for (const CallerClass caller : {CallerClass::Console, CallerClass::Probe})
    EXPECT_EQ(handler.reply_to("\"Frame\"", caller, t0), "{\"Failed\":\"reponse trop longue pour une trame\"}");
  // The reply wraps the text in {"Frame":" and "}, which is 10 + 2 = 12 bytes. The result is
  // exactly the limit, which is still allowed.
  shared->publish_photographie(std::string(canal::kMaxFrameBytes - 12, 'x'));
  EXPECT_EQ(handler.reply_to("\"Frame\"", CallerClass::Console, t0)->size(), canal::kMaxFrameBytes);
}

TEST(FreshFrame, AFrameWaitsForThePublicationMadeForItsConnection) {
  using namespace std::chrono_literals;
  // Builds the expected reply with the same writer the handler uses, which takes care of the
  // quotes to be escaped in the snapshot.
  const auto frame_of = [](std::string text) { return canal::write_guard_reply(GuardReply::frame(std::move(text))); };
  for (const CallerClass caller : {CallerClass::Probe, CallerClass::Console}) {
    auto shared = std::make_shared<canal::SharedState>();
    auto status = std::make_shared<canal::ChannelStatus>();
    // Long beside the 30 milliseconds of the thread below, so the publication comes well before
    // the wait runs out.
    ChannelHandler handler{shared, status, 10s};
    shared->publish_photographie("{\"visit\":1}");
    // Marks the snapshot as made for the connections so far, as if left from an earlier visit.
    status->note_publication(status->connection_count());

    // Raises the connection count, so the publication noted above no longer satisfies a snapshot
    // request.
    handler.connection_started(caller, Clock::now());
    std::thread substrate([&] {
      std::this_thread::sleep_for(30ms);
      ASSERT_TRUE(status->take_new_connection());
      // Read before publishing, so that the note vouches only for connections known when the
      // snapshot was made. The snapshot is stored before the note, since the note is what lets the
      // waiting reader go on to copy it.
      const std::uint64_t seen = status->connection_count();
      shared->publish_photographie("{\"visit\":2}");
      status->note_publication(seen);
    });
    // Without the wait this would return visit 1, because the thread is still asleep when the
    // request comes in.
    EXPECT_EQ(handler.reply_to("\"Frame\"", caller, Clock::now()), frame_of("{\"visit\":2}"));
    substrate.join();
    // Published without a note on purpose: the connection has already had its publication, so the
    // request does not wait again and simply takes the newest text.
    shared->publish_photographie("{\"visit\":3}");
    EXPECT_EQ(handler.reply_to("\"Frame\"", caller, Clock::now()), frame_of("{\"visit\":3}"))
        << "later frames of the same connection take the latest at once";
  }
}

// Nobody notes a publication in this test, so both requests wait their full 20 milliseconds and
// are then answered all the same. The first finds nothing and gets null.
TEST(FreshFrame, AStalledSubstrateCostsOnlyTheWait) {
  auto shared = std::make_shared<canal::SharedState>();
  auto status = std::make_shared<canal::ChannelStatus>();
  ChannelHandler handler{shared, status, std::chrono::milliseconds(20)};
  handler.connection_started(CallerClass::Probe, Clock::now());
  EXPECT_EQ(handler.reply_to("\"Frame\"", CallerClass::Probe, Clock::now()), "{\"Frame\":null}");
  // Stored but not noted as made for any connection, so the second visit waits in vain and then
  // gets this text as the last one there is.
  shared->publish_photographie("{}");
  handler.connection_started(CallerClass::Probe, Clock::now());
  EXPECT_EQ(handler.reply_to("\"Frame\"", CallerClass::Probe, Clock::now()),
            canal::write_guard_reply(GuardReply::frame("{}")))
      << "what is there, when no fresher one comes";
}

}  // namespace
}  // namespace quorv::guard
