/*
 * Writes and reads a small record of two members, both required on reading; a missing or mistyped
 * one gives no value.
 */
#include "state/temoin.hpp"

#include <nlohmann/json.hpp>

#include "state/strict_json.hpp"

namespace quorv::state {

std::string serialize_temoin(const Temoin& temoin) {
  // ordered_json keeps insertion order, so identite comes first; plain json would sort generation
  // before it.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["identite"] = temoin.identite;
  object["generation"] = temoin.generation;
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Temoin> parse_temoin(std::string_view text) {
  const auto object = parse_strict_object(text);
  if (!object) return std::nullopt;
  const auto identite = object->find("identite");
  const auto generation = object->find("generation");
  // The end tests come first, since is_string would otherwise dereference an end iterator.
  if (identite == object->end() || generation == object->end() || !identite->is_string()) return std::nullopt;
  const auto number = as_u64(*generation);
  if (!number) return std::nullopt;
  return Temoin{identite->get<std::string>(), *number};
}

}  // namespace quorv::state
