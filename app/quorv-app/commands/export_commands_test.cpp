// The export commands through the dispatcher: the call is taken at once and
// answered later from the export's own thread.
#include <gtest/gtest.h>

#include <future>

#include "app/quorv-app/commands/dispatcher.hpp"

namespace quorv::app {
namespace {

using json = nlohmann::json;

// Replaces the export effects with stubs that open no window: the folder dialog counts its calls,
// keeps the title and returns no folder, as when the user cancels. A test may swap a stub before
// it calls run().
class ExportCommands : public ::testing::Test {
 protected:
  ExportCommands() {
    state.exports.pick_folder = [this](std::string_view titre) {
      ++dialogs;
      last_title = titre;
      return std::optional<std::filesystem::path>();  // the user cancels
    };
    state.exports.journal_folder = [] { return std::optional<std::filesystem::path>(); };
    state.exports.now_ms = [] { return std::uint64_t{1'772'600'767'089}; };
    state.exports.copy_tool = [](const std::filesystem::path&) { return false; };
  }

  // Dispatches the call, then waits for its answer.
  CommandResult run(const std::string& name, json args) {
    // The export answers from its own thread, so the promise carries the result back and get()
    // waits for it. A name that no command takes would never be answered and would leave run()
    // waiting.
    std::promise<CommandResult> answer;
    CommandCall call(name, std::move(args), [&](CommandResult r) { answer.set_value(std::move(r)); });
    EXPECT_TRUE(invoke_dispatcher(call, state)) << name;
    return answer.get_future().get();
  }

  RegisteredState state{std::make_shared<Link>()};
  // Atomic because the dialog stub counts on the export's thread while the test reads on its own.
  std::atomic<int> dialogs = 0;
  std::string last_title;
};

// The cancelled record of the journal has no `fingerprint` or `tool`, unlike the other three. Zero
// days is written 0u, since a signed 0 would be refused as "-0".
TEST_F(ExportCommands, CancelledDialogAnswersEveryExportCancelled) {
  const std::string cancelled =
      R"({"ok":false,"key":"export.cancelled","path":"","entries":0,"seal":"","sealed":false,"fingerprint":"","tool":false})";
  EXPECT_EQ(run("exporter_mitre", {{"titre", "Choisir"}, {"langue", "fr"}}).value().dump(), cancelled);
  EXPECT_EQ(last_title, "Choisir");
  EXPECT_EQ(run("exporter_rapport", {{"jours", 0u}, {"titre", "t"}, {"langue", "fr"}}).value().dump(), cancelled);
  EXPECT_EQ(run("exporter_dossier", {{"heures", 24}, {"titre", "t"}, {"langue", "xx"}}).value().dump(), cancelled);
  EXPECT_EQ(run("exporter_journal", {{"titre", "t"}, {"langue", "en"}, {"lien", 1}}).value().dump(),
            R"({"ok":false,"key":"export.cancelled","path":"","entries":0,"seal":"","sealed":false})");
  // Four exports and four dialogs: each one asked for a folder exactly once.
  EXPECT_EQ(dialogs, 4);
}

// The expected texts are only beginnings of the messages, enough to name the key at fault. `jours`
// is read first, so "7" is reported there although `titre` and `langue` are missing too. A null
// `langue` or `heures` is refused, because these inputs are not optional.
TEST_F(ExportCommands, BadArgumentsAreRefusedBeforeAnyDialog) {
  const struct {
    std::string name;
    json args;
    std::string error;
  } cases[] = {
      {"exporter_mitre",
       {{"langue", "fr"}},
       "invalid args `titre` for command `exporter_mitre`: command exporter_mitre missing required key titre"},
      {"exporter_journal",
       {{"titre", "t"}, {"langue", nullptr}},
       "invalid args `langue` for command `exporter_journal`"},
      {"exporter_rapport", {{"jours", 1.5}, {"titre", "t"}, {"langue", "fr"}}, "invalid args `jours`"},
      {"exporter_rapport", {{"jours", "7"}}, "invalid args `jours`"},
      {"exporter_dossier", {{"heures", -1}, {"titre", "t"}, {"langue", "fr"}}, "invalid args `heures`"},
      {"exporter_dossier", {{"heures", nullptr}, {"titre", "t"}, {"langue", "fr"}}, "invalid args `heures`"},
      {"exporter_dossier", {{"heures", 24}, {"langue", "fr"}}, "invalid args `titre`"},
  };
  for (const auto& c : cases) {
    const CommandResult result = run(c.name, c.args);
    ASSERT_FALSE(result) << c.name << c.args.dump();
    EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
  }
  // The arguments are read on the export's thread before its task starts, so a bad one must not
  // open a dialog.
  EXPECT_EQ(dialogs, 0);
}

TEST_F(ExportCommands, AFailingExportAnswersCancelled) {
  // An exception that left a thread's function would end the whole program, so the job's failure
  // has to become an answer.
  state.exports.pick_folder = [](std::string_view) -> std::optional<std::filesystem::path> {
    throw std::runtime_error("no dialog");
  };
  EXPECT_EQ(run("exporter_dossier", {{"heures", 0u}, {"titre", "t"}, {"langue", "fr"}}).value()["key"],
            "export.cancelled");
}

}  // namespace
}  // namespace quorv::app
