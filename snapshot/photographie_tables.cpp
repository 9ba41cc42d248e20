// The sizes of the substrate's main collections, so a reader sees that none
// grows without bound.
#include "snapshot/photographie_sections.hpp"

namespace quorv::substrate::sections {

// Writes one object of counters under the key "tables", copying the substrate's sizes from
// in.tables and taking the last three from the mesh itself, which must be set because it is
// dereferenced unchecked.
void write_tables(SnapshotWriter &w, const SnapshotInputs &in) {
  const TableSizes &t = in.tables;
  const Mesh &mesh = *in.mesh;
  std::uint64_t habits = 0;
  // The comparison adds 1 or 0 per slot, so two familiar nodes among seven slots give 2.
  for (const NodeClass node_class : mesh.node_class) habits += node_class == NodeClass::familiar;
  w.key("tables");
  w.begin_object();
  w.member_u64("rafales_processus", t.rafales_processus);
  w.member_u64("rafales_fichiers", t.rafales_fichiers);
  w.member_u64("rafales_dossiers", t.rafales_dossiers);
  w.member_u64("familiarite", t.familiarite);
  w.member_u64("unites_programme", t.unites_programme);
  w.member_u64("drapeaux_modules", t.drapeaux_modules);
  w.member_u64("pids_connus", t.pids_connus);
  w.member_u64("suspects", t.suspects);
  w.member_u64("nouveaux_venus", t.nouveaux_venus);
  w.member_u64("tracage_en_attente", t.tracage_en_attente);
  w.member_u64("ouvreurs_hosts", t.ouvreurs_hosts);
  // Read from the live vectors, so these follow the mesh without a counter to maintain.
  w.member_u64("unites_maillage", mesh.nodes.size());
  w.member_u64("liaisons_maillage", mesh.links.size());
  w.member_u64("habitudes", habits);
  w.end_object();
}

}  // namespace quorv::substrate::sections
