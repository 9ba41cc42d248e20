#pragma once
// The network counters read as cheaply as the system allows. Where the system
// tells of interface changes: the rows of the interfaces that are up, and the
// whole table again when it tells of a change or one of them is found down or
// gone. Where it tells nothing (Wine): at each sample the rows of the
// interfaces up at their last reading, at every fourth sample the rows of the
// down ones too (one coming up is counted from then on), and the table again
// when a row is gone and at every 120th sample, for interfaces added since.
// Loopback is always left out. One row costs a fraction of the table.
#include <cstdint>
#include <optional>
#include <vector>

#include "organs/system_figures.hpp"

namespace quorv::organs {

// One interface as the system lists it.
struct InterfaceRow {
  std::uint64_t id = 0;
  bool up = false;
  bool loopback = false;
  std::uint64_t received = 0;
  std::uint64_t sent = 0;
};

class InterfaceSource {
 public:
  virtual ~InterfaceSource() = default;
  // Every interface; none when the table cannot be read.
  virtual std::optional<std::vector<InterfaceRow>> table() = 0;
  // One interface's row; none when it is gone.
  virtual std::optional<InterfaceRow> row(std::uint64_t id) = 0;
  // Whether the system tells of interfaces that come, go or change state.
  virtual bool tells_changes() = 0;
  // Whether it told of such a change since the last call.
  virtual bool change_told() = 0;
};

// At the network organ's two samples a second: the down rows every two
// seconds, the table every minute (it costs about twenty rows under Wine).
inline constexpr std::uint32_t kDownRowsEverySamples = 4;
inline constexpr std::uint32_t kTableEverySamples = 120;

class InterfaceSampler {
 public:
  // The counters of the interfaces that are up, loopback left out.
  std::vector<InterfaceCounters> sample(InterfaceSource& source);

 private:
  std::vector<InterfaceCounters> read_table(InterfaceSource& source, bool tells);

  struct FollowedInterface {
    std::uint64_t id = 0;
    bool up = false;  // at its last reading
  };
  std::vector<FollowedInterface> followed_;  // from the last table, in its order
  std::uint32_t samples_since_table_ = 0;
  bool table_read_ = false;
};

}  // namespace quorv::organs
