/*
 * Turns the settings record into compact JSON by hand and reads it back through the strict parser.
 * Writing appends the members in a fixed order, with json_text escaping the free texts. Reading
 * starts from a default Baseline and lets a Reader overwrite each member it finds; a bad member
 * only clears the Reader's ok flag, which is tested once after the last read. A new member needs a
 * line on both sides, or it comes back as its default.
 */
#include "state/baseline.hpp"

#include <nlohmann/json.hpp>

#include "state/strict_json.hpp"

namespace quorv::state {
namespace {

using Json = nlohmann::json;
// A JSON string literal; invalid UTF-8 becomes U+FFFD.
std::string json_text(std::string_view text) {
  // The replace handler matters because dump throws on invalid UTF-8 by default; the false leaves
  // valid non-ASCII characters as they are instead of escaping them.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string optional_text(const std::optional<std::string>& text) { return text ? json_text(*text) : "null"; }

std::string optional_number(const std::optional<std::uint64_t>& number) {
  return number ? std::to_string(*number) : "null";
}

const char* boolean(bool value) { return value ? "true" : "false"; }

// Holds only a reference, so the parsed object must outlive it. ok goes from true to false and
// never back, so one failed member refuses the whole record however many good ones follow.
struct Reader {
  const Json& object;
  bool ok = true;

  const Json* find(const char* name) const {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
  }
  void fail() { ok = false; }

  void read_u64(const char* name, std::uint64_t& out, bool required) {
    const Json* value = find(name);
    if (value == nullptr) {
      if (required) fail();
      return;
    }
    // as_u64 refuses negative, fractional and oversized numbers, so -1 or 1.5 fails the record and
    // leaves out untouched.
    if (const auto number = as_u64(*value))
      out = *number;
    else
      fail();
  }
  void read_bool(const char* name, bool& out) {
    const Json* value = find(name);
    if (value == nullptr) return;
    if (value->is_boolean())
      out = value->get<bool>();
    else
      fail();
  }
  void read_text(const char* name, std::string& out) {
    const Json* value = find(name);
    if (value == nullptr) return;
    if (value->is_string())
      out = value->get<std::string>();
    else
      fail();
  }
  void read_optional_text(const char* name, std::optional<std::string>& out) {
    const Json* value = find(name);
    // Null counts as absent here, matching what the writer puts for an empty option; read_bool and
    // read_text take null as a wrong type.
    if (value == nullptr || value->is_null()) return;
    if (value->is_string())
      out = value->get<std::string>();
    else
      fail();
  }
  void read_optional_u64(const char* name, std::optional<std::uint64_t>& out) {
    const Json* value = find(name);
    if (value == nullptr || value->is_null()) return;
    if (const auto number = as_u64(*value))
      out = *number;
    else
      fail();
  }
  void read_programs(std::map<std::string, std::uint32_t>& out) {
    const Json* value = find("programs");
    // programs is required, so unlike the optional members its absence is a failure.
    if (value == nullptr || !value->is_object()) return fail();
    for (const auto& [pseudonym, count] : value->items()) {
      const auto number = as_u32(count);
      if (!number) return fail();
      // The strict parser has already refused repeated names, so emplace never drops a count. A
      // bad entry further on leaves the map half filled, but deserialize_baseline then discards
      // the whole record.
      out.emplace(pseudonym, *number);
    }
  }
  void read_distress_combo(std::optional<DistressCombo>& out) {
    const Json* value = find("distress_combo");
    if (value == nullptr || value->is_null()) return;
    // Exactly two numbers, modifiers then key: [3,76] reads as modifiers 3 and key 76, while [1]
    // and [1,2,3] fail.
    if (!value->is_array() || value->size() != 2) return fail();
    const auto modifiers = as_u32((*value)[0]);
    const auto key = as_u32((*value)[1]);
    if (!modifiers || !key) return fail();
    out = DistressCombo{*modifiers, *key};
  }
};

}  // namespace

std::string serialize_baseline(const Baseline& baseline) {
  std::string out = R"({"programs":{)";
  bool first = true;
  // The map iterates in key order, so equal records give identical text.
  for (const auto& [pseudonym, count] : baseline.programs) {
    if (!first) out += ',';
    first = false;
    out += json_text(pseudonym);
    out += ':';
    out += std::to_string(count);
  }
  out += R"(},"sessions":)" + std::to_string(baseline.sessions);
  out += R"(,"language":)" + optional_text(baseline.language);
  out += R"(,"consents":)" + optional_text(baseline.consents);
  out += R"(,"response_armed":)" + std::string(boolean(baseline.response_armed));
  out += R"(,"response_enforce":)" + std::string(boolean(baseline.response_enforce));
  out += R"(,"distress_combo":)";
  if (baseline.distress_combo)
    out += "[" + std::to_string(baseline.distress_combo->modifiers) + "," +
           std::to_string(baseline.distress_combo->key) + "]";
  else
    out += "null";
  out += R"(,"temoin_fin_ms":)" + optional_number(baseline.temoin_fin_ms);
  out += R"(,"pieges_retires":)" + std::string(boolean(baseline.pieges_retires));
  out += R"(,"verrou":)" + optional_text(baseline.verrou);
  out += R"(,"identite":)" + json_text(baseline.identite);
  out += R"(,"generation":)" + std::to_string(baseline.generation) + "}";
  return out;
}

std::expected<Baseline, std::string> deserialize_baseline(std::string_view json) {
  const auto object = parse_strict_object(json);
  if (!object) return std::unexpected(std::string("reglages illisibles"));
  Baseline baseline;
  Reader reader{*object};
  reader.read_programs(baseline.programs);
  reader.read_u64("sessions", baseline.sessions, /*required=*/true);
  reader.read_optional_text("language", baseline.language);
  reader.read_optional_text("consents", baseline.consents);
  reader.read_bool("response_armed", baseline.response_armed);
  reader.read_bool("response_enforce", baseline.response_enforce);
  reader.read_distress_combo(baseline.distress_combo);
  reader.read_optional_u64("temoin_fin_ms", baseline.temoin_fin_ms);
  reader.read_bool("pieges_retires", baseline.pieges_retires);
  reader.read_optional_text("verrou", baseline.verrou);
  reader.read_text("identite", baseline.identite);
  reader.read_u64("generation", baseline.generation, /*required=*/false);
  if (!reader.ok) return std::unexpected(std::string("reglages illisibles"));
  return baseline;
}

}  // namespace quorv::state
