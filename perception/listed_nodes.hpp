#pragma once
// Nodes laid for names read from lists any user's program can write (the
// consent store, the Run values, the task folder, the event logs' services
// and WMI consumers, the browsers' extensions and the firewall's rules) and
// for what it can do at will (connect, start programs, load modules from the
// drop zone, write the clipboard, sweep files). A program that writes names
// or acts by the thousand must not spend the mesh that the ransom road, the
// decoys and the canaries need: each list or act holds a few nodes at a time
// and lays a few at a check. A finding past them is judged and journalled all
// the same, without a node.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "substrate/mesh/mesh.hpp"
#include "substrate/state/sensor_memory.hpp"

namespace quorv::substrate {

// Eight nodes a share, nine shares (four lists, the firewall's changes and
// four acts; the sweeps with a sign of their own have a share of their own,
// below): at most 72 nodes, whose upkeep (0.12 a tick at full
// activation) is under a third of what a mesh of 120 regains a tick (0.42);
// two new ones a check with their links (0.048), so nine shares refilled at
// every check, twice a second, cost a thirtieth of what the mesh regains.
inline constexpr std::size_t kListedNodesEach = 8;
inline constexpr std::size_t kListedLaysEachCheck = 2;

// Called as a check of the list begins.
inline void start_listed_check(ListedShare& share) { share.laid_in_check = 0; }

// Whether the list may lay a node now. A full list gives up its oldest node
// that accuses nothing, or, for a finding that accuses, its oldest one: the
// newest findings keep their nodes, and a flood of names that accuse nothing
// never takes the node of one that does.
bool make_listed_room(Mesh& mesh, ListedShare& share, bool accuses);

// Records the node just laid in the room made.
void keep_listed(const Mesh& mesh, ListedShare& share, std::uint32_t index, bool accuses);

// Lays a node with `lay` when the list has room for it.
template <class Lay>
std::optional<std::uint32_t> lay_listed(Mesh& mesh, ListedShare& share, bool accuses, Lay&& lay) {
  if (!make_listed_room(mesh, share, accuses)) return std::nullopt;
  const std::optional<std::uint32_t> node = lay();
  if (node) keep_listed(mesh, share, *node, accuses);
  return node;
}

// Frees the list's node `index`, protected or not, when the list still holds
// it: the record it was laid for is gone.
void forget_listed(Mesh& mesh, ListedShare& share, std::uint32_t index);

// Sweeps that show a sign of encryption of their own (several operations a
// file, a substituted extension) are the ransom road's, and a build or a
// script may start dozens of programs a second that each read their files
// twice. Their share holds the nodes of four sweeps at a time (a sweep lays
// one to eight nodes: at most 32, whose upkeep at full activation, 0.05 a
// tick, is an eighth of what a mesh of 120 regains) and lays two sweeps a
// check, the gravest kept: a sweep with more facts of loss and context
// beside it (a substituted extension, the user's absence, an earlier
// suspicion, a breached zone, lost shadow copies) takes the place of the
// oldest of the least grave, and passes the check's limit when it is graver
// than every sweep the check laid. An encryptor amid any number of programs
// that only read twice thus keeps its nodes, and hyp.rancon its weight.
inline constexpr std::size_t kSweepsHeld = 4;
inline constexpr std::size_t kSweepsLaidEachCheck = 2;

// Called as a check of the sweeps begins.
inline void start_sweep_check(SweepShare& share) {
  share.laid_in_check = 0;
  share.gravest_in_check = 0;
}

// Whether a sweep of this gravity may lay its nodes now; a full share gives
// up the oldest of its least grave sweeps, when that one is no graver.
bool make_sweep_room(Mesh& mesh, SweepShare& share, std::uint64_t gravity);

// Records the nodes the sweep of `pid` just laid in the room made.
void keep_sweep(const Mesh& mesh, SweepShare& share, std::uint32_t pid, std::uint64_t gravity,
                std::span<const std::uint32_t> nodes);

// Whether the share still holds a node of the sweep of `pid`.
bool holds_sweep(const Mesh& mesh, const SweepShare& share, std::uint32_t pid);

// Adds a node laid later for the held sweep of `pid` (the publisher's
// tempering, read after it was judged) to that sweep's nodes.
void add_to_sweep(const Mesh& mesh, SweepShare& share, std::uint32_t pid, std::uint32_t index);

}  // namespace quorv::substrate
