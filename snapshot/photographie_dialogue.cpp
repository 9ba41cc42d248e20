// The dialogue with the user: the held programs asked about, and the
// programs the user allowed.
#include "snapshot/photographie_sections.hpp"

namespace quorv::substrate::sections {
namespace {

// Whole seconds before a hold expires; none once it has.
std::optional<std::uint64_t> hold_seconds_left(Instant held_since, Instant now) {
  std::uint64_t age = 0;
  if (now > held_since)
    age = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - held_since).count());
  if (age >= kHoldSeconds) return std::nullopt;
  return kHoldSeconds - age;
}

}  // namespace

void write_questions(SnapshotWriter &w, const SnapshotInputs &in) {
  w.key("questions");
  w.begin_array();
  for (const HeldQuestion &q : in.questions) {
    w.begin_object();
    w.member_u64("pid", q.pid);
    w.member_string("name", q.name);
    w.member_string("reason", q.reason);
    w.member_string("detail", q.detail);
    w.key("seconds_left"), w.u64(hold_seconds_left(q.held_since, in.now));
    w.member_bool("can_remember", q.can_remember);
    w.end_object();
  }
  w.end_array();
}

void write_consents(SnapshotWriter &w, const SnapshotInputs &in) {
  w.key("consents");
  w.begin_array();
  for (const ConsentItem &c : in.consents) {
    w.begin_object();
    w.member_string("key", c.key);
    w.member_string("label", c.label);
    w.member_string("kind", c.kind);
    w.member_string("detail", c.detail);
    w.member_string("scope", "consent.scope.file_burst");
    w.end_object();
  }
  w.end_array();
}

}  // namespace quorv::substrate::sections
