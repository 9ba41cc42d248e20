#pragma once
#include <optional>
#include <string>

#include "app/quorv-app/link/link_platform.hpp"
#include "canal/guard_server.hpp"

namespace quorv::app {

class Win32LinkPlatform final : public LinkPlatform {
 public:
  // The pipe name is computed once, by the caller; `guard_path` is the
  // program that alone may serve it.
  Win32LinkPlatform(std::string pipe_name, std::optional<std::string> guard_path, canal::GuardAccountRule rule)
      : pipe_name_(std::move(pipe_name)), guard_path_(std::move(guard_path)), rule_(rule) {}

  Clock::time_point now() override;
  void sleep_for(Clock::duration duration) override;
  std::unique_ptr<GuardConnection> connect() override;
  std::expected<void, std::string> request_distress_combo(DistressListener& listener,
                                                          DistressCombination combination) override;

 private:
  std::string pipe_name_;
  std::optional<std::string> guard_path_;
  canal::GuardAccountRule rule_;
};

}  // namespace quorv::app
