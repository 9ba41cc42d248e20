// The guard's protective machinery and its own state: exceptions lock,
// distress signal, recovery, clipboard sensor, network isolation, hardening,
// channel and journal.
#include "organs/key_labels.hpp"
#include "snapshot/photographie_sections.hpp"

namespace quorv::substrate::sections {
namespace {

// Whole seconds, rounded up, before the lock takes another attempt.
std::uint64_t lock_wait_seconds(const std::optional<std::uint64_t> &until_ms, std::uint64_t now_ms) {
  // An unset or reached time means no wait; it also keeps the unsigned subtraction below from
  // wrapping.
  if (!until_ms || *until_ms <= now_ms) return 0;
  // Adding 999 rounds up: 1 ms left gives 1, 1000 ms give 1 and 1001 ms give 2. So 0 is shown only
  // once the wait is over.
  return (*until_ms - now_ms + 999) / 1000;
}

// A missing heartbeat counts as a clean stop, one left from the past as an interruption, and any
// other reading as unknown.
std::string_view last_stop_word(canal::HeartbeatReading::Kind kind) {
  switch (kind) {
    case canal::HeartbeatReading::Absent: return "clean";
    case canal::HeartbeatReading::Past: return "interrupted";
    default: return "unknown";
  }
}

std::string hardening_text(const canal::HardeningReport &h) {
  // The order here is the order of the labels in the text. console_mode has a label too, although
  // write_guard leaves it out of hardening_count.
  const std::pair<bool, std::string_view> labels[] = {
      {h.dynamic_code, "code dynamique interdit"},
      {h.extension_points, "points d'extension desactives"},
      {h.image_load, "chargement d'images restreint"},
      {h.strict_handles, "handles stricts"},
      {h.process_rights, "processus verrouille"},
      {h.console_mode, "processus arretable (hors service, volontaire)"},
  };
  std::string text;
  for (const auto &[in_place, label] : labels) {
    if (!in_place) continue;
    // The separator goes before each label but the first, so skipped measures leave no stray
    // commas.
    if (!text.empty()) text += ", ";
    text += label;
  }
  return text.empty() ? "aucun durcissement n'a pu etre pose" : text;
}

}  // namespace

void write_verrou(SnapshotWriter &w, const SnapshotInputs &in) {
  const VerrouInputs &v = in.verrou;
  w.key("verrou");
  w.begin_object();
  w.member_bool("protege", v.protege);
  w.member_bool("en_cours", v.en_cours);
  w.member_u64("attente_s", lock_wait_seconds(v.refuse_until_ms, in.now_ms));
  w.member_u64("issues", v.issues);
  w.member_string("derniere", v.derniere);
  w.end_object();
}

void write_distress(SnapshotWriter &w, const SnapshotInputs &in) {
  const DistressInputs &d = in.distress;
  w.key("distress");
  w.begin_object();
  w.member_string("combo", organs::distress_combo_label(d.modifiers, d.vk));
  w.member_u64("modifiers", d.modifiers);
  w.member_u64("vk", d.vk);
  // Derived from the error written next, so the two members cannot contradict each other.
  w.member_bool("available", !d.error.has_value());
  w.key("error"), w.string_or_null(d.error);
  w.member_u64("count", d.count);
  // Comes from the tables' inputs, not from the distress ones.
  w.member_u64("suspects", in.tables.suspects);
  w.end_object();
}

void write_recovery(SnapshotWriter &w, const RecoveryInputs &recovery) {
  w.key("recovery");
  w.begin_object();
  w.member_u64("points", recovery.points);
  // No point gives "none", a single one "thin", and two or more "ready".
  w.member_string("posture", recovery.points == 0   ? "recovery.none"
                             : recovery.points == 1 ? "recovery.thin"
                                                    : "recovery.ready");
  w.member_u64("reprises", recovery.reprises);
  w.end_object();
}

void write_clipboard(SnapshotWriter &w, const ClipboardInputs &clipboard) {
  w.key("clipboard");
  w.begin_object();
  w.member_bool("retrait", clipboard.retrait);
  w.member_string("gardien", clipboard.gardien);
  w.member_u64("constats", clipboard.constats);
  w.end_object();
}

void write_isolation(SnapshotWriter &w, const SnapshotInputs &in) {
  const IsolationInputs &iso = in.isolation;
  static constexpr std::string_view kStates[] = {"open", "isolated", "failed"};
  w.key("isolation");
  w.begin_object();
  w.member_bool("armed", iso.armed);
  w.member_bool("simulating", !iso.enforce);
  // A state code outside the table reads as "failed", never as open or isolated.
  w.member_string("state", iso.state < 3 ? kStates[iso.state] : "failed");
  w.key("seconds_left");
  // No deadline is written as null, while a deadline already passed gives 0, so a reader can tell
  // the two apart. Fractions are dropped here, unlike in lock_wait_seconds: 1.9 s left gives 1.
  if (!iso.deadline) {
    w.null();
  } else {
    const auto left = *iso.deadline > in.now ? *iso.deadline - in.now : Instant::duration::zero();
    w.u64(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(left).count()));
  }
  w.end_object();
}

void write_guard(SnapshotWriter &w, const GuardInputs &g) {
  const canal::HardeningReport &h = g.hardening;
  w.key("guard");
  w.begin_object();
  w.member_string("hardening", hardening_text(h));
  // Counts five measures, without console_mode, so the text may name one more than the count: with
  // only process_rights and console_mode set, two labels are listed and the count is 1.
  w.member_u64("hardening_count",
               std::uint64_t{h.dynamic_code} + h.extension_points + h.image_load + h.strict_handles + h.process_rights);
  w.key("hardening_refused");
  w.begin_array();
  // Stays an empty array when no measure was refused.
  for (const std::string &refused : h.failures) w.string(refused);
  w.end_array();
  w.member_string("last_stop", last_stop_word(g.last_stop));
  w.key("last_stop_uptime"), w.u64(g.last_stop_uptime);
  w.member_u64("console_departs", g.console_departs);
  w.member_bool("unknown_caller", g.unknown_caller);
  w.member_bool("service", g.service);
  w.member_bool("journal", g.journal);
  w.member_u64("journal_written", g.journal_written);
  w.member_u64("journal_lost", g.journal_lost);
  w.key("settings_unsaved"), w.string_or_null(g.settings_unsaved);
  w.end_object();
}

}  // namespace quorv::substrate::sections
