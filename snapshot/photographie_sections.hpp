#pragma once
// The snapshot's sections, each writing its member (key and value) into the
// object the writer has open.
#include <cstdint>
#include <string>
#include <vector>

#include "snapshot/snapshot_inputs.hpp"
#include "snapshot/snapshot_writer.hpp"
#include "substrate/mesh/mesh.hpp"

namespace quorv::substrate::sections {

// Node slots most active first (stable under the total order of floats), at
// most 160.
std::vector<std::uint32_t> shown_nodes(const Mesh &mesh);

void write_mesh(SnapshotWriter &w, const Mesh &mesh);
void write_nodes(SnapshotWriter &w, const Mesh &mesh, const std::vector<std::uint32_t> &shown);
void write_links(SnapshotWriter &w, const Mesh &mesh, const std::vector<std::uint32_t> &shown);
void write_organs(SnapshotWriter &w, const SnapshotInputs &in);

void write_hypotheses(SnapshotWriter &w, const SnapshotInputs &in);
void write_reflexion(SnapshotWriter &w, const Mesh &mesh);
void write_tally(SnapshotWriter &w, const Tally &tally);

void write_events(SnapshotWriter &w, const SnapshotInputs &in);

void write_top_processes(SnapshotWriter &w, const LoadReading &reading);
void write_pieges(SnapshotWriter &w, const SnapshotInputs &in);
void write_devices(SnapshotWriter &w, const SnapshotInputs &in);
void write_extensions(SnapshotWriter &w, const SnapshotInputs &in);

void write_questions(SnapshotWriter &w, const SnapshotInputs &in);
void write_consents(SnapshotWriter &w, const SnapshotInputs &in);

void write_verrou(SnapshotWriter &w, const SnapshotInputs &in);
void write_distress(SnapshotWriter &w, const SnapshotInputs &in);
void write_recovery(SnapshotWriter &w, const RecoveryInputs &recovery);
void write_clipboard(SnapshotWriter &w, const ClipboardInputs &clipboard);
void write_isolation(SnapshotWriter &w, const SnapshotInputs &in);
void write_guard(SnapshotWriter &w, const GuardInputs &guard);

void write_tables(SnapshotWriter &w, const SnapshotInputs &in);

// One line on the tracked program with the most files touched.
std::string burst_line(std::span<const BurstActivity> bursts);

}  // namespace quorv::substrate::sections
