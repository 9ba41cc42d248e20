/*
 * Turns one SnapshotInputs into the snapshot's JSON text and hands that text to the shared state.
 * The nodes to show are chosen first, because the size estimate, the node list and the link list
 * all depend on the same choice. A single writer then fills one string, section by section, and
 * the order of the calls is the order of the members. Nothing is kept between two snapshots. Where
 * there is no vault or no idle time, fallback values are written so that the members stay present.
 */
#include "snapshot/photographie.hpp"

#include <algorithm>
#include <utility>

#include "snapshot/photographie_sections.hpp"
#include "substrate/mesh/mesh_summary.hpp"

namespace quorv::substrate {
namespace {

void write_memoire(SnapshotWriter &w, const SnapshotInputs &in) {
  const MeshSummary s = mesh_summary(*in.mesh);
  w.key("memoire");
  w.begin_object();
  w.key("maillage");
  w.begin_object();
  w.member_u64("unites", s.unites);
  w.member_u64("unites_chargees", s.unites_chargees);
  w.member_u64("unites_inhibees", s.unites_inhibees);
  w.member_u64("unites_libres", s.unites_libres);
  w.member_u64("doublons", s.doublons);
  w.member_u64("chargees_inutilisees", s.chargees_inutilisees);
  w.member_u64("liaisons", s.liaisons);
  w.member_u64("liaisons_sortantes", s.liaisons_sortantes);
  w.member_u64("file_chaude", s.file_chaude);
  w.member_u64("octets_contenu", s.octets_contenu);
  w.end_object();
  w.key("organes");
  w.begin_array();
  // Each organ becomes a two-element array, name then size, and not an object; the inventory's
  // order is kept.
  for (const auto &[name, size] : in.inventory) {
    w.begin_array();
    w.string(name);
    w.u64(size);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

void write_reading(SnapshotWriter &w, const LoadReading &r) {
  w.key("reading");
  w.begin_object();
  w.member_f32("cpu_percent", r.cpu_percent);
  w.member_f64("memory_used_mb", r.memory_used_mb);
  w.member_f64("memory_total_mb", r.memory_total_mb);
  w.member_f64("swap_used_mb", r.swap_used_mb);
  w.member_u64("process_count", r.process_count);
  w.member_u64("new_processes", r.new_processes);
  w.member_u64("ended_processes", r.ended_processes);
  w.member_u64("net_in_bytes", r.net_in_bytes);
  w.member_u64("net_out_bytes", r.net_out_bytes);
  w.member_u64("net_window_ms", r.net_window_ms);
  w.member_u64("uptime_seconds", r.uptime_seconds);
  w.key("self_cpu_percent"), w.f32(r.self_cpu_percent);
  w.member_f64("self_memory_mb", r.self_memory_mb);
  w.key("self_cpu_service"), w.f32(r.self_cpu_service);
  w.key("self_cpu_console"), w.f32(r.self_cpu_console);
  w.member_f64("self_memory_service_mb", r.self_memory_service_mb);
  w.member_f64("self_memory_console_mb", r.self_memory_console_mb);
  // Written before the object closes, so top_processes is a member of "reading" and not of the
  // snapshot's root.
  sections::write_top_processes(w, r);
  w.end_object();
}

std::uint64_t whole_seconds_since(Instant start, Instant now) {
  // A start that is not in the past gives 0; without this test a negative difference would turn
  // into a huge unsigned number. Fractions are dropped: 1.9 s gives 1.
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
}

std::optional<std::uint64_t> witness_seconds_left(const state::Baseline *vault, std::uint64_t now_ms) {
  // No vault, no end set and an end already reached all give nothing. The last test also keeps the
  // unsigned subtraction below from wrapping. With the end at 10500 and now at 9000, 1500 / 1000
  // gives 1; in the last second the answer is 0, which is not the same as nothing.
  if (vault == nullptr || !vault->temoin_fin_ms || *vault->temoin_fin_ms <= now_ms) return std::nullopt;
  return (*vault->temoin_fin_ms - now_ms) / 1000;
}

std::string_view presence_key(const std::optional<std::uint64_t> &idle_ms) {
  if (!idle_ms) return "presence.unknown";
  // The limit itself already counts as away. user_present in write_photographie uses the same
  // comparison, so the two members agree.
  return *idle_ms < kPresenceIdleMs ? "presence.at_keyboard" : "presence.away";
}

// Extensions of a given risk that the browser did not bring itself.
std::uint64_t extensions_of_risk(std::span<const BrowserExtension> extensions, organs::RiskLevel risk) {
  std::uint64_t n = 0;
  for (const BrowserExtension &e : extensions)
    if (e.risk == risk && e.origin != organs::ExtensionOrigin::builtin) ++n;
  return n;
}

// The text's likely size from its long lists, so the buffer is allocated once:
// growing tens of KiB step by step costs more than writing them.
std::size_t expected_text_bytes(const SnapshotInputs &in, std::size_t shown_nodes) {
  // Rough sizes per item. With 100 shown nodes and 200 links, when the link limit is no lower,
  // this gives 4096 + 11200 + 14400 = 29696 bytes. A low estimate costs only another allocation,
  // since the string can still grow.
  std::size_t bytes = 4096 + shown_nodes * 112 + std::min(in.mesh->links.size(), kSnapshotLinkLimit) * 72;
  if (in.recent_events != nullptr) {
    const std::size_t n = std::min(in.recent_events->size(), kSnapshotEventLimit);
    for (std::size_t i = 0; i < n; ++i) {
      // Counts back from the end, so that the events measured are the newest ones, the same that
      // write_events writes.
      const RecentEvent &e = (*in.recent_events)[in.recent_events->size() - 1 - i];
      bytes += 240 + e.event.message.size() + e.event.detail.size() + e.event.trace.size() * 192;
    }
  }
  return bytes + in.extensions.size() * 320 + (in.canaries.size() + in.decoys.size()) * 128;
}

}  // namespace

std::string write_photographie(const SnapshotInputs &in) {
  const Mesh &mesh = *in.mesh;
  // The same list goes to write_nodes and write_links, which keeps each written link between two
  // written nodes.
  const std::vector<std::uint32_t> shown = sections::shown_nodes(mesh);
  std::string text;
  text.reserve(expected_text_bytes(in, shown.size()));
  SnapshotWriter w(text);

  w.begin_object();
  write_memoire(w, in);
  sections::write_mesh(w, mesh);
  write_reading(w, in.reading);
  sections::write_nodes(w, mesh, shown);
  sections::write_links(w, mesh, shown);
  sections::write_organs(w, in);
  sections::write_events(w, in);
  w.member_f32("measured_hz", in.measured_hz);
  w.member_u64("target_hz", 60);
  w.member_u64("skipped_ticks", in.skipped_ticks);
  // Time since run_start; the member of the same name inside "reading" is taken from the
  // LoadReading.
  w.member_u64("uptime_seconds", whole_seconds_since(in.run_start, in.now));
  // Without a vault the count kept in memory stands in, while sessions falls back to 0.
  w.member_u64("familiar_programs", in.vault ? in.vault->programs.size() : in.familiar_in_memory);
  w.member_bool("has_vault", in.vault != nullptr);
  w.member_u64("sessions", in.vault ? in.vault->sessions : 0);
  // An unknown idle time gives false here; only "presence" tells unknown from away.
  w.member_bool("user_present", in.idle_ms && *in.idle_ms < kPresenceIdleMs);
  w.key("idle_ms"), w.u64(in.idle_ms);
  w.member_string("presence", presence_key(in.idle_ms));
  w.member_bool("elevated", in.elevated);
  sections::write_tally(w, in.tally);
  w.key("temoin_secondes"), w.u64(witness_seconds_left(in.vault, in.now_ms));
  sections::write_verrou(w, in);
  w.key("coffre"), w.string_or_null(in.coffre);
  w.member_bool("tracing", in.tracing);
  w.key("tracing_error"), w.string_or_null(in.tracing_error);
  w.member_u64("traced_events", in.traced_events);
  w.member_u64("traced_dropped", in.traced_dropped);
  w.member_u64("traced_files", in.traced_files);
  w.member_u64("traced_renames", in.traced_renames);
  w.member_u64("burst_tracked", in.bursts.size());
  w.member_string("burst_top", sections::burst_line(in.bursts));
  w.member_u64("canaries", in.canaries.size());
  w.member_u64("decoys", in.decoys.size());
  // Without a vault the traps are reported as active.
  w.member_bool("pieges_actifs", in.vault ? !in.vault->pieges_retires : true);
  sections::write_pieges(w, in);
  sections::write_isolation(w, in);
  sections::write_recovery(w, in.recovery);
  sections::write_questions(w, in);
  sections::write_consents(w, in);
  sections::write_devices(w, in);
  sections::write_distress(w, in);
  sections::write_clipboard(w, in.clipboard);
  w.member_bool("user_profile_resolved", in.user_profile_resolved);
  sections::write_extensions(w, in);
  // Both counts run over the whole input, including extensions that write_extensions had no room
  // for.
  w.member_u64("risky_extensions", extensions_of_risk(in.extensions, organs::RiskLevel::high));
  w.member_u64("elevated_extensions", extensions_of_risk(in.extensions, organs::RiskLevel::notice));
  // The list above may stop short of them: what the counts are of.
  w.member_u64("kept_extensions", in.extensions.size());
  sections::write_hypotheses(w, in);
  sections::write_reflexion(w, mesh);
  sections::write_tables(w, in);
  w.key("lsass_protected");
  // Three answers: true, false, or null when the state is not known.
  in.lsass_protected ? w.boolean(*in.lsass_protected) : w.null();
  sections::write_guard(w, in.guard);
  w.member_bool("surface", in.surface);
  w.end_object();
  return text;
}

void publish_photographie(canal::SharedState &shared, const SnapshotInputs &inputs) {
  // The whole text is built before the shared state is entered, so an exception thrown while
  // building leaves the published snapshot as it was.
  shared.publish_photographie(write_photographie(inputs));
}

}  // namespace quorv::substrate
