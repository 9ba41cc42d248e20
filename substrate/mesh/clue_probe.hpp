#pragma once
// What the section tests read back of a clue: the weight of a link, whether a
// node bears a label, and the keys of an event's steps.
#include <string_view>
#include <vector>

#include "canal/inbox_event.hpp"
#include "substrate/mesh/mesh.hpp"

namespace quorv::substrate {

// -1 when no link joins the two nodes.
inline float link_weight(const Mesh& mesh, std::uint32_t from, std::uint32_t to) {
  for (std::size_t i = 0; i < mesh.links.size(); ++i) {
    if (mesh.links[i].from == from && mesh.links[i].to == to) return mesh.link_weight[i];
  }
  return -1.0f;
}

inline bool has_node(const Mesh& mesh, std::string_view label) {
  for (const MeshNode& node : mesh.nodes)
    if (node.label == label) return true;
  return false;
}

inline std::vector<std::string_view> step_keys(const canal::InboxEvent& event) {
  std::vector<std::string_view> keys;
  for (const canal::TraceStep& step : event.trace) keys.push_back(step.key);
  return keys;
}

}  // namespace quorv::substrate
