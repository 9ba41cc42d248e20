#pragma once
#include <cstdint>

#include "substrate/mesh/mesh.hpp"

namespace quorv::substrate {

// Counts of the mesh for the snapshot's "maillage" section and the memory report.
struct MeshSummary {
  std::uint64_t unites = 0;                // node slots
  std::uint64_t unites_chargees = 0;       // loaded: not empty and labelled
  std::uint64_t unites_inhibees = 0;       // inhibited
  std::uint64_t unites_libres = 0;         // entries of the free list
  std::uint64_t doublons = 0;              // loaded nodes repeating the (class, label) of a lower slot
  std::uint64_t chargees_inutilisees = 0;  // loaded, unprotected, not excited for more than an hour
  std::uint64_t liaisons = 0;
  std::uint64_t liaisons_sortantes = 0;  // entries of all outgoing lists
  std::uint64_t file_chaude = 0;         // hot-queue length
  std::uint64_t octets_contenu = 0;      // bytes of all labels
};

MeshSummary mesh_summary(const Mesh& mesh);

}  // namespace quorv::substrate
