#include "perception/listed_nodes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "substrate/mesh/clue_probe.hpp"

namespace quorv::substrate {
namespace {

struct ListedList {
  // A protected node for `label`, when the share makes room for it, in a
  // check of its own unless `same_check`.
  std::optional<std::uint32_t> lay(const std::string& label, bool accuses, bool same_check = false) {
    if (!same_check) start_listed_check(share);
    return lay_listed(mesh, share, accuses, [&]() -> std::optional<std::uint32_t> {
      const NodeCreation made = create_node(mesh, label, "appareil");
      if (!made.created) return std::nullopt;
      mesh.nodes[made.index].flags |= kFlagProtected;
      return made.index;
    });
  }
  // Fills the share, oldest first, accusing as `accusing` says.
  void fill(const std::vector<bool>& accusing) {
    for (std::size_t i = 0; i < accusing.size(); ++i) ASSERT_TRUE(lay("n" + std::to_string(i), accusing[i]));
  }

  Mesh mesh = create_mesh();
  ListedShare share;
};

TEST(ListedNodes, AFullListGivesUpItsOldestNodeThatAccusesNothingAndOnlyAnAccusationTakesOneThatAccuses) {
  struct Case {
    const char* name;
    std::vector<bool> held;    // the full list's nodes, oldest first: whether each accuses
    bool accuses;              // the new finding
    std::optional<int> given;  // the node given up; none when the new one gets no node
  };
  const std::vector<bool> none(kListedNodesEach, false);
  const std::vector<bool> all(kListedNodesEach, true);
  std::vector<bool> mixed = all;
  mixed[3] = mixed[5] = false;
  const Case cases[] = {
      {"nothing accuses", none, false, 0},
      {"an accusation among ordinary nodes", none, true, 0},
      {"an ordinary name among accusations", all, false, std::nullopt},
      {"an accusation among accusations", all, true, 0},
      {"an ordinary name among a few ordinary nodes", mixed, false, 3},
      {"an accusation among a few ordinary nodes", mixed, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListedList list;
    list.fill(c.held);
    const std::optional<std::uint32_t> laid = list.lay("new", c.accuses);
    EXPECT_EQ(laid.has_value(), c.given.has_value());
    std::size_t live = 0;
    for (std::size_t i = 0; i < c.held.size(); ++i) {
      const bool kept = has_node(list.mesh, "n" + std::to_string(i));
      EXPECT_EQ(kept, !c.given || static_cast<std::size_t>(*c.given) != i) << i;
      live += kept ? 1 : 0;
    }
    EXPECT_EQ(live + (laid ? 1 : 0), kListedNodesEach) << "the list never holds more";
  }
}

TEST(ListedNodes, ACheckLaysAFewNodesAndTheNextMoreWhateverTheMeshForgot) {
  ListedList list;
  for (std::size_t i = 0; i < kListedLaysEachCheck; ++i) EXPECT_TRUE(list.lay("a" + std::to_string(i), true, i > 0));
  EXPECT_FALSE(list.lay("over", true, true)) << "past the check's lays, even an accusation";
  EXPECT_TRUE(list.lay("next", true));

  // A node the mesh freed leaves its room, and the slot another node takes
  // is not the list's to give up.
  const std::uint32_t forgotten = *list.lay("forgotten", false);
  list.mesh.nodes[forgotten].flags &= static_cast<std::uint16_t>(~kFlagProtected);
  ASSERT_TRUE(free_node(list.mesh, forgotten));
  list.mesh.tick += 1;
  const NodeCreation other = create_node(list.mesh, "other", "leurre");
  ASSERT_EQ(other.index, forgotten);
  for (std::size_t i = 0; list.share.nodes.size() < kListedNodesEach; ++i)
    ASSERT_TRUE(list.lay("b" + std::to_string(i), false));
  EXPECT_TRUE(list.lay("past the room", false));
  EXPECT_TRUE(has_node(list.mesh, "other"));
  EXPECT_EQ(list.share.nodes.size(), kListedNodesEach);
}

TEST(ListedNodes, AForgottenRecordFreesItsProtectedNodeAndNoOther) {
  ListedList list;
  const std::uint32_t node = *list.lay("record", true);
  const NodeCreation other = create_node(list.mesh, "other", "leurre");
  const float before = list.mesh.energy_available;
  forget_listed(list.mesh, list.share, other.index);
  EXPECT_TRUE(has_node(list.mesh, "other")) << "not the list's";
  forget_listed(list.mesh, list.share, node);
  EXPECT_FALSE(has_node(list.mesh, "record"));
  EXPECT_EQ(list.mesh.role[node], NodeRole::free);
  EXPECT_GT(list.mesh.energy_available, before) << "the slot's refund";
  EXPECT_TRUE(list.share.nodes.empty());
}

struct StrongSweeps {
  // Two nodes for sweep `name`, when the share makes room for it, in a check
  // of its own unless `same_check`.
  bool lay(const std::string& name, std::uint64_t gravity, bool same_check = false) {
    if (!same_check) start_sweep_check(share);
    if (!make_sweep_room(mesh, share, gravity)) return false;
    const std::uint32_t nodes[] = {create_node(mesh, name + ".rafale", "fichiers").index,
                                   create_node(mesh, name + ".absence", "contexte").index};
    keep_sweep(mesh, share, next_pid++, gravity, nodes);
    return true;
  }
  bool kept(const std::string& name) const {
    return has_node(mesh, name + ".rafale") && has_node(mesh, name + ".absence");
  }
  bool gone(const std::string& name) const {
    return !has_node(mesh, name + ".rafale") && !has_node(mesh, name + ".absence");
  }

  Mesh mesh = create_mesh();
  SweepShare share;
  std::uint32_t next_pid = 100;
};

TEST(StrongSweepShare, AFullShareGivesUpTheOldestOfItsLeastGraveSweepsWithAllItsNodesWhenNoGraver) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> held;  // the full share's sweeps, oldest first: the gravity of each
    std::uint64_t gravity;            // the new sweep's
    std::optional<int> given;         // the sweep given up; none when the new one lays nothing
  };
  const Case cases[] = {
      {"all as grave", {1, 1, 1, 1}, 1, 0},
      {"the least grave among graver ones", {2, 1, 2, 1}, 1, 1},
      {"a graver sweep", {0, 0, 3, 0}, 2, 0},
      {"a sweep less grave than every one held", {2, 2, 3, 2}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.held.size(), kSweepsHeld);
    StrongSweeps sweeps;
    for (std::size_t i = 0; i < c.held.size(); ++i) ASSERT_TRUE(sweeps.lay("s" + std::to_string(i), c.held[i]));
    EXPECT_EQ(sweeps.lay("new", c.gravity), c.given.has_value());
    for (std::size_t i = 0; i < c.held.size(); ++i) {
      const std::string name = "s" + std::to_string(i);
      if (c.given && static_cast<std::size_t>(*c.given) == i)
        EXPECT_TRUE(sweeps.gone(name)) << i;
      else
        EXPECT_TRUE(sweeps.kept(name)) << i;
    }
    EXPECT_EQ(sweeps.share.sweeps.size(), kSweepsHeld) << "the share never holds more";
  }
}

TEST(StrongSweepShare, ACheckLaysAFewSweepsAndOnlyAGraverOneBeyondThem) {
  StrongSweeps sweeps;
  for (std::size_t i = 0; i < kSweepsLaidEachCheck; ++i)
    EXPECT_TRUE(sweeps.lay("a" + std::to_string(i), 1, i > 0));
  EXPECT_FALSE(sweeps.lay("as grave", 1, true));
  EXPECT_TRUE(sweeps.lay("graver", 2, true)) << "an encryptor judged after the check's other sweeps";
  EXPECT_FALSE(sweeps.lay("as grave again", 2, true));
  EXPECT_TRUE(sweeps.lay("next check", 0));

  // The mesh forgets a sweep's nodes: its room is free, and a node laid later
  // for a held sweep goes with it.
  const std::uint32_t pid = sweeps.next_pid - 1;
  EXPECT_TRUE(holds_sweep(sweeps.mesh, sweeps.share, pid));
  const NodeCreation temper = create_node(sweeps.mesh, "editeur", "editeur");
  add_to_sweep(sweeps.mesh, sweeps.share, pid, temper.index);
  EXPECT_EQ(sweeps.share.sweeps.back().nodes.size(), 3u);
  for (const ListedNode& node : sweeps.share.sweeps.back().nodes) ASSERT_TRUE(free_node(sweeps.mesh, node.index));
  EXPECT_FALSE(holds_sweep(sweeps.mesh, sweeps.share, pid));
  EXPECT_TRUE(sweeps.lay("in its room", 0));
  EXPECT_EQ(sweeps.share.sweeps.size(), kSweepsHeld);
}

}  // namespace
}  // namespace quorv::substrate
