// The console's own commands over a fake system: which inputs they read, what
// they ask of the system, and how the answers come back.
#include "app/quorv-app/shell/console_commands.hpp"

#include <gtest/gtest.h>

namespace quorv::app {
namespace {

using json = nlohmann::json;

// Stands in for the machine: each test sets the public fields that the answers are read from, then
// looks at the fields that record what was asked. Work meant for another thread is only queued, so
// a test can look at the state between a command's return and the end of its work.
class FakeServices final : public ConsoleServices {
 public:
  std::vector<ProgramEntry> running_programs() override { return programs; }
  void quit() override { ++quits; }
  bool read_autostart() override { return autostart; }
  // A write error returns before the state is touched, so a test can check that a failed write
  // leaves the stored value as it was.
  std::expected<void, std::string> write_autostart(bool actif) override {
    if (!write_error.empty()) return std::unexpected(write_error);
    autostart = actif;
    return {};
  }
  std::optional<std::filesystem::path> program_path() override { return std::nullopt; }
  std::optional<std::string> guard_output(std::string_view option) override {
    options.emplace_back(option);
    return output;
  }
  // An empty result stands for a guard program that was not found, as in the real services. The
  // option is recorded even then.
  std::optional<ElevatedRunResult> guard_elevated(std::string_view option) override {
    options.emplace_back(option);
    return elevated;
  }
  std::expected<void, std::string> hide_window() override { return {}; }
  void show_window() override {}
  bool notify(const std::string& title, const std::string& body) override {
    toasts.push_back(title + "|" + body);
    return toast_shown;
  }
  void name_tray_items(std::array<std::string, 3> texts) override { tray = texts; }
  nlohmann::ordered_json mitre() override { return "mitre"; }
  CommandResult evidence() override {
    if (!journal_error.empty()) return std::unexpected(journal_error);
    return "preuve";
  }
  // Gives the number of days back as the report, so a reply shows which call it belongs to: 7 days
  // answer 7.
  CommandResult report(std::uint64_t jours) override {
    if (!journal_error.empty()) return std::unexpected(journal_error);
    return jours;
  }
  nlohmann::ordered_json update_check() override { return "maj"; }
  nlohmann::ordered_json install_update() override { return "installe"; }
  void run_off_loop(std::function<void()> work) override { pending.push_back(std::move(work)); }

  // Empties the queue before running it, so work that queues more work does not disturb the loop;
  // the new work stays pending until the next call.
  void run_pending() {
    for (auto& work : std::exchange(pending, {})) work();
  }

  std::vector<ProgramEntry> programs;
  int quits = 0;
  bool autostart = false;
  std::string write_error;
  std::optional<std::string> output;
  std::optional<ElevatedRunResult> elevated;
  std::vector<std::string> options;
  // With the default, `prevenir` answers false: the notification was asked for but not shown.
  bool toast_shown = false;
  std::vector<std::string> toasts;
  std::array<std::string, 3> tray;
  std::vector<std::function<void()>> pending;
  std::string journal_error;  // the reason every reading of the journal fails with, when not empty
};

class ConsoleCommands : public ::testing::Test {
 protected:
  // The call's answer, once every piece of work sent off the loop has run.
  CommandResult call(const std::string& name, json args = json::object()) {
    // Counted rather than flagged, so a command that answers twice fails the test just as one that
    // never answers does.
    int answers = 0;
    CommandResult result = std::unexpected(std::string("unanswered"));
    CommandCall c(name, std::move(args), [&](CommandResult r) {
      ++answers;
      result = std::move(r);
    });
    EXPECT_TRUE(invoke_console_command(c, system)) << name;
    system.run_pending();
    EXPECT_EQ(answers, 1) << name;
    return result;
  }
  FakeServices system;
};

// Each outcome of the elevated run, even a refusal or a missing guard, comes back as a value with
// `ok` and a text key. Only an ill-typed input is an error.
TEST_F(ConsoleCommands, GuardControlRunsOffTheLoopWithTheOperationsOption) {
  struct Case {
    std::string name;
    json args;
    // Empty when the guard program is missing.
    std::optional<ElevatedRunResult> run;
    // The one option the guard must be given; an empty text skips that check.
    std::string option;
    // Compared as dumped text, so the order of the keys counts too.
    std::string reply;
  } cases[] = {
      {"monter_substrat", json::object(), std::nullopt, "", R"({"ok":false,"key":"guard.mount.missing","detail":""})"},
      {"monter_substrat", json::object(), ElevatedRunResult::Succeeded, "--installe",
       R"({"ok":true,"key":"guard.mount.done","detail":""})"},
      {"regler_protection",
       {{"avecWindows", false}},
       ElevatedRunResult::Failed,
       "--suspend",
       R"({"ok":false,"key":"guard.pause.refused","detail":""})"},
      {"regler_protection",
       {{"avecWindows", true}},
       ElevatedRunResult::Refused,
       "--reprend",
       R"({"ok":false,"key":"guard.elevation.refused","detail":""})"},
      {"regler_protection",
       {{"avecWindows", true}},
       ElevatedRunResult::Error,
       "--reprend",
       R"({"ok":false,"key":"guard.resume.refused","detail":""})"},
  };
  for (const Case& c : cases) {
    system.elevated = c.run;
    // The fake is shared by all the cases, so the options of the case before must go first.
    system.options.clear();
    bool answered = false;
    CommandCall held(c.name, c.args, [&](CommandResult r) {
      answered = true;
      // `value()` throws on a rejected call, so this also checks that the outcome was not turned
      // into an error.
      EXPECT_EQ(r.value().dump(), c.reply) << c.name;
    });
    ASSERT_TRUE(invoke_console_command(held, system));
    EXPECT_FALSE(answered) << "the loop must not wait for the guard";
    system.run_pending();
    EXPECT_TRUE(answered);
    if (!c.option.empty()) {
      EXPECT_EQ(system.options, std::vector<std::string>{c.option});
    }
  }

  system.options.clear();
  // The input is read before the guard is asked: with the options cleared just above, an empty
  // list shows that no elevated run was tried.
  EXPECT_EQ(call("regler_protection", {{"avecWindows", "oui"}}).error(),
            "invalid args `avecWindows` for command `regler_protection`: invalid type: string \"oui\", expected a "
            "boolean");
  EXPECT_TRUE(system.options.empty());
}

TEST_F(ConsoleCommands, JournalAndUpdateCommandsAnswerFromOffTheLoopEachItsOwnCall) {
  const struct Case {
    std::string name;
    json args;
    std::string reply;
  } cases[] = {
      {"lire_preuve", json::object(), R"("preuve")"}, {"lire_rapport", {{"jours", 7u}}, "7"},
      {"regarder_maj", json::object(), R"("maj")"},   {"installer_maj", json::object(), R"("installe")"},
      {"lire_preuve", json::object(), R"("preuve")"},
  };
  // Every call is in before any work has run, and the work ends in the other order.
  std::vector<std::vector<std::string>> answers(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The call object is gone at the end of each turn, before its work runs, so the work must keep
    // the answer callback itself. The callback takes `i` by value for the same reason.
    CommandCall c(cases[i].name, cases[i].args,
                  [&answers, i](CommandResult r) { answers[i].push_back(r ? r->dump() : "rejected: " + r.error()); });
    ASSERT_TRUE(invoke_console_command(c, system));
    EXPECT_TRUE(answers[i].empty()) << cases[i].name << ": the loop must not wait for the disk or the network";
  }
  // The third reading of the journal waits for one of the first two to end.
  ASSERT_EQ(system.pending.size(), std::size(cases) - 1);
  // Runs the queue in place, so the work must not queue more here. In this order `installer_maj`
  // and `regarder_maj` end first, then `lire_rapport`, then the first `lire_preuve`; the waiting
  // fifth call has no entry of its own and is answered by a reading that ends.
  for (auto work = system.pending.rbegin(); work != system.pending.rend(); ++work) (*work)();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(answers[i], std::vector<std::string>{cases[i].reply}) << cases[i].name;

  // An ill-typed input is refused at once; nothing leaves the loop for it.
  system.pending.clear();
  std::vector<std::string> refused;
  // 1.5 is not a whole number of days. The refusal must be there as soon as the invoke returns,
  // since no work is run after it.
  CommandCall bad("lire_rapport", {{"jours", 1.5}}, [&](CommandResult r) { refused.push_back(r.error()); });
  ASSERT_TRUE(invoke_console_command(bad, system));
  EXPECT_TRUE(system.pending.empty());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("invalid args `jours`")) << refused[0];
}

TEST_F(ConsoleCommands, TheJournalsReadingsTakeTurnsAndOnePastTheWaitingOnesIsRefusedAtOnce) {
  // Two calls more than can run or wait. They follow each other, so one is a `lire_preuve` and the
  // other a `lire_rapport`, and both kinds are seen refused.
  constexpr std::size_t kCalls = kJournalReadingsAtOnce + kJournalReadingsWaiting + 2;
  std::vector<std::vector<std::string>> answers(kCalls);
  for (std::size_t i = 0; i < kCalls; ++i) {
    // Even calls read the evidence and odd ones the report, with their own index as the days, so
    // call 3 must answer "3" and mixed-up answers would show. Both commands share the same turns.
    const bool evidence = i % 2 == 0;
    CommandCall c(evidence ? "lire_preuve" : "lire_rapport", evidence ? json::object() : json{{"jours", i}},
                  [&answers, i](CommandResult r) { answers[i].push_back(r ? r->dump() : "rejected: " + r.error()); });
    ASSERT_TRUE(invoke_console_command(c, system));
  }
  // A waiting reading sends nothing off the loop: only those whose turn it is have work in the
  // queue.
  ASSERT_EQ(system.pending.size(), kJournalReadingsAtOnce);
  for (std::size_t i = 0; i < kCalls; ++i) {
    // Checked before any work runs: the calls that run or wait are still silent, while the last
    // two already have their refusal.
    if (i < kJournalReadingsAtOnce + kJournalReadingsWaiting)
      EXPECT_TRUE(answers[i].empty()) << i;
    else
      EXPECT_EQ(answers[i], std::vector<std::string>{"rejected: " + std::string(kJournalReadingsBusy)}) << i;
  }
  // The first to end answers the waiting ones in turn, on its own thread.
  system.run_pending();
  // One pass over the queue must answer them all. Had a waiting reading been queued as new work
  // instead, it would still be unanswered here.
  for (std::size_t i = 0; i < kJournalReadingsAtOnce + kJournalReadingsWaiting; ++i)
    EXPECT_EQ(answers[i], std::vector<std::string>{i % 2 == 0 ? R"("preuve")" : std::to_string(i)}) << i;
  // The turns are free again.
  EXPECT_EQ(call("lire_rapport", {{"jours", 3u}}).value(), 3);
}

TEST_F(ConsoleCommands, AJournalReadingThatFailsIsRefusedWithItsReason) {
  // The reason must reach the page unchanged, with nothing put before it, for both commands that
  // read the journal.
  system.journal_error = "le dossier du journal est un lien ou une jonction";
  for (const auto& [name, args] :
       {std::pair{"lire_preuve", json::object()}, std::pair{"lire_rapport", json{{"jours", 7u}}}})
    EXPECT_EQ(call(name, args), CommandResult(std::unexpected(system.journal_error))) << name;
}

TEST_F(ConsoleCommands, TheGuardsStartModeIsItsTrimmedWordOrUnknown) {
  // The guard's output ends with a line break, which must not reach the page. No output at all
  // gives "inconnu" instead of an error.
  system.output = "absent\n";
  EXPECT_EQ(call("lire_demarrage_protection").value(), "absent");
  EXPECT_EQ(system.options, std::vector<std::string>{"--etat-demarrage"});
  system.output = std::nullopt;
  EXPECT_EQ(call("lire_demarrage_protection").value(), "inconnu");
}

TEST_F(ConsoleCommands, StartAtLogonAnswersTheStoredStateOrTheWritesError) {
  EXPECT_EQ(call("lire_demarrage_console").value(), false);
  EXPECT_EQ(call("regler_demarrage_console", {{"actif", true}}).value(), true);
  EXPECT_EQ(call("lire_demarrage_console").value(), true);
  system.write_error = "la cle de demarrage de l'utilisateur est inaccessible";
  // The state is true from the write above, so the refused write to false must leave it true.
  EXPECT_EQ(call("regler_demarrage_console", {{"actif", false}}).error(), system.write_error);
  EXPECT_TRUE(system.autostart);
}

TEST_F(ConsoleCommands, WindowTrayAndNotificationCommands) {
  EXPECT_TRUE(
      call("nommer_l_icone", {{"ouvrir", "Ouvrir"}, {"quitter", 1}}).error().starts_with("invalid args `quitter`"));
  // `ouvrir` was valid in the refused call, yet no name was set: the inputs are all read before
  // the tray is touched.
  EXPECT_EQ(system.tray, (std::array<std::string, 3>{}));
  EXPECT_TRUE(call("nommer_l_icone", {{"ouvrir", "O"}, {"quitter", "Q"}, {"arreter", "A"}}).value().is_null());
  // The order of the texts is fixed whatever the order of the arguments: open, quit, stop.
  EXPECT_EQ(system.tray, (std::array<std::string, 3>{"O", "Q", "A"}));

  // The title reaches the services as it was given, `<` and `&` included; the command does no
  // escaping of its own.
  EXPECT_EQ(call("prevenir", {{"titre", "<T&>"}, {"texte", "b"}}).value(), false);
  EXPECT_EQ(system.toasts, std::vector<std::string>{"<T&>|b"});
  EXPECT_TRUE(call("prevenir", {{"titre", "t"}}).error().starts_with("invalid args `texte`"));

  EXPECT_TRUE(call("quitter_application").value().is_null());
  EXPECT_EQ(system.quits, 1);
  EXPECT_TRUE(call("reduire_en_icone").value().is_null());
  EXPECT_TRUE(call("ouvrir_fenetre").value().is_null());
}

TEST_F(ConsoleCommands, ReadingCommandsPassTheirWorkOn) {
  // Names that differ only by case give one entry: of pids 900 and 120, the reply keeps 120.
  // `System`, pid 4, is left out.
  system.programs = {{900, "Notepad.exe"}, {4, "System"}, {120, "notepad.exe"}};
  EXPECT_EQ(call("lister_programmes").value().dump(), R"([{"pid":120,"nom":"notepad.exe"}])");
  // Zero days is a valid input and reaches the report; a negative number is refused as ill-typed.
  EXPECT_EQ(call("lire_rapport", {{"jours", 0u}}).value(), 0);
  EXPECT_TRUE(call("lire_rapport", {{"jours", -3}}).error().starts_with("invalid args `jours`"));
  // The fake has no program path, so the document cannot be looked for and the command says so.
  EXPECT_EQ(call("lire_document", {{"nom", "LICENCE.txt"}}).error(), "emplacement du programme introuvable");
  EXPECT_EQ(call("regarder_maj").value(), "maj");

  // An unknown name returns false and leaves the callback alone: the caller has to reject the
  // call, as the console's bridge does, and an answer here too would make two.
  CommandCall unknown("lire_etat", json::object(), [](CommandResult) { FAIL(); });
  EXPECT_FALSE(invoke_console_command(unknown, system));
}

}  // namespace
}  // namespace quorv::app
