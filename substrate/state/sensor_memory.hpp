#pragma once
// What the device and persistence sections remember between their checks.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "canal/inbox_event.hpp"
#include "organs/device_use.hpp"

namespace quorv::substrate {

// What a check of a list a user's programs can write journalled of its
// findings within the hour: each accusation once an hour for what it accuses,
// the first of the others one by one, the rest as a count told at most once an
// hour.
struct HourOfFindings {
  std::map<std::string, std::uint64_t> accused;  // what an accusation named, and when
  std::uint64_t since = 0;                       // when the hour's first finding was told
  std::size_t told = 0;                          // findings told one by one since then
  std::optional<std::uint64_t> counted_at;       // when the last count was told
  std::size_t untold = 0;                        // findings counted and not yet told
  float untold_weight = 0.0f;                    // the weight and verdict of the gravest of them
  std::uint8_t untold_verdict = 0;
  // Accusations, with what they accuse, that found no room among their
  // check's events: told first at the next checks.
  std::vector<std::pair<std::string, canal::InboxEvent>> waiting;
};

// A node laid for a name of a list a user's programs can write.
struct ListedNode {
  std::uint32_t index = 0;
  std::uint64_t created = 0;  // its creation tick: a slot freed and taken again holds another node
  bool accuses = false;       // laid for a finding that accuses
};

// The few nodes one such list holds at a time, oldest first, and how many it
// laid in its latest check.
struct ListedShare {
  std::vector<ListedNode> nodes;
  std::size_t laid_in_check = 0;
};

// A sweep whose nodes a share holds: all the nodes its judgement laid, and
// its gravity, the facts of loss and context among them.
struct HeldSweep {
  std::uint32_t pid = 0;
  std::uint64_t gravity = 0;
  std::vector<ListedNode> nodes;
};

// The few sweeps a share holds the nodes of, oldest first, and what its
// latest check laid.
struct SweepShare {
  std::vector<HeldSweep> sweeps;
  std::size_t laid_in_check = 0;
  std::uint64_t gravest_in_check = 0;
};

// The nodes laid for what a user's programs do at will, one share for each
// act: connecting, starting programs, loading a module from the drop zone,
// writing the clipboard, sweeping files without a sign of encryption of its
// own, and sweeping files with one.
struct ActedNodes {
  ListedShare flows;
  ListedShare units;
  ListedShare hooks;
  ListedShare clips;
  ListedShare sweeps;
  SweepShare strong_sweeps;
};

// The device names of the previous peripheral check, by class.
struct RememberedDevices {
  std::set<std::string> hid;
  std::set<std::string> storage;
};

// The devices-in-use section's own record; the previous reading itself is
// the state's device-use set, which the snapshot shows.
struct DeviceUseWatch {
  using Key = std::pair<std::string, organs::DeviceUseKind>;  // lower-cased application name
  struct Report {
    std::uint64_t epoch = 0;
    std::uint64_t tick = 0;
  };
  bool first_check = true;
  std::map<Key, std::uint32_t> nodes;
  std::map<Key, Report> reports;
  ListedShare listed;
  bool remembered_away = false;
  std::uint64_t presence_epoch = 0;  // changes of the user-away value seen at the checks
  std::size_t unread_keys = 0;       // consent-store keys the last reading did not read
  HourOfFindings journalled;
};

// The persistence check's memory. Record numbers count separately in each
// event channel, so each channel keeps its own mark: one shared mark would
// silence the slower channels until their numbers caught up.
struct PersistenceMemory {
  std::array<std::optional<std::uint64_t>, 3> event_marks;             // System, TaskScheduler, WMI-Activity
  bool checked = false;                                                // the first check has recorded what was there
  std::vector<std::pair<std::uint64_t, std::uint8_t>> recent_anchors;  // (tick, anchor source), kept 3600 ticks
  std::optional<std::set<std::string>> run_values;
  std::optional<std::set<std::string>> task_paths;
  HourOfFindings journalled;
  ListedShare listed;
};

}  // namespace quorv::substrate
