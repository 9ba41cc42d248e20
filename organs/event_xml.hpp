#pragma once
// Single fields out of an event rendered as XML text. Plain substring searches,
// no parser: rendered events carry namespaces, attributes and odd spacing that
// these readers take in their stride.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quorv::organs {

// The trimmed text of the first element whose tag begins with `name` (so an
// element with attributes matches too); it may be empty. None when the
// element, the end of its opening tag or its closing tag is missing.
std::optional<std::string> xml_element_text(std::string_view xml, std::string_view name);

// The trimmed value of the first Data element named `name`, in single quotes
// and then in double quotes; a blank value counts as absent.
std::optional<std::string> xml_data_value(std::string_view xml, std::string_view name);

// "key = value": the key trimmed, the value trimmed and stripped of the double
// quotes at both ends; without "=", an empty key and the whole text trimmed.
std::pair<std::string, std::string> split_key_value(std::string_view text);

// An event number: decimal digits with an optional leading '+'; none for
// anything else or a value beyond 64 bits.
std::optional<std::uint64_t> parse_event_number(std::string_view text);

// The same for an event identifier, which fits in 32 bits.
std::optional<std::uint32_t> parse_event_id(std::string_view text);

}  // namespace quorv::organs
