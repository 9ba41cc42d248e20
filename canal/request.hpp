#pragma once
// The message a client of the guard's pipe sends, alone, in one frame.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "canal/byte_stream.hpp"
#include "canal/channel_error.hpp"

namespace quorv::canal {

namespace requests {

struct Frame {
  friend bool operator==(const Frame&, const Frame&) = default;
};
struct Version {
  friend bool operator==(const Version&, const Version&) = default;
};
struct Answer {
  std::uint32_t pid = 0;
  bool mine = false;
  bool remember = false;
  std::optional<std::string> mot_de_passe;
  friend bool operator==(const Answer&, const Answer&) = default;
};
struct Forget {
  std::string key;
  friend bool operator==(const Forget&, const Forget&) = default;
};
struct Excepter {
  std::uint32_t pid = 0;
  std::optional<std::string> mot_de_passe;
  friend bool operator==(const Excepter&, const Excepter&) = default;
};
struct Verrou {
  std::optional<std::string> ancien;
  std::optional<std::string> nouveau;
  friend bool operator==(const Verrou&, const Verrou&) = default;
};
struct ResponseSetting {
  bool armed = false;
  bool enforce = false;
  friend bool operator==(const ResponseSetting&, const ResponseSetting&) = default;
};
struct Temoin {
  std::uint64_t jours = 0;
  friend bool operator==(const Temoin&, const Temoin&) = default;
};
struct Pieges {
  bool actifs = false;
  friend bool operator==(const Pieges&, const Pieges&) = default;
};
struct Restore {
  friend bool operator==(const Restore&, const Restore&) = default;
};
struct DistressCombo {
  std::uint32_t modifiers = 0;
  std::uint32_t vk = 0;
  friend bool operator==(const DistressCombo&, const DistressCombo&) = default;
};
struct Distress {
  friend bool operator==(const Distress&, const Distress&) = default;
};
struct Clip {
  std::vector<std::uint8_t> clues;
  std::optional<std::uint32_t> owner;
  std::uint32_t writes = 0;
  friend bool operator==(const Clip&, const Clip&) = default;
};
struct Presence {
  std::optional<std::uint64_t> idle_ms;
  std::optional<std::uint32_t> foreground;
  std::vector<std::uint32_t> windows;
  friend bool operator==(const Presence&, const Presence&) = default;
};
struct Arret {
  friend bool operator==(const Arret&, const Arret&) = default;
};
struct Ping {
  friend bool operator==(const Ping&, const Ping&) = default;
};

}  // namespace requests

// The alternatives stand in the order of the variant names below.
using Request = std::variant<requests::Frame, requests::Version, requests::Answer, requests::Forget, requests::Excepter,
                             requests::Verrou, requests::ResponseSetting, requests::Temoin, requests::Pieges,
                             requests::Restore, requests::DistressCombo, requests::Distress, requests::Clip,
                             requests::Presence, requests::Arret, requests::Ping>;

inline constexpr std::array<std::string_view, 16> kRequestVariantNames = {
    "Frame",  "Version", "Answer",        "Forget",   "Excepter", "Verrou",   "ResponseSetting", "Temoin",
    "Pieges", "Restore", "DistressCombo", "Distress", "Clip",     "Presence", "Arret",           "Ping"};

// The index in Request of the variant with this exact name (case counts).
std::optional<std::size_t> request_variant_from_name(std::string_view name);

// Reads one request body strictly: one variant, as its bare name (unit
// variants) or a one-member object; fields by name in any order (unknown ones
// skipped, a repeated one refused) or by position. The failure is a text.
std::expected<Request, std::string> parse_request(std::string_view body);

// The request's compact JSON text, every field written, none as null.
std::string serialize_request(const Request& request);

// One request in one frame. A body over the frame limit is Unreadable and
// nothing is written.
std::expected<void, ChannelError> send_request(ByteStream& stream, const Request& request);

}  // namespace quorv::canal
