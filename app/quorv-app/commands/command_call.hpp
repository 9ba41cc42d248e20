#pragma once
// One call of a console command as the page's bridge hands it over: a name,
// the arguments as the page wrote them, and the responder that answers the
// page exactly once.
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace quorv::app {

// The reply value on success (its members kept in the order the command wrote
// them), the rejection text otherwise.
using CommandResult = std::expected<nlohmann::ordered_json, std::string>;

class CommandCall {
 public:
  using Responder = std::function<void(CommandResult)>;

  CommandCall(std::string name, nlohmann::json args, Responder responder)
      : name_(std::move(name)), args_(std::move(args)), responder_(std::move(responder)) {}
  CommandCall(CommandCall&&) = default;
  CommandCall& operator=(CommandCall&&) = default;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const nlohmann::json& args() const { return args_; }

  // The first answer reaches the page; any later one is dropped.
  void resolve(nlohmann::ordered_json value) { answer(std::move(value)); }
  void reject(std::string text) { answer(std::unexpected(std::move(text))); }
  [[nodiscard]] bool answered() const { return !responder_; }

 private:
  void answer(CommandResult result) {
    if (!responder_) return;
    auto responder = std::exchange(responder_, nullptr);
    responder(std::move(result));
  }

  std::string name_;
  nlohmann::json args_;
  Responder responder_;
};

}  // namespace quorv::app
