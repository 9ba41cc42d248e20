#pragma once
// A fixture system for the process sections: a process table given row by
// row (or none at all), a clock moved by hand, and the signers, file
// identities and contents, elevations and costs of chosen processes.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "perception/perception_pass.hpp"
#include "perception/perception_platform.hpp"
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
  std::vector<std::string> readings;                       // paths read, with their signer check or not
  std::map<std::uint32_t, ProcessCost> costs;
  organs::PresenceRecord local{.idle_ms = 1000};
  std::uint32_t guard_pid = 900;
  std::uint32_t processors = 1;
  organs::Resolution resolution;
  std::vector<organs::BrowserExtension> extensions;
  std::vector<organs::RefusedFile> refused_files;
  std::optional<std::string> extensions_failure;  // thrown by the inventory when set
  bool extensions_still_reading = false;          // a reading started does not finish
  int extension_readings = 0;                     // readings started

  FakePerception() {
    probe_.read_file = [this](std::string_view path, bool signer_check) {
      const std::string file(path);
      readings.push_back(file);
      organs::FileReading reading;
      const auto identity = identities.find(file);
      reading.identity = identity == identities.end() ? organs::FileIdentity{1, 1, 1} : identity->second;
      const auto content = contents.find(file);
      reading.digest = sys::sha256(content == contents.end() ? file : content->second);
      if (signer_check) {
        signer_checks.push_back(file);
        if (const auto signer = signers.find(file); signer != signers.end()) reading.signer = signer->second;
      }
      return std::optional(reading);
    };
  }

  Instant now() override { return clock; }
  std::unique_ptr<organs::ProcessTable> process_table() override {
    return table_unreadable ? nullptr : std::make_unique<Table>(rows);
  }
  std::uint32_t processor_count() override { return processors; }
  std::string system_root() override { return "C:\\Windows"; }
  const organs::PublisherProbe &publisher_probe() override { return probe_; }
  std::uint8_t elevation(std::uint32_t) override { return 0; }
  organs::PresenceRecord local_presence() override { return local; }
  std::uint32_t own_pid() override { return guard_pid; }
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
  organs::PublisherProbe probe_;
  bool reading_ = false;
};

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
