// The console's live journal: the newest recorded events, newest first, with
// the trace of observations and inferences behind each.
#include "snapshot/photographie_sections.hpp"
#include "substrate/state/journal_state.hpp"

namespace quorv::substrate::sections {
namespace {

// One step of an event's trace. Node and link are written as null when missing, so each step has
// the same members.
void write_step(SnapshotWriter &w, const canal::TraceStep &step) {
  w.begin_object();
  w.member_u64("tick", step.tick);
  w.member_string("organ", step.organ);
  w.member_string("evidence", step.inferred ? "inferred" : "observed");
  w.member_string("i18n_key", step.key);
  w.member_string("i18n_value", step.value);
  w.key("node");
  // Tests presence and not value: node 0 is written as 0.
  step.node ? w.u64(*step.node) : w.null();
  w.key("link");
  const auto kind = static_cast<LinkKind>(step.relation);
  // The cast value is used only when the step has a relation; a relation without a word ends up as
  // null too.
  const std::string_view link = step.relation == canal::TraceStep::kNoRelation ? "" : link_kind_word(kind);
  link.empty() ? w.null() : w.string(link);
  w.end_object();
}

}  // namespace

void write_events(SnapshotWriter &w, const SnapshotInputs &in) {
  w.key("events");
  w.begin_array();
  // Without a journal the member is still there, as an empty array.
  if (in.recent_events != nullptr) {
    std::size_t taken = 0;
    // The newest event is at the back, hence the reverse walk: with three events and a limit of
    // two, the third and then the second are written.
    for (auto it = in.recent_events->rbegin(); it != in.recent_events->rend() && taken < kSnapshotEventLimit;
         ++it, ++taken) {
      const canal::InboxEvent &e = it->event;
      w.begin_object();
      w.member_string("verdict", verdict_word(e.verdict));
      w.key("trace");
      w.begin_array();
      for (const canal::TraceStep &step : e.trace) write_step(w, step);
      w.end_array();
      w.member_u64("tick", e.tick);
      w.member_string("organ", e.owner);
      w.member_string("summary", e.message);
      w.member_f32("magnitude", e.weight);
      w.member_string("i18n_key", e.key);
      w.member_string("i18n_value", e.detail);
      // The priority belongs to the journal's record, not to the event inside it.
      w.member_string("priority", priority_word(it->priority));
      w.end_object();
    }
  }
  w.end_array();
}

}  // namespace quorv::substrate::sections
