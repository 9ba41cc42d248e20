#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace quorv::canal {

// The failure value of all channel code, in both programs.
struct ChannelError {
  enum class Kind : std::uint8_t { Unreachable, Busy, Closed, Unreadable, Refused, Io, NotTheGuard };
  Kind kind;
  std::string detail;  // Refused: the system's refusal text; Io: the system error's text

  static ChannelError unreachable() { return {Kind::Unreachable, {}}; }
  static ChannelError busy() { return {Kind::Busy, {}}; }
  static ChannelError closed() { return {Kind::Closed, {}}; }
  static ChannelError unreadable() { return {Kind::Unreadable, {}}; }
  static ChannelError refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static ChannelError io(std::string system_text) { return {Kind::Io, std::move(system_text)}; }
  // The pipe's server failed the check of who serves it (see guard_server.hpp).
  static ChannelError not_the_guard() { return {Kind::NotTheGuard, {}}; }

  // The display text shown by the probe and put into the channel's events.
  [[nodiscard]] std::string text() const;

  friend bool operator==(const ChannelError&, const ChannelError&) = default;
};

}  // namespace quorv::canal
