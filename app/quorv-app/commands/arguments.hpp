#pragma once
// Reading a command's arguments by key, with the bridge's rejection texts: the
// first input that cannot be read ends the call.
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::app {

class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& payload) : command_(command), payload_(payload) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  // Missing or null is absent; anything else must be a string.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  std::expected<std::uint64_t, std::string> u64(std::string_view key) const;

 private:
  // The value under `key`; none when it is missing.
  const nlohmann::json* find(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string missing(std::string_view key) const;
  std::expected<std::uint64_t, std::string> unsigned_within(std::string_view key, std::uint64_t max,
                                                            std::string_view kind) const;

  std::string_view command_;
  const nlohmann::json& payload_;
};

}  // namespace quorv::app
