#pragma once
// What the section tests read back of a clue: the weight of a link and the
// keys of an event's steps.
#include <string_view>
#include <vector>

#include "canal/inbox_event.hpp"
#include "substrate/mesh.hpp"

namespace quorv::substrate {

// -1 when no link joins the two nodes.
inline float link_weight(const Mesh& mesh, std::uint32_t from, std::uint32_t to) {
  for (const MeshLink& link : mesh.links)
    if (link.from == from && link.to == to) return link.weight;
  return -1.0f;
}

inline std::vector<std::string_view> step_keys(const canal::InboxEvent& event) {
  std::vector<std::string_view> keys;
  for (const canal::TraceStep& step : event.trace) keys.push_back(step.key);
  return keys;
}

}  // namespace quorv::substrate
