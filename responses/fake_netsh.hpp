#pragma once
// A netsh for tests: a firewall that keeps rules by name, records every
// command and refuses what it is told to, or does not run at all.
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
  // False: netsh does not run at all (missing, or hung and ended after its
  // bound); every call fails without touching the rules.
  bool runs = true;
  std::vector<std::vector<std::string>> calls;

  NetshResult run(const std::vector<std::string>& args) override {
    calls.push_back(args);
    if (!runs) return std::unexpected(NetshFailure{NetshFailure::Kind::NotRun, "not run"});
    if (args.size() < 5 || !args[4].starts_with("name=")) return refused("usage");
    const std::string name = args[4].substr(5);
    const std::string& verb = args[2];
    if (verb == "add") {
      if (refused_adds.contains(name)) return refused("refused: " + name);
      rules.insert(name);
      return {};
    }
    const bool present = rules.contains(name);
    if (verb == "show") return present ? NetshResult{} : refused("No rules match");
    if (!present) return refused("No rules match");
    if (refused_deletes.contains(name)) return refused("access denied: " + name);
    rules.erase(name);
    return {};
  }

  [[nodiscard]] std::size_t count(const std::string& verb) const {
    return std::ranges::count_if(calls, [&](const auto& args) { return args.size() > 2 && args[2] == verb; });
  }

 private:
  static std::unexpected<NetshFailure> refused(std::string text) {
    return std::unexpected(NetshFailure{NetshFailure::Kind::Refused, std::move(text)});
  }
};

}  // namespace quorv::responses::testing
