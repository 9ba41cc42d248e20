#pragma once
// A netsh for tests: a firewall that keeps rules by name, records every
// command and refuses what it is told to.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "responses/netsh_runner.hpp"

namespace quorv::responses::testing {

class FakeNetsh : public NetshRunner {
 public:
  std::multiset<std::string> rules;       // names of the rules in force
  std::set<std::string> refused_adds;     // rule names whose addition fails
  std::set<std::string> refused_deletes;  // rule names whose deletion fails while they exist
  std::vector<std::vector<std::string>> calls;

  std::expected<void, std::string> run(const std::vector<std::string>& args) override {
    calls.push_back(args);
    if (args.size() < 5 || !args[4].starts_with("name=")) return std::unexpected("usage");
    const std::string name = args[4].substr(5);
    const std::string& verb = args[2];
    if (verb == "add") {
      if (refused_adds.contains(name)) return std::unexpected("refused: " + name);
      rules.insert(name);
      return {};
    }
    const bool present = rules.contains(name);
    if (verb == "show") return present ? std::expected<void, std::string>{} : std::unexpected("No rules match");
    if (!present) return std::unexpected("No rules match");
    if (refused_deletes.contains(name)) return std::unexpected("access denied: " + name);
    rules.erase(name);
    return {};
  }

  [[nodiscard]] std::size_t count(const std::string& verb) const {
    return std::ranges::count_if(calls, [&](const auto& args) { return args.size() > 2 && args[2] == verb; });
  }
};

}  // namespace quorv::responses::testing
