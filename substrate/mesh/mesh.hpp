#pragma once
// The activation mesh: the substrate's working memory, a graph of nodes joined by weighted, typed links,
// living under an energy budget. Owned by the substrate thread alone; no operation locks.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::substrate {

enum class NodeRole : std::uint8_t { free = 0, memory = 1, compute = 2, link = 3, gate = 4, reflect = 5 };

enum class NodeState : std::uint8_t { empty = 0, loaded = 1, active = 2, processing = 3, inhibited = 4, stale = 5 };

// Values 4 and 5 are never assigned.
enum class NodeClass : std::uint8_t {
  observation = 0,
  hypothesis = 1,
  user_request = 2,
  familiar = 3,  // a known habit or publisher, or a program that is no newcomer
  doubt = 6,
  organ_assembly = 7,
  none = 8,
};

enum class LinkKind : std::uint8_t {
  causality = 0,
  contradiction = 1,
  replacement = 2,
  membership = 3,
  corroboration = 4,
  refutation = 5,
  sequence = 6,
};

enum class MeshRegime : std::uint8_t { ample = 0, nominal = 1, frugal = 2, critical = 3 };

// Bits of MeshNode::flags.
inline constexpr std::uint16_t kFlagProtected = 0x01;
inline constexpr std::uint16_t kFlagFree = 0x04;
inline constexpr std::uint16_t kFlagPerceived = 0x08;  // an observed fact; no mesh rule reads it
inline constexpr std::uint16_t kFlagHexBound = 0x20;   // member of an organ assembly; protects like kFlagProtected

inline constexpr float kNodeCost = 0.012f;
inline constexpr float kLinkCost = 0.004f;
inline constexpr float kRecycleGain = 0.009f;
inline constexpr float kNewSlotRatio = 0.4f;
inline constexpr float kActiveThreshold = 0.15f;
inline constexpr std::size_t kHotQueueSize = 96;
inline constexpr std::size_t kReserveSlots = 30;

// A node's facts that the cycle reads only for the nodes it visits. The facts it reads for every node on every
// tick (activation, state, role, class, last excitation) live in the mesh's own arrays, at the node's index.
struct MeshNode {
  std::string label;
  std::string_view owner = "substrat";  // always a static organ word
  std::uint64_t created = 0;
  std::uint64_t touched = 0;
  std::uint64_t visited = 0;
  std::uint32_t index = 0;
  float weight = 0.0f;
  float fatigue = 0.0f;
  std::uint16_t flags = 0;
};

// A link's facts but its weight, which every tick decays and lives in Mesh::link_weight at the link's position.
struct MeshLink {
  std::uint64_t created = 0;
  std::uint64_t touched = 0;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  float trust = 0.5f;
  LinkKind kind = LinkKind::causality;
};

struct MeshPressure {
  float load = 0.0f;
  float saturation = 0.0f;
  float gain = 1.0f;
  float emission_threshold = 0.22f;
};

// A node whose emission the budget cut short: the position, in its outgoing list, of its first link left
// unexamined.
struct EmissionResume {
  std::uint32_t node = 0;
  std::uint32_t link = 0;
};

struct Mesh {
  std::vector<MeshNode> nodes;  // a node's position is its index for the whole run; never shrinks
  // One entry per node, at its index: the fields every tick sweeps over, kept apart so that a sweep reads only
  // them and the compiler can work on several nodes at once. Grown with `nodes` by append_node_slot alone.
  std::vector<float> activation;
  std::vector<NodeState> state;
  std::vector<NodeRole> role;
  std::vector<NodeClass> node_class;
  std::vector<std::uint64_t> excited;                // tick of the last rise in activation
  std::vector<MeshLink> links;                       // positions change only when the cycle compacts the table
  std::vector<float> link_weight;                    // one per link, at its position
  std::vector<std::vector<std::uint32_t>> outgoing;  // per node slot, the links leaving it, in creation order
  std::vector<std::uint32_t> free_slots;             // last in, first out; the bottom kReserveSlots are never taken
  std::deque<std::uint32_t> hot_queue;               // oldest first
  std::uint64_t sweep_cursor = 0;
  float energy_capacity = 120.0f;
  float energy_available = 120.0f;
  float energy_used = 0.0f;       // this tick
  float energy_recovered = 0.0f;  // this tick
  float regen_rate = 0.0035f;
  std::uint64_t nodes_created = 0;
  std::uint64_t nodes_recycled = 0;
  std::uint64_t links_created = 0;
  std::uint64_t links_pruned = 0;
  std::uint64_t tick = 0;
  std::uint64_t reserve_floor = kReserveSlots;
  MeshPressure pressure;
  MeshRegime regime = MeshRegime::ample;
  // Filled only while the emission budget does not reach every hot link: where each node cut short goes on at
  // the next tick.
  std::vector<EmissionResume> emission_resume;
  // Slots the critical regime took off the free list. They are blank and are taken again before the table
  // grows, so repeated critical episodes cannot grow the table without end.
  std::vector<std::uint32_t> released_slots;
};

// `created` false means the mesh refused (energy budget); `index` is then meaningless.
struct NodeCreation {
  bool created = false;
  std::uint32_t index = 0;
};

// A mesh with its 30 reserve slots, all free.
Mesh create_mesh();

// A new blank, free slot at the end of the table (not on the free list); returns its index.
std::uint32_t append_node_slot(Mesh& mesh);

// A memory node of class observation, weight 0.9.
NodeCreation create_node(Mesh& mesh, std::string_view label, std::string_view owner);
NodeCreation create_typed_node(Mesh& mesh, NodeRole role, NodeClass node_class, std::string_view label, float weight,
                               std::string_view owner);
// A memory node; the label is consumed whether or not the node is created.
NodeCreation create_node_from_text(Mesh& mesh, NodeClass node_class, std::string label, float weight,
                                   std::string_view owner);

// True when the link from -> to of that kind exists afterwards (created now, or reinforced). A free slot takes
// no link.
bool link_nodes(Mesh& mesh, std::uint32_t from, std::uint32_t to, LinkKind kind, float weight);

// A free slot stays silent.
void excite_node(Mesh& mesh, std::uint32_t index, float amount);

bool hot_queue_contains(const Mesh& mesh, std::uint32_t index);

// Gives a node's slot back to the free list with the recycling refund. Only an unprotected node that is not
// already free is freed; returns whether it was. Its links in and out go with it and its owner goes back to
// "substrat": a forgotten node takes no part in the mesh, so it can neither come back through a protected
// neighbour's links nor feed a hypothesis under its old owner.
bool free_node(Mesh& mesh, std::uint32_t index);
// The same for several nodes, with one pass over the link table; returns how many were freed.
std::size_t free_nodes(Mesh& mesh, std::span<const std::uint32_t> indexes);

bool node_is_protected(const MeshNode& node);

// Keeps the exceptions-lock record as the label of a protected node whose index `holder` keeps; without a
// record the node loses its protection and is freed unless it is hex-bound.
void write_verrou_node(Mesh& mesh, std::optional<std::uint32_t>& holder, std::optional<std::string_view> record);

// Display words.
std::string_view node_role_word(NodeRole role);
std::string_view node_state_word(NodeState state);
std::string_view mesh_regime_word(MeshRegime regime);
std::string_view link_kind_word(LinkKind kind);

}  // namespace quorv::substrate
