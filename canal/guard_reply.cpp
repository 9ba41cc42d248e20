/*
 * Turns guard replies into JSON text and back, and prints them for diagnosis. A body is either a
 * bare name or an object with a single key, and both forms look the name up in one shared table.
 * receive_reply takes one frame and passes its body to parse_guard_reply, which sets the busy word
 * apart first and reports any mismatch found by read_reply as Unreadable.
 */
#include "canal/guard_reply.hpp"

#include <cstdio>

#include "canal/frame.hpp"
#include "canal/json_cursor.hpp"
#include "canal/json_text.hpp"

namespace quorv::canal {
namespace {

// Indexed by the value of GuardReply::Kind, so the order must follow the enumerators;
// kind_from_name casts the index straight back.
constexpr std::string_view kNames[] = {"Frame", "Text", "Deposited", "Denied", "Failed"};

std::optional<GuardReply::Kind> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return static_cast<GuardReply::Kind>(i);
  return std::nullopt;
}

// Kinds that may hold text; they are refused as a bare name and printed with parentheses by
// debug_text.
bool carries_payload(GuardReply::Kind kind) {
  return kind == GuardReply::Kind::Frame || kind == GuardReply::Kind::Text || kind == GuardReply::Kind::Failed;
}

std::optional<GuardReply> read_reply(std::string_view body) {
  JsonCursor in(body);
  in.skip_blanks();
  GuardReply reply;
  if (in.peek() == '"') {
    auto name = in.read_string();
    if (!name) return std::nullopt;
    const auto kind = kind_from_name(*name);
    // A bare "Denied" is complete, but a bare "Frame" lacks its payload and is refused.
    if (!kind || carries_payload(*kind)) return std::nullopt;
    reply.kind = *kind;
  } else if (in.take('{')) {
    in.skip_blanks();
    if (in.peek() != '"') return std::nullopt;
    auto name = in.read_string();
    if (!name) return std::nullopt;
    const auto kind = kind_from_name(*name);
    if (!kind) return std::nullopt;
    reply.kind = *kind;
    in.skip_blanks();
    if (!in.take(':')) return std::nullopt;
    in.skip_blanks();
    if (in.peek() == 'n') {
      // Null means no payload: {"Frame":null} is a reply without a snapshot and {"Denied":null}
      // equals the bare name, while Text and Failed must bring a string.
      if (!in.read_word("null") || *kind == GuardReply::Kind::Text || *kind == GuardReply::Kind::Failed)
        return std::nullopt;
    } else if (in.peek() == '"' && carries_payload(*kind)) {
      auto text = in.read_string();
      if (!text) return std::nullopt;
      reply.text = std::move(*text);
    } else {
      return std::nullopt;
    }
    in.skip_blanks();
    // A second key fails here, because a comma stands where the brace is required.
    if (!in.take('}')) return std::nullopt;
  } else {
    return std::nullopt;
  }
  in.skip_blanks();
  if (!in.at_end()) return std::nullopt;
  return reply;
}

void append_debug_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so UTF-8 bytes from 0x80 up compare above 0x20 and are copied; as negative values
    // they would be escaped.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char code[16];
          std::snprintf(code, sizeof code, "\\u{%x}", c);
          out += code;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

std::string write_guard_reply(const GuardReply& reply) {
  std::string out;
  out.reserve(reply.text ? reply.text->size() + 16 : 16);
  switch (reply.kind) {
    // The kinds without a payload return at once and so skip the closing brace added after the
    // switch.
    case GuardReply::Kind::Deposited: return "\"Deposited\"";
    case GuardReply::Kind::Denied: return "\"Denied\"";
    case GuardReply::Kind::Frame:
      out += "{\"Frame\":";
      if (reply.text)
        append_json_string(out, *reply.text);
      else
        out += "null";
      break;
    case GuardReply::Kind::Text:
    case GuardReply::Kind::Failed:
      out += "{\"";
      out += kNames[static_cast<std::size_t>(reply.kind)];
      out += "\":";
      // Missing text is written as "" because read_reply refuses null for these two kinds.
      append_json_string(out, reply.text.value_or(""));
      break;
  }
  out += '}';
  return out;
}

std::expected<GuardReply, ChannelError> parse_guard_reply(std::string_view body) {
  // An exact comparison: the same word with a blank beside it goes on to read_reply, which does
  // not know the name, and ends as Unreadable.
  if (body == kBusyReplyBody) return std::unexpected(ChannelError::busy());
  auto reply = read_reply(body);
  if (!reply) return std::unexpected(ChannelError::unreadable());
  return std::move(*reply);
}

std::expected<GuardReply, ChannelError> receive_reply(ByteStream& stream) {
  auto body = read_frame(stream);
  if (!body) return std::unexpected(body.error());
  return parse_guard_reply(*body);
}

std::string debug_text(const GuardReply& reply) {
  std::string out(kNames[static_cast<std::size_t>(reply.kind)]);
  if (!carries_payload(reply.kind)) return out;
  out += '(';
  if (reply.kind == GuardReply::Kind::Frame) {
    if (reply.text) {
      out += "Some(";
      append_debug_string(out, *reply.text);
      out += ')';
    } else {
      out += "None";
    }
  } else {
    append_debug_string(out, reply.text.value_or(""));
  }
  out += ')';
  return out;
}

}  // namespace quorv::canal
