#pragma once
// The guard's answer to one request.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "canal/byte_stream.hpp"
#include "canal/channel_error.hpp"

namespace quorv::canal {

struct GuardReply {
  enum class Kind : std::uint8_t { Frame, Text, Deposited, Denied, Failed };
  Kind kind = Kind::Deposited;
  // Frame: the snapshot's JSON text, none before the first publication.
  // Text and Failed: their text. Deposited and Denied: none.
  std::optional<std::string> text;

  static GuardReply frame(std::optional<std::string> snapshot) { return {Kind::Frame, std::move(snapshot)}; }
  static GuardReply plain_text(std::string text) { return {Kind::Text, std::move(text)}; }
  static GuardReply deposited() { return {Kind::Deposited, std::nullopt}; }
  static GuardReply denied() { return {Kind::Denied, std::nullopt}; }
  static GuardReply failed(std::string text) { return {Kind::Failed, std::move(text)}; }

  friend bool operator==(const GuardReply&, const GuardReply&) = default;
};

// The reply's compact JSON text: {"Frame":"…"} or {"Frame":null}, {"Text":"…"},
// "Deposited", "Denied", {"Failed":"…"}.
std::string write_guard_reply(const GuardReply& reply);

// What the pipe says instead of a reply to a caller it cannot serve while
// another's visit lasts (one console or probe at a time): no reply, but the
// channel's Busy.
inline constexpr std::string_view kBusyReplyBody = "\"Busy\"";

// Reads a reply body: kBusyReplyBody is Busy, any other form that is not a
// reply is Unreadable.
std::expected<GuardReply, ChannelError> parse_guard_reply(std::string_view body);

// Reads the next reply frame on a connection.
std::expected<GuardReply, ChannelError> receive_reply(ByteStream& stream);

// The reply as the probe prints one it did not expect: Frame(Some("…")),
// Frame(None), Text("…"), Failed("…"), Deposited, Denied.
std::string debug_text(const GuardReply& reply);

}  // namespace quorv::canal
