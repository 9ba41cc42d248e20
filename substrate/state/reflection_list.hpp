#pragma once
// Which organs feed what the mesh is thinking about: the owners of the nodes
// that send to a held hypothesis, and to one still being weighed. The journal
// ranks an event by whether its owner is among them.
#include <string_view>
#include <vector>

#include "substrate/mesh/mesh.hpp"
#include "substrate/state/doubt.hpp"

namespace quorv::substrate {

struct ReflectionLists {
  std::vector<std::string_view> held;
  std::vector<std::string_view> weighed;
};

// A hypothesis from 0.6 is held, from 0.3 weighed; an inhibited one, or a slot
// holding a node of another class, is at most weighed. Every active source
// linked to it, whatever the link's kind, adds its owner once to that list.
ReflectionLists reflection_list(const HypothesisSlots& hypotheses, const Mesh& mesh);

}  // namespace quorv::substrate
