// The dispatcher against a real Link: names, argument rules, queued requests
// and the state reply.
#include "app/quorv-app/commands/dispatcher.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

namespace rq = canal::requests;
using json = nlohmann::json;
using namespace std::chrono_literals;

// What one call came to. A default `result` already holds a null value, so a test that expects no
// answer must look at `answers`, not at `result`.
struct Answered {
  bool handled = false;
  int answers = 0;
  CommandResult result;
};

// Holds a real Link and a clock that stands still, so a test sets the age of a frame or a tick by
// subtracting from `clock`. The exports keep their default effects, and no test here calls them.
class Dispatcher : public ::testing::Test {
 protected:
  Answered call(const std::string& name, json args = json::object()) {
    Answered out;
    // The responder writes to the local `out` by reference, so the command has to answer before
    // invoke_dispatcher returns. An export would answer from its own thread, perhaps after `out`
    // is gone.
    CommandCall c(name, std::move(args), [&](CommandResult r) {
      ++out.answers;
      out.result = std::move(r);
    });
    out.handled = invoke_dispatcher(c, state);
    return out;
  }

  // Taking the requests also empties the queue, so a second call sees only what was queued since
  // the first.
  std::vector<canal::Request> queued() { return state.link->take_outgoing().value(); }

  // One hour past the clock's epoch leaves room to subtract the ages used below without going
  // under zero.
  Link::Clock::time_point clock{std::chrono::hours(1)};
  RegisteredState state{std::make_shared<Link>(), [this] { return clock; }};
};

TEST_F(Dispatcher, OnlyExactNamesAreFound) {
  // The last two names fail the length check. The others are 7 to 9 bytes long, so they reach the
  // table and fail there on case, a hyphen, or a trailing space or newline.
  for (const std::string name : {"Version", "version ", "lire-etat", "LIRE_ETAT", "repondre\n", "lire", ""}) {
    const Answered a = call(name);
    EXPECT_FALSE(a.handled) << name;
    EXPECT_EQ(a.answers, 0) << name;
  }
  EXPECT_EQ(command_not_found("x"), "Command x not found");
  const Answered v = call("version");
  EXPECT_TRUE(v.handled);
  EXPECT_EQ(v.answers, 1);
  // dump() writes JSON, so the version comes out with its quotes: the reply is a string, not a
  // number or an object.
  EXPECT_EQ(v.result.value().dump(), R"("1.0.5")");
}

// The messages are compared whole, because the page receives them as they are. Out-of-range
// integers read "invalid value" and other JSON types read "invalid type", so -1 and 1.5 give
// different words for the same key.
TEST_F(Dispatcher, RepondreRejectsBadInputsAndQueuesNothing) {
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {{{"mine", true}, {"remember", false}},
       "invalid args `pid` for command `repondre`: command repondre missing required key pid"},
      {{{"pid", -1}, {"mine", true}, {"remember", false}},
       "invalid args `pid` for command `repondre`: invalid value: integer `-1`, expected u32"},
      {{{"pid", 4294967296ull}, {"mine", true}, {"remember", false}},
       "invalid args `pid` for command `repondre`: invalid value: integer `4294967296`, expected u32"},
      // Only "-0" gives a signed zero in the page's text.
      {json::parse(R"({"pid": -0, "mine": true, "remember": false})"),
       "invalid args `pid` for command `repondre`: invalid value: integer `-0`, expected u32"},
      {{{"pid", 1.5}, {"mine", true}, {"remember", false}},
       "invalid args `pid` for command `repondre`: invalid type: floating point `1.5`, expected u32"},
      {{{"pid", "12"}, {"mine", true}, {"remember", false}},
       "invalid args `pid` for command `repondre`: invalid type: string \"12\", expected u32"},
      // Inputs are read in order: the first bad one names the call's fault.
      {{{"pid", 12}, {"mine", 1}},
       "invalid args `mine` for command `repondre`: invalid type: integer `1`, expected a boolean"},
      {{{"pid", 12}, {"mine", true}, {"remember", false}, {"motDePasse", 5}},
       "invalid args `motDePasse` for command `repondre`: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) {
    const Answered a = call("repondre", c.args);
    // A rejected call is still a handled one; false is kept for names the dispatcher does not
    // know.
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.answers, 1);
    ASSERT_FALSE(a.result.has_value()) << c.args;
    EXPECT_EQ(a.result.error(), c.error);
  }
  // Checked once after the loop: nothing drains the queue in between, so a request queued by any
  // one case would still be here.
  EXPECT_TRUE(queued().empty());
}

// Each case pairs a call with the one request it must queue. Unknown keys such as `lien` are
// ignored, and a null `motDePasse` gives the same absent value as a missing one. The zero pid is
// written 0u because a plain 0 is stored as signed, which the reader takes for "-0" and refuses; a
// plain 7 passes because it is positive.
TEST_F(Dispatcher, QueuingCommandsAnswerNullAndQueueTheirRequest) {
  struct Case {
    std::string name;
    json args;
    canal::Request request;
  } cases[] = {
      {"repondre",
       {{"pid", 4294967295u}, {"mine", true}, {"remember", false}, {"lien", 3}},
       rq::Answer{4294967295u, true, false, std::nullopt}},
      {"repondre",
       {{"pid", 7}, {"mine", false}, {"remember", true}, {"motDePasse", nullptr}},
       rq::Answer{7, false, true, std::nullopt}},
      {"repondre",
       {{"pid", 7}, {"mine", false}, {"remember", true}, {"motDePasse", ""}},
       rq::Answer{7, false, true, std::string()}},
      {"regler_verrou", json::object(), rq::Verrou{}},
      {"regler_verrou", {{"ancien", "a"}, {"nouveau", "b"}}, rq::Verrou{"a", "b"}},
      {"oublier_accord", {{"key", "k1"}}, rq::Forget{"k1"}},
      {"retablir_reseau", json::object(), rq::Restore{}},
      {"arreter_substrat", json::object(), rq::Arret{}},
      {"excepter_programme", {{"pid", 0u}}, rq::Excepter{0, std::nullopt}},
      {"excepter_programme", {{"pid", 9}, {"motDePasse", "pw"}}, rq::Excepter{9, "pw"}},
      // Settings pass as they are: the guard judges a 45-day witness or a lone Alt.
      {"regler_riposte", {{"armed", true}, {"enforce", false}}, rq::ResponseSetting{true, false}},
      {"regler_temoin", {{"jours", 45}}, rq::Temoin{45}},
      {"regler_temoin", {{"jours", 18446744073709551615ull}}, rq::Temoin{18446744073709551615ull}},
      {"regler_pieges", {{"actifs", true}}, rq::Pieges{true}},
      {"regler_detresse", {{"modifiers", 1}, {"vk", 4294967295u}}, rq::DistressCombo{1, 4294967295u}},
  };
  for (const Case& c : cases) {
    const Answered a = call(c.name, c.args);
    ASSERT_TRUE(a.handled) << c.name;
    // error() may only be read on a failed result; the streamed message is evaluated just when the
    // assertion fails, so it is not touched on success.
    ASSERT_TRUE(a.result.has_value()) << c.name << ": " << a.result.error();
    EXPECT_TRUE(a.result->is_null());
    // Draining inside the loop keeps the cases apart: each one sees its own request alone.
    const auto sent = queued();
    // This has to stop the test, since the next line reads sent[0].
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0], c.request) << c.name << " " << c.args;
  }
}

// The reading order shows in the errors: regler_detresse accepts `modifiers` 3 and then fails on
// the missing `vk`. Nothing may be queued even when the earlier inputs were good.
TEST_F(Dispatcher, SettingsWithABadInputQueueNothing) {
  struct Case {
    std::string name;
    json args;
    std::string error;
  } cases[] = {
      {"regler_temoin",
       {{"jours", -1}},
       "invalid args `jours` for command `regler_temoin`: invalid value: integer `-1`, expected u64"},
      {"regler_temoin",
       {{"jours", 2.5}},
       "invalid args `jours` for command `regler_temoin`: invalid type: floating point `2.5`, expected u64"},
      // `enforce` is not read once `armed` failed.
      {"regler_riposte",
       {{"armed", "true"}, {"enforce", 3}},
       "invalid args `armed` for command `regler_riposte`: invalid type: string \"true\", expected a boolean"},
      {"regler_detresse",
       {{"modifiers", 3}},
       "invalid args `vk` for command `regler_detresse`: command regler_detresse missing required key vk"},
      {"regler_pieges", json::object(),
       "invalid args `actifs` for command `regler_pieges`: command regler_pieges missing required key actifs"},
  };
  for (const Case& c : cases) {
    const Answered a = call(c.name, c.args);
    EXPECT_EQ(a.answers, 1);
    ASSERT_FALSE(a.result.has_value()) << c.name;
    EXPECT_EQ(a.result.error(), c.error);
  }
  EXPECT_TRUE(queued().empty());
}

// Fills the queue to its limit, then sends one request through link_send_answer and one through
// link_send. Both calls must answer null although neither request finds room.
TEST_F(Dispatcher, AFullQueueLosesTheAnswerButTheCallIsAnswered) {
  for (std::size_t i = 0; i < kOutgoingLimit; ++i) link_send(*state.link, rq::Restore{});
  const Answered a = call("repondre", {{"pid", 1}, {"mine", true}, {"remember", true}});
  EXPECT_TRUE(a.result.value().is_null());
  EXPECT_TRUE(call("regler_pieges", {{"actifs", false}}).result.value().is_null());
  const auto sent = queued();
  EXPECT_EQ(sent.size(), kOutgoingLimit);
  // The newest entry is still a Restore, so the late requests were dropped and did not push older
  // ones out.
  EXPECT_TRUE(std::holds_alternative<rq::Restore>(sent.back()));
}

// With no snapshot stored, the reply consists of the `link` member alone. The link is up, yet
// `stale` is true and `silence_seconds` null, because no frame has come in to measure from.
TEST_F(Dispatcher, StateBeforeTheFirstFrameIsTheLinkAlone) {
  state.link->up = true;
  state.link->reconnects = 4;
  const Answered a = call("lire_etat");
  EXPECT_EQ(
      a.result.value().dump(),
      R"({"link":{"ever":false,"reconnects":4,"silence_seconds":null,"stale":true,"unreadable":null,"up":true}})");
  // The text noted on the link must come back word for word under `unreadable`.
  state.link->note_unreadable("reponse trop longue pour une trame");
  EXPECT_EQ(json::parse(call("lire_etat").result.value().dump())["link"]["unreadable"],
            "reponse trop longue pour une trame");
}

// A frame is stale only past three seconds: 3000 ms is still fresh and 3001 ms is not. Silence is
// counted in whole seconds, rounded down, so 2900 ms gives 2. A frame stamped 5 s ahead of the
// clock gives 0, not a negative number.
TEST_F(Dispatcher, StalenessFollowsTheLastFrame) {
  struct Case {
    Link::Clock::duration age;
    bool stale;
    int silence;
  } cases[] = {{2900ms, false, 2}, {3000ms, false, 3}, {3001ms, true, 3}, {3200ms, true, 3}, {-5s, false, 0}};
  // The snapshot has its keys out of order and a `link` of its own, to show that the reply sorts
  // the members and puts the console's `link` in its place.
  state.link->store_state(R"({"zeta":1,"link":"guard's own","alpha":[2.5]})", std::nullopt);
  for (const Case& c : cases) {
    state.link->stamp_frame(clock - c.age);
    const json reply = json::parse(call("lire_etat").result.value().dump());
    // The order has to be checked on the raw text: json sorts its keys when it parses, so `reply`
    // would look ordered in any case.
    const std::string text = call("lire_etat").result.value().dump();
    EXPECT_EQ(reply["link"]["stale"], c.stale) << c.age.count();
    EXPECT_EQ(reply["link"]["silence_seconds"], c.silence) << c.age.count();
    EXPECT_EQ(reply["link"]["ever"], true);
    // Members come out in byte order of their keys, the guard's `link` replaced.
    EXPECT_EQ(text.substr(0, 24), R"({"alpha":[2.5],"link":{")");
    EXPECT_EQ(reply["zeta"], 1);
  }
}

// A guard whose loop has ended keeps answering with its last snapshot: fresh
// frames with a tick that stands still are a guard that is not running.
TEST_F(Dispatcher, ATickThatStandsStillMakesFreshFramesStale) {
  state.link->store_state(R"({"mesh":{"tick":70}})", std::nullopt);
  // The watch starts when tick 70 is first seen, 5 s ago. The frame stamped just now has no age,
  // yet the reply gives 5 s of silence and, being past three seconds, stale.
  state.link->note_tick(70, clock - 5s);
  state.link->note_tick(70, clock - 1s);  // the same tick again does not restart the watch
  state.link->stamp_frame(clock);
  json reply = json::parse(call("lire_etat").result.value().dump());
  EXPECT_EQ(reply["link"]["stale"], true);
  EXPECT_EQ(reply["link"]["silence_seconds"], 5);

  // A changed tick restarts the watch: 200 ms rounds down to 0 s and the link is fresh again.
  state.link->note_tick(71, clock - 200ms);
  reply = json::parse(call("lire_etat").result.value().dump());
  EXPECT_EQ(reply["link"]["stale"], false);
  EXPECT_EQ(reply["link"]["silence_seconds"], 0);
}

// An array has no members to add `link` to, so the reply is the stored snapshot by itself.
TEST_F(Dispatcher, ASnapshotThatIsNoObjectComesBackUnchanged) {
  state.link->store_state("[1,2]", std::nullopt);
  EXPECT_EQ(call("lire_etat").result.value().dump(), "[1,2]");
}

}  // namespace
}  // namespace quorv::app
