/*
 * Carries out one round of perception. The frame decides which sections are due and in what order,
 * and calls back for each one; the class here sends that call to the function doing the work.
 * Sections share the substrate state and the mesh, and hand facts to later ones through the frame
 * held in the context. What they find is appended to the state's round events, whose length before
 * and after a section shows what that section added and lets its share be bounded.
 */
#include "perception/perception_pass.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "journal/journal_queue.hpp"
#include "perception/burst_section.hpp"
#include "perception/busiest_programs.hpp"
#include "perception/canary_check.hpp"
#include "perception/clipboard_writers.hpp"
#include "perception/decoy_access.hpp"
#include "perception/device_use_watch.hpp"
#include "perception/exit_burst.hpp"
#include "perception/extension_check.hpp"
#include "perception/firewall_changes.hpp"
#include "perception/first_seen_programs.hpp"
#include "perception/hidden_interpreter_check.hpp"
#include "perception/module_hooks.hpp"
#include "perception/name_resolution_changes.hpp"
#include "perception/outgoing_flows.hpp"
#include "perception/perception_frame.hpp"
#include "perception/perception_platform.hpp"
#include "perception/peripheral_arrivals.hpp"
#include "perception/persistence_check.hpp"
#include "perception/process_setup.hpp"
#include "perception/process_watch.hpp"
#include "perception/started_programs.hpp"
#include "perception/told_findings.hpp"
#include "perception/user_presence.hpp"

namespace quorv::substrate {
namespace {

// The journal's word for each section, by its number.
constexpr std::array<std::string_view, 22> kSectionNames = {
    "",           "mise en place",  "presence",      "processus",   "observation", "flux sortants",
    "demarrages", "extensions",     "peripheriques", "interpretes", "journaux",    "cles et taches",
    "pare-feu",   "resolution",     "sorties",       "rafales",     "zones",       "leurres",
    "appareils",  "presse-papiers", "canaris",       "fin du tour"};
// The table is indexed by section number, with 0 unused. A section added before end_of_round moves
// it from 21 and stops the build until the table grows. A word left out or misplaced still
// compiles, since an array fills its missing entries with empty text.
static_assert(kSectionNames.size() == static_cast<std::size_t>(Section::end_of_round) + 1);

// With every section at its bound a round stays within the journal's queue.
static_assert(kSectionNames.size() * (kSectionEvents + 1) < journal::kJournalQueueCapacity);

// Every section of the round, in the frame's order of calls. A section that
// throws loses the rest of its own work for this round only: what it read
// belongs to the user's files and programs, so it must not stop the loop.
// Its first failure is journalled; later ones are not, or a file that fails
// every round would fill the journal.
class PassSections final : public PerceptionSections {
 public:
  PassSections(SubstrateState& state, Mesh& mesh) : state_(state), mesh_(mesh) {}
  void run(Section section, PassContext& context) override {
    // Everything from this index on was added by the section, including a failure note, since the
    // count is compared only after the handlers have run.
    const std::size_t before = state_.round_events.size();
    try {
      run_section(section, context);
    } catch (const std::exception& failure) {
      note_failure(section, failure.what());
    } catch (...) {
      // Reached when the thrown value does not derive from std::exception and so has no text to
      // pass on.
      note_failure(section, "erreur inconnue");
    }
    // Outside the try, so it also runs after a throw: events the section had added before failing
    // are kept, and bounded like the others.
    bound_events(section, before);
  }

 private:
  void run_section(Section section, PassContext& context) {
    const RoundProcessFacts& facts = context.frame.facts;
    // There is no default case, so a compiler that warns about unhandled enumerators can point to
    // a section added without its call here.
    switch (section) {
      case Section::setup: process_setup(state_, mesh_, context); break;
      case Section::presence: user_presence(state_, mesh_, context); break;
      case Section::process_watch: process_watch(state_, mesh_, context); break;
      case Section::processus_observation: processus_observation(state_, mesh_, context); break;
      case Section::outgoing_flows:
        // The intake's module loads are fed and aged before the flows are judged.
        take_module_loads(state_, facts, context.frame.intake.module_loads, mesh_.tick);
        outgoing_flows(state_, mesh_, facts, context.frame.intake.connections);
        break;
      case Section::started_programs: started_programs(state_, mesh_, context); break;
      case Section::file_bursts: file_burst_section(state_, mesh_, facts, context.frame.presence); break;
      case Section::replaced_file_zones: replaced_zone_section(state_, mesh_, context.frame.presence); break;
      // Called whether or not a reading is due: the flag only decides about starting one, and a
      // reading started earlier may have finished since.
      case Section::browser_extensions: extensions(context.extensions_reading_due); break;
      case Section::exit_bursts_and_hooks:
        // Three checks under one section: they share one event bound and one failure bit, and if
        // the first throws the other two are skipped for this round.
        module_hooks(state_, mesh_);
        busiest_programs(state_, mesh_);
        exit_burst(state_, mesh_, facts);
        break;
      case Section::firewall_changes: firewall_changes(state_, mesh_); break;
      case Section::name_resolution: name_resolution_changes(state_, mesh_, facts); break;
      case Section::decoy_access: decoy_access_section(state_, mesh_, facts); break;
      case Section::clipboard_writers: clipboard_writers(state_, mesh_, facts); break;
      case Section::peripherals: peripheral_arrivals(state_, mesh_, context.frame.presence); break;
      case Section::hidden_interpreters: hidden_interpreter_section(state_, mesh_, context.frame); break;
      case Section::event_log_persistence: persistence_check(state_, mesh_, context.frame.presence); break;
      case Section::run_keys_and_tasks: break;  // read and judged within the persistence check
      case Section::devices_in_use:
        devices_in_use_section(state_, mesh_, context.frame, context.devices_reading_due);
        break;
      case Section::canaries_and_baseline: canary_section(state_, mesh_, facts, context.baseline_check_due); break;
      case Section::end_of_round: break;  // the frame itself closes the round
    }
  }

  void note_failure(Section section, std::string_view what) {
    const auto number = static_cast<std::size_t>(section);
    // One bit per section number; the highest, 21, fits in the 32-bit mask. The mask sits in the
    // frame's lasting state and nothing in this class clears a bit, so a section that fails, works
    // again and then fails once more adds no second event.
    const std::uint32_t bit = std::uint32_t{1} << number;
    std::uint32_t& failed = state_.round.perception.failed_sections;
    if ((failed & bit) != 0) return;
    failed |= bit;
    const std::string detail = std::string(kSectionNames[number]) + " : " + std::string(what);
    state_.round_events.push_back(round_event({}, "une verification a echoue : " + detail, detail, "substrat",
                                              "event.section_failed", mesh_.tick, 0.5f, canal::kNotice));
  }

  // Keeps the section's gravest events, in their order among equals.
  void bound_events(Section section, std::size_t before) {
    std::vector<canal::InboxEvent>& events = state_.round_events;
    // The subtraction is unsigned and relies on sections only ever appending; were the list
    // shorter than before, the difference would wrap to a huge count.
    if (events.size() - before <= kSectionEvents) return;
    // Moved out so that the list can be cut back to its earlier length and filled again with the
    // events that are kept. The emptied originals are dropped by the resize and not read again.
    std::vector<canal::InboxEvent> added(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(before)),
                                         std::make_move_iterator(events.end()));
    events.resize(before);
    // Highest verdict first, so the cut falls on the least grave. Being stable, it turns verdicts
    // 1, 2, 1, 2 into the two 2s in their order of arrival, then the two 1s.
    std::ranges::stable_sort(added, std::greater{}, &canal::InboxEvent::verdict);
    const std::string message =
        "autres constats de la verification " + std::string(kSectionNames[static_cast<std::size_t>(section)]);
    // The queue assertion near the top counts kSectionEvents + 1 for each section; the extra one
    // leaves room for the message that stands for the events not told singly.
    tell_findings(
        events, std::span<const canal::InboxEvent>(added), [&](const canal::InboxEvent& e) { events.push_back(e); },
        [](const canal::InboxEvent& e) {
          return FindingLevel{e.weight, e.verdict};
        },
        MoreFindings{message, "substrat", "event.section_more"}, mesh_.tick, kSectionEvents);
  }

  // Without a platform the section does nothing. Otherwise it starts before it takes, and since
  // the reading runs away from the loop, its inventory may come only in a later round. An
  // inventory is handed over once, hence the move. An error from the reading is thrown again by
  // the take and becomes this section's failure in run.
  void extensions(bool reading_due) {
    PerceptionPlatform* system = state_.round.perception_platform.get();
    if (system == nullptr) return;
    if (reading_due) system->start_extension_reading();
    if (auto found = system->finished_extension_reading()) extension_check(state_, mesh_, std::move(*found));
  }

  SubstrateState& state_;
  Mesh& mesh_;
};

}  // namespace

void perception_pass(SubstrateState& state, Mesh& mesh) {
  // Lives for this call only and holds references. Whatever must last between rounds, such as the
  // countdowns and the known pids, is in the state and passed to the frame by reference.
  PassSections sections(state, mesh);
  run_perception_frame(state.round.perception, state.tables.pids_connus, state.round.trace_channel != nullptr,
                       sections);
}

}  // namespace quorv::substrate
