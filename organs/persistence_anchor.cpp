/*
 * Puts a group name before an anchor's label, working on its own copy.
 */
#include "organs/persistence_anchor.hpp"

namespace quorv::organs {

PersistenceAnchor prefix_label(std::string_view group, PersistenceAnchor entry) {
  if (!group.empty()) entry.label = std::string(group) + " : " + entry.label;
  return entry;
}

}  // namespace quorv::organs
