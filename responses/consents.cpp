/*
 * Writes grants as JSON by appending text in a fixed member order, and reads them back through a
 * parsed tree. Reading first bounds the nesting, then parses with a callback that notices repeated
 * names, then descends from the store to each grant and its identity. The helpers return nothing
 * on a fault, and read_consents turns that into its one error text.
 */
#include "responses/consents.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "journal/json_out.hpp"
#include "sys/json_nesting.hpp"

namespace quorv::responses {
namespace {

using nlohmann::json;

// Has to match the scope literal in write_consents, or the store would refuse its own texts.
constexpr std::string_view kScope = "FileWriteBurst";
const std::string kBad = "consentements illisibles";

void append_member(std::string& out, std::string_view key, std::string_view value) {
  journal::append_json_string(out, key);
  out += ':';
  journal::append_json_string(out, value);
}

void append_identity(std::string& out, const Identity& identity) {
  if (const auto* s = std::get_if<Signed>(&identity)) {
    out += R"({"Signed":{)";
    append_member(out, "publisher", s->publisher);
    out += ',';
    append_member(out, "program", s->program);
  } else {
    // Throws for an alternative other than the two handled here, so a new kind of identity needs
    // its own branch.
    const auto& u = std::get<Unsigned>(identity);
    out += R"({"Unsigned":{)";
    append_member(out, "path", u.path);
    out += ',';
    append_member(out, "digest", u.digest);
  }
  out += "}}";
}

// The members of one record, by name from an object or by position from an
// array; none when one is missing. Repeats were refused while parsing.
std::optional<std::vector<const json*>> members(const json& value, std::initializer_list<std::string_view> names) {
  // These point into the caller's JSON tree and are valid only while it stands unchanged.
  std::vector<const json*> found;
  if (value.is_array()) {
    // Positions carry no names, so the length has to match exactly, whereas an object may hold
    // more members than asked for.
    if (value.size() != names.size()) return std::nullopt;
    for (const json& item : value) found.push_back(&item);
    return found;
  }
  if (!value.is_object()) return std::nullopt;
  for (std::string_view name : names) {
    const auto it = value.find(name);
    if (it == value.end()) return std::nullopt;
    found.push_back(&*it);
  }
  return found;
}

std::optional<std::pair<std::string, std::string>> two_texts(const json& value, std::string_view a,
                                                             std::string_view b) {
  const auto found = members(value, {a, b});
  if (!found || !(*found)[0]->is_string() || !(*found)[1]->is_string()) return std::nullopt;
  return std::pair{(*found)[0]->get<std::string>(), (*found)[1]->get<std::string>()};
}

std::optional<Identity> read_identity(const json& value) {
  // Exactly one member, since its name decides the kind: with both Signed and Unsigned the choice
  // would be ambiguous. Extra members are therefore not skipped at this level.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  // The member is read through an iterator kept alive here: the JSON library's
  // items() view hands out references into temporaries that end with the statement.
  const auto member = value.begin();
  const std::string& name = member.key();
  const json& content = member.value();
  if (name == "Signed") {
    if (auto texts = two_texts(content, "publisher", "program"))
      return Signed{std::move(texts->first), std::move(texts->second)};
  } else if (name == "Unsigned") {
    if (auto texts = two_texts(content, "path", "digest"))
      return Unsigned{std::move(texts->first), std::move(texts->second)};
  }
  return std::nullopt;
}

std::optional<Grant> read_grant(const json& value) {
  // The order of these names is also the order of values in the array form, and the indexes below
  // depend on it: 0 identity, 1 scope, 2 label.
  const auto found = members(value, {"identity", "scope", "label"});
  if (!found) return std::nullopt;
  const json& scope = *(*found)[1];
  const json& label = *(*found)[2];
  // The type is tested before get, which throws when the value is not a string.
  if (!scope.is_string() || scope.get<std::string>() != kScope || !label.is_string()) return std::nullopt;
  auto identity = read_identity(*(*found)[0]);
  if (!identity) return std::nullopt;
  return Grant{std::move(*identity), GrantScope::FileWriteBurst, label.get<std::string>()};
}

// The names whose repetition inside one object rejects the text; other members are skipped.
bool watched_name(const std::string& name) {
  // Holds every name that members() or read_identity looks up. One left out could be repeated
  // unnoticed, because the parsed object keeps a single value per name.
  static const std::set<std::string, std::less<>> kNames = {"grants",   "identity",  "scope",   "label", "Signed",
                                                            "Unsigned", "publisher", "program", "path",  "digest"};
  return kNames.contains(name);
}

}  // namespace

std::expected<std::string, std::string> write_consents(const std::vector<Grant>& grants) {
  std::string out = R"({"grants":[)";
  for (std::size_t i = 0; i < grants.size(); ++i) {
    if (i > 0) out += ',';
    out += R"({"identity":)";
    append_identity(out, grants[i].identity);
    // GrantScope has one value, so a literal serves; a second scope would need a choice here and
    // in read_grant.
    out += R"(,"scope":"FileWriteBurst",)";
    append_member(out, "label", grants[i].label);
    out += '}';
  }
  out += "]}";
  return out;
}

std::expected<std::vector<Grant>, std::string> read_consents(std::string_view text) {
  // A stack with one set of names for each object still open. Two grants may each have a label,
  // since the first one's set is popped before the second's is pushed; two labels in one grant
  // meet in the same set.
  std::vector<std::set<std::string>> keys_by_object;
  bool repeated = false;
  const auto check = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys_by_object.emplace_back();
    if (event == json::parse_event_t::object_end && !keys_by_object.empty()) keys_by_object.pop_back();
    if (event == json::parse_event_t::key && !keys_by_object.empty()) {
      const auto name = parsed.get<std::string>();
      if (watched_name(name) && !keys_by_object.back().insert(name).second) repeated = true;
    }
    // True keeps the value in the tree. False would merely drop it, so a repeat is recorded in the
    // flag instead.
    return true;
  };
  // Comes before the parse, so a text nested too deeply never reaches the JSON library.
  if (!sys::json_nesting_within(text)) return std::unexpected(kBad);
  // With exceptions off, a syntax error or text after the end gives a discarded value, tested on
  // the next line.
  const json store = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (repeated || store.is_discarded()) return std::unexpected(kBad);
  // The store itself may be an array too, with the list of grants as its only element.
  const auto found = members(store, {"grants"});
  if (!found || !(*found)[0]->is_array()) return std::unexpected(kBad);
  std::vector<Grant> grants;
  for (const json& item : *(*found)[0]) {
    auto grant = read_grant(item);
    if (!grant) return std::unexpected(kBad);
    grants.push_back(std::move(*grant));
  }
  return grants;
}

}  // namespace quorv::responses
