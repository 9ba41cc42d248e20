#pragma once
// The network counters read as cheaply as the system allows: the rows of the
// interfaces that are up, and the whole table again whenever one of them is
// found down or gone, or the system tells of an interface change.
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
  // Whether an interface came, went or changed state since the last call.
  // A system that tells nothing answers true every time.
  virtual bool change_told() = 0;
};

class InterfaceSampler {
 public:
  // The counters of the interfaces that are up, loopback left out.
  std::vector<InterfaceCounters> sample(InterfaceSource& source);

 private:
  std::vector<InterfaceCounters> read_table(InterfaceSource& source);

  std::vector<std::uint64_t> up_;  // from the last table, loopback left out
  bool table_read_ = false;
};

}  // namespace quorv::organs
