#pragma once
// The network counters read as cheaply as the system allows. Where the system
// tells of interface changes: the rows of the interfaces that are up, and the
// whole table again when it tells of a change or one of them is found down or
// gone. Where it tells nothing (Wine): the rows of every interface but
// loopback, down ones included so that one coming up is counted at once, and
// the table again when one is gone. One row costs a fraction of the table.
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

class InterfaceSampler {
 public:
  // The counters of the interfaces that are up, loopback left out.
  std::vector<InterfaceCounters> sample(InterfaceSource& source);

 private:
  std::vector<InterfaceCounters> read_table(InterfaceSource& source, bool tells);

  std::vector<std::uint64_t> read_;  // the rows read at each sample, from the last table
  bool table_read_ = false;
};

}  // namespace quorv::organs
