#pragma once
// A fixture system for the process sections: a process table given row by
// row (or none at all), a clock moved by hand, and the signers, file
// identities and contents, elevations and costs of chosen processes.
#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "perception/perception_pass.hpp"
#include "perception/perception_platform.hpp"
#include "perception/process_setup.hpp"
#include "substrate/state/fixed_assemblies.hpp"
#include "sys/sha256.hpp"

namespace quorv::substrate {

class FakePerception final : public PerceptionPlatform {
 public:
  std::vector<organs::ProcessTableEntry> rows;
  bool table_unreadable = false;
  Instant clock{};
  std::map<std::string, std::string> signers;              // path -> signer
  std::map<std::string, organs::FileIdentity> identities;  // path -> identity; {1, 1, 1} when absent
  std::map<std::string, std::string> contents;             // path -> bytes; the path itself when absent
  std::vector<std::string> signer_checks;                  // paths checked, in order
  std::vector<std::string> readings;                       // paths opened for a reading
  std::set<std::string> unreadable;                        // paths whose content cannot be read
  std::vector<std::size_t> batches;                        // the size of each batch of readings started
  bool publisher_still_reading = false;                    // a batch started does not finish
  bool large_still_reading = false;                        // a batch of the large lane does not finish
  int publisher_starts_failing = 0;                        // the next starts throw, as when no thread starts
  std::map<std::uint32_t, ProcessCost> costs;
  organs::PresenceRecord local{.idle_ms = 1000};
  std::uint32_t guard_pid = 900;
  std::uint32_t processors = 1;
  organs::Resolution resolution;
  std::vector<organs::BrowserExtension> extensions;
  std::vector<organs::RefusedFile> refused_files;
  std::optional<std::string> extensions_failure;                         // thrown by the inventory when set
  bool extensions_still_reading = false;                                 // a reading started does not finish
  int extension_readings = 0;                                            // readings started
  static constexpr std::int64_t kSystemEpoch = 134'000'000'000'000'000;  // a system time in 2025
  std::int64_t system_shift = 0;

  FakePerception() {
    probe_.identify = [this](std::string_view path) {
      const auto identity = identities.find(std::string(path));
      return identity == identities.end() ? organs::FileIdentity{1, 1, 1} : identity->second;
    };
    probe_.open = [this](std::string_view path) -> std::unique_ptr<organs::ProgramFile> {
      const std::string file(path);
      readings.push_back(file);
      if (unreadable.contains(file)) return nullptr;
      const auto content = contents.find(file);
      return std::make_unique<File>(*this, file, content == contents.end() ? file : content->second);
    };
  }

  Instant now() override { return clock; }
  std::unique_ptr<organs::ProcessTable> process_table() override {
    return table_unreadable ? nullptr : std::make_unique<Table>(rows);
  }
  std::uint32_t processor_count() override { return processors; }
  std::string system_root() override { return "C:\\Windows"; }
  // A batch is read at once, as a reading thread does between two rounds.
  bool start_publisher_reading(organs::ReadingLane lane, std::vector<organs::PublisherRequest> batch) override {
    std::optional<std::vector<organs::PublisherResult>> &results = publisher_results_[static_cast<std::size_t>(lane)];
    if (results) return false;
    if (publisher_starts_failing > 0) {
      --publisher_starts_failing;
      throw std::runtime_error("aucune tache ne demarre");
    }
    batches.push_back(batch.size());
    const organs::LaneRules &rules = lane == organs::ReadingLane::large ? organs::kLargeLane : organs::kOrdinaryLane;
    results.emplace();
    for (const organs::PublisherRequest &request : batch)
      results->push_back(organs::read_request(request, organs::identity_before(request, probe_), probe_, rules));
    return true;
  }
  std::vector<organs::PublisherResult> finished_publisher_reading(organs::ReadingLane lane) override {
    if (publisher_still_reading || (lane == organs::ReadingLane::large && large_still_reading)) return {};
    auto results = std::exchange(publisher_results_[static_cast<std::size_t>(lane)], std::nullopt);
    return results ? std::move(*results) : std::vector<organs::PublisherResult>{};
  }
  const organs::PublisherProbe &probe() const { return probe_; }
  std::uint8_t elevation(std::uint32_t) override { return 0; }
  organs::PresenceRecord local_presence() override { return local; }
  std::uint32_t own_pid() override { return guard_pid; }
  // The counter counts the clock in 100 ns; the system clock stands
  // `system_shift` from it, moved as a user sets the wall clock.
  organs::SystemClocks system_clocks() override {
    const std::int64_t units =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
            clock.time_since_epoch())
            .count();
    return {units, 10'000'000, static_cast<std::uint64_t>(kSystemEpoch + units + system_shift)};
  }
  std::optional<ProcessCost> process_cost(std::uint32_t pid) override {
    const auto found = costs.find(pid);
    return found == costs.end() ? std::nullopt : std::optional<ProcessCost>(found->second);
  }
  organs::Resolution name_resolution() override { return resolution; }
  void start_extension_reading() override {
    if (reading_) return;
    reading_ = true;
    ++extension_readings;
  }
  std::optional<organs::ExtensionInventory> finished_extension_reading() override {
    if (!reading_ || extensions_still_reading) return std::nullopt;
    reading_ = false;
    if (extensions_failure) throw std::runtime_error(*extensions_failure);
    return organs::ExtensionInventory{extensions, refused_files};
  }

 private:
  struct Table final : organs::ProcessTable {
    explicit Table(std::vector<organs::ProcessTableEntry> r) : rows(std::move(r)) {}
    std::optional<organs::ProcessTableEntry> next() override {
      if (at == rows.size()) return std::nullopt;
      return rows[at++];
    }
    std::vector<organs::ProcessTableEntry> rows;
    std::size_t at = 0;
  };
  // A file's bytes as the probe reads them, its signer checked when asked.
  struct File final : organs::ProgramFile {
    File(FakePerception &system, std::string path, std::string bytes)
        : system(system), path(std::move(path)), bytes(std::move(bytes)) {}
    organs::FileIdentity identity() const override { return *system.probe_.identify(path); }
    std::optional<std::size_t> read(std::span<std::uint8_t> block) override {
      const std::size_t n = std::min(block.size(), bytes.size() - at);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
      at += n;
      return n;
    }
    std::optional<std::string> signer() override {
      system.signer_checks.push_back(path);
      const auto signer = system.signers.find(path);
      return signer == system.signers.end() ? std::nullopt : std::optional(signer->second);
    }
    FakePerception &system;
    std::string path;
    std::string bytes;
    std::size_t at = 0;
  };
  organs::PublisherProbe probe_;
  std::array<std::optional<std::vector<organs::PublisherResult>>, 2> publisher_results_;  // by lane
  bool reading_ = false;
};

// Two rounds of the set-up's publisher checks: the queued files are read, as
// between two rounds, and what they hold is stored.
inline void read_queued_files(organs::Signatures &signatures, FakePerception &system) {
  for (int round = 0; round < 2; ++round) {
    ++signatures.round;
    take_finished_readings(signatures, system);
    start_next_readings(signatures, system);
  }
}

inline organs::ProcessTableEntry row(std::uint32_t pid, std::string name, std::optional<std::uint32_t> parent = 4,
                                     std::optional<std::string> command_line = std::nullopt) {
  organs::ProcessTableEntry entry;
  entry.pid = pid;
  entry.created = 1;
  entry.name = name;
  entry.exe = "C:\\Apps\\" + name;
  entry.parent = parent;
  entry.command_line = std::move(command_line);
  return entry;
}

// A substrate state with its fixed assemblies over a fixture system.
struct PerceptionFixture {
  SubstrateState state;
  Mesh mesh = create_mesh();
  std::shared_ptr<FakePerception> system = std::make_shared<FakePerception>();

  PerceptionFixture() {
    build_fixed_assemblies(state, mesh);
    state.round.perception_platform = system;
  }
  void pass() {
    state.round_events.clear();
    perception_pass(state, mesh);
  }
  std::vector<std::string_view> event_keys() const {
    std::vector<std::string_view> keys;
    for (const canal::InboxEvent &e : state.round_events) keys.push_back(e.key);
    return keys;
  }
};

}  // namespace quorv::substrate
