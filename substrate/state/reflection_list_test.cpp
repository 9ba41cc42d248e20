/*
 * Builds small meshes by hand and checks which owners reflection_list puts in each list.
 * Activations are written straight into the mesh and nothing steps it afterwards, so the
 * thresholds are tested on exactly the values given. Lists are compared as vectors, so the order
 * of the owners counts too.
 */
#include "substrate/state/reflection_list.hpp"

#include <gtest/gtest.h>

namespace quorv::substrate {
namespace {

using Owners = std::vector<std::string_view>;

struct Fixture {
  Mesh mesh = create_mesh();
  HypothesisSlots slots;

  std::uint32_t node(NodeClass node_class, std::string_view owner, float activation) {
    const std::uint32_t index = create_typed_node(mesh, NodeRole::compute, node_class, "n", 0.5f, owner).index;
    mesh.activation[index] = activation;
    return index;
  }
  // Each call creates a fresh node, so two sources with one owner are two separate nodes linked to
  // the hypothesis.
  void source(std::uint32_t hypothesis, std::string_view owner, float activation, LinkKind kind) {
    link_nodes(mesh, node(NodeClass::observation, owner, activation), hypothesis, kind, 0.5f);
  }
};

TEST(ReflectionList, HeldFromPointSixWeighedFromPointThree) {
  struct Case {
    float activation;
    NodeClass node_class;
    bool inhibited;
    Owners held;
    Owners weighed;
  };
  // The values sit on and just under the limits: 0.3 and 0.6 already count, 0.29 does not. At 0.9,
  // being inhibited or of another class still leaves the node weighed.
  const Case cases[] = {
      {0.29f, NodeClass::hypothesis, false, {}, {}},
      {0.3f, NodeClass::hypothesis, false, {}, {"processus", "doute"}},
      {0.6f, NodeClass::hypothesis, false, {"processus", "doute"}, {}},
      {0.9f, NodeClass::hypothesis, true, {}, {"processus", "doute"}},
      {0.9f, NodeClass::observation, false, {}, {"processus", "doute"}},
      {0.29f, NodeClass::observation, false, {}, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    const std::uint32_t h = f.node(c.node_class, "hypothese", c.activation);
    if (c.inhibited) f.mesh.state[h] = NodeState::inhibited;
    f.slots[2] = h;
    f.source(h, "processus", 0.5f, LinkKind::corroboration);
    f.source(h, "doute", 0.2f, LinkKind::refutation);  // any kind counts
    // A second node of an owner already listed must not add that owner again.
    f.source(h, "processus", 0.8f, LinkKind::causality);
    f.source(h, "reseau", 0.0f, LinkKind::causality);  // a silent source adds nothing
    const ReflectionLists lists = reflection_list(f.slots, f.mesh);
    EXPECT_EQ(lists.held, c.held) << c.activation;
    EXPECT_EQ(lists.weighed, c.weighed) << c.activation;
  }
}

TEST(ReflectionList, AnOwnerMayStandInBothListsThroughTwoHypotheses) {
  Fixture f;
  const std::uint32_t held = f.node(NodeClass::hypothesis, "hypothese", 0.7f);
  const std::uint32_t weighed = f.node(NodeClass::hypothesis, "hypothese", 0.4f);
  f.slots[0] = weighed;
  f.slots[3] = held;
  f.slots[4] = 9999;  // beyond the table: ignored
  f.source(held, "fichiers", 0.5f, LinkKind::corroboration);
  f.source(weighed, "fichiers", 0.5f, LinkKind::corroboration);
  // The held hypothesis is itself an active source of the weighed one, so its own owner joins the
  // weighed list, after "fichiers" because this link was made last.
  link_nodes(f.mesh, held, weighed, LinkKind::corroboration, 0.6f);
  const ReflectionLists lists = reflection_list(f.slots, f.mesh);
  EXPECT_EQ(lists.held, (Owners{"fichiers"}));
  EXPECT_EQ(lists.weighed, (Owners{"fichiers", "hypothese"}));
}

}  // namespace
}  // namespace quorv::substrate
