/*
 * Turns one JSON request body into a Request, driven by tables rather than by a parser per
 * message. parse_request finds the variant's index from its name, takes the Shape at that index
 * and lets read_object_form or read_array_form fill a fixed array of Values, one slot per declared
 * field. build then makes the struct from the slots. The same index runs through
 * kRequestVariantNames, kShapes, unit_request and build, and slots follow the field order of the
 * tables, so these places have to change together. The first failure ends the parse and its text
 * is returned.
 */
#include <span>

#include "canal/json_cursor.hpp"
#include "canal/request.hpp"

namespace quorv::canal {
namespace {

using Failure = std::string;

enum class Type : std::uint8_t { U32, U64, Bool, Text, OptText, OptU32, OptU64, ListU8, ListU32 };
// Required: present and not null. Nullable: null or missing reads as none.
// Defaulted: may be missing in both forms, also at the end of the array form.
enum class Class : std::uint8_t { Required, Nullable, Defaulted };

// The type and the class act separately. Being absent is settled by cls, while a written null is
// accepted only for the Opt types. So the windows field of Presence may be left out but may not be
// null.
struct Field {
  std::string_view name;
  Type type;
  Class cls;
};

// For a unit variant the other members stay empty and null is the only content accepted.
struct Shape {
  bool unit = false;
  std::span<const Field> fields;
  std::string_view content_text;  // what a wrong content is expected to be
  std::string_view array_text;    // what a short array is expected to be
};

// The order here is both the order of the array form and the slot order that build reads: pid is
// slot 0 and mot_de_passe is slot 3.
constexpr Field kAnswer[] = {{"pid", Type::U32, Class::Required},
                             {"mine", Type::Bool, Class::Required},
                             {"remember", Type::Bool, Class::Required},
                             {"mot_de_passe", Type::OptText, Class::Defaulted}};
constexpr Field kForget[] = {{"key", Type::Text, Class::Required}};
constexpr Field kExcepter[] = {{"pid", Type::U32, Class::Required}, {"mot_de_passe", Type::OptText, Class::Defaulted}};
// Nullable and not Defaulted: the object {} reads as two nones, but the array [null] is too short.
constexpr Field kVerrou[] = {{"ancien", Type::OptText, Class::Nullable}, {"nouveau", Type::OptText, Class::Nullable}};
constexpr Field kResponseSetting[] = {{"armed", Type::Bool, Class::Required}, {"enforce", Type::Bool, Class::Required}};
constexpr Field kTemoin[] = {{"jours", Type::U64, Class::Required}};
constexpr Field kPieges[] = {{"actifs", Type::Bool, Class::Required}};
constexpr Field kDistressCombo[] = {{"modifiers", Type::U32, Class::Required}, {"vk", Type::U32, Class::Required}};
constexpr Field kClip[] = {{"clues", Type::ListU8, Class::Required},
                           {"owner", Type::OptU32, Class::Nullable},
                           {"writes", Type::U32, Class::Required}};
// Only windows is Defaulted, so [null,null] is a complete array and [null] is not.
constexpr Field kPresence[] = {{"idle_ms", Type::OptU64, Class::Nullable},
                               {"foreground", Type::OptU32, Class::Nullable},
                               {"windows", Type::ListU32, Class::Defaulted}};

constexpr Shape kUnit{true, {}, {}, {}};

// In the order of kRequestVariantNames.
constexpr Shape kShapes[] = {
    kUnit,
    kUnit,
    {false, kAnswer, "struct variant Request::Answer", "struct variant Request::Answer with 4 elements"},
    {false, kForget, "struct variant Request::Forget", "struct variant Request::Forget with 1 element"},
    {false, kExcepter, "struct variant Request::Excepter", "struct variant Request::Excepter with 2 elements"},
    {false, kVerrou, "struct variant Request::Verrou", "struct variant Request::Verrou with 2 elements"},
    {false, kResponseSetting, "struct variant Request::ResponseSetting",
     "struct variant Request::ResponseSetting with 2 elements"},
    {false, kTemoin, "struct variant Request::Temoin", "struct variant Request::Temoin with 1 element"},
    {false, kPieges, "struct variant Request::Pieges", "struct variant Request::Pieges with 1 element"},
    kUnit,
    {false, kDistressCombo, "struct variant Request::DistressCombo",
     "struct variant Request::DistressCombo with 2 elements"},
    kUnit,
    {false, kClip, "struct variant Request::Clip", "struct variant Request::Clip with 3 elements"},
    {false, kPresence, "struct variant Request::Presence", "struct variant Request::Presence with 3 elements"},
    kUnit,
    kUnit,
};
// This catches a missing or surplus row, but not two rows in the wrong order.
static_assert(std::size(kShapes) == kRequestVariantNames.size());

// One field's value as read; which members count depends on the field's type.
struct Value {
  // Tells a repeated field from a first one, and after the object closes shows which fields were
  // left out.
  bool present = false;
  bool null = false;
  // Holds 32-bit and 64-bit fields alike. read_integer has already checked the range, so the
  // narrowing casts in build lose nothing.
  std::uint64_t number = 0;
  bool flag = false;
  std::string text;
  std::vector<std::uint32_t> list;
};

using Values = std::array<Value, 4>;

Failure unknown_variant(std::string_view name) {
  std::string text = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < kRequestVariantNames.size(); ++i) {
    if (i > 0) text += ", ";
    text += "`" + std::string(kRequestVariantNames[i]) + "`";
  }
  return text;
}

// If the value cannot even be described, that failure is returned in place of the type mismatch.
Failure invalid_type(JsonCursor& in, std::string_view expected) {
  auto found = in.describe_value();
  if (!found) return found.error();
  return "invalid type: " + *found + ", expected " + std::string(expected);
}

// The limit is max; width is only the wording for messages. With a max of 255, the number 256 is
// an invalid value, and so is -1, while 7.0 is an invalid type although it is whole.
std::expected<std::uint64_t, Failure> read_integer(JsonCursor& in, std::uint64_t max, std::string_view width) {
  const char c = in.peek();
  // Only a minus sign or a digit leads on to read_number, so a quoted "7" is reported as a string
  // of the wrong type.
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(invalid_type(in, width));
  auto n = in.read_number();
  if (!n) return std::unexpected(n.error());
  if (n->kind == JsonNumber::Kind::Float)
    return std::unexpected("invalid type: " + describe_number(*n) + ", expected " + std::string(width));
  if (n->kind == JsonNumber::Kind::Negative || n->magnitude > max)
    return std::unexpected("invalid value: " + describe_number(*n) + ", expected " + std::string(width));
  return n->magnitude;
}

std::expected<void, Failure> read_list(JsonCursor& in, Value& value, std::uint64_t max, std::string_view width) {
  if (!in.take('[')) return std::unexpected(invalid_type(in, "a sequence"));
  in.skip_blanks();
  // The empty list is settled before the loop. Inside it a bracket is accepted only after an
  // element, so in [1,] the bracket reaches read_integer and fails.
  if (in.take(']')) return {};
  for (;;) {
    in.skip_blanks();
    auto element = read_integer(in, max, width);
    if (!element) return std::unexpected(element.error());
    // Both list types share this 32-bit store; neither caller passes a max above UINT32_MAX.
    value.list.push_back(static_cast<std::uint32_t>(*element));
    in.skip_blanks();
    if (in.take(']')) return {};
    if (!in.take(',')) return std::unexpected(in.unexpected("`,` or `]`"));
  }
}

std::expected<void, Failure> read_field(JsonCursor& in, const Field& field, Value& value) {
  // Set before the value is looked at, so a field given as null also counts as seen and a second
  // one is a duplicate.
  value.present = true;
  const bool optional = field.type == Type::OptText || field.type == Type::OptU32 || field.type == Type::OptU64;
  // One letter is enough to choose, because no JSON string or number starts with n. read_word then
  // checks the whole word, so "nul" fails there.
  if (optional && in.peek() == 'n') {
    value.null = true;
    return in.read_word("null");
  }
  switch (field.type) {
    case Type::U32:
    case Type::OptU32:
    case Type::U64:
    case Type::OptU64: {
      const bool wide = field.type == Type::U64 || field.type == Type::OptU64;
      auto n = wide ? read_integer(in, UINT64_MAX, "u64") : read_integer(in, UINT32_MAX, "u32");
      if (!n) return std::unexpected(n.error());
      value.number = *n;
      return {};
    }
    case Type::Bool:
      if (in.peek() == 't' || in.peek() == 'f') {
        // The flag is taken from the first letter while it can still be peeked at, before
        // read_word moves past the word.
        value.flag = in.peek() == 't';
        return in.read_word(value.flag ? "true" : "false");
      }
      return std::unexpected(invalid_type(in, "a boolean"));
    case Type::Text:
    case Type::OptText: {
      if (in.peek() != '"') return std::unexpected(invalid_type(in, "a string"));
      auto text = in.read_string();
      if (!text) return std::unexpected(text.error());
      value.text = std::move(*text);
      return {};
    }
    case Type::ListU8: return read_list(in, value, UINT8_MAX, "u8");
    case Type::ListU32: return read_list(in, value, UINT32_MAX, "u32");
  }
  return {};
}

// Expects the opening brace to be taken already, and takes the closing one itself.
std::expected<void, Failure> read_object_form(JsonCursor& in, const Shape& shape, Values& values) {
  in.skip_blanks();
  if (!in.take('}')) {
    for (;;) {
      in.skip_blanks();
      if (in.peek() != '"') return std::unexpected(in.unexpected("a key"));
      auto key = in.read_string();
      if (!key) return std::unexpected(key.error());
      in.skip_blanks();
      if (!in.take(':')) return std::unexpected(in.unexpected("`:`"));
      in.skip_blanks();
      // The search compares the key as decoded, so a name written with escapes still matches.
      // Ending at fields.size() means the field is unknown.
      std::size_t index = 0;
      while (index < shape.fields.size() && shape.fields[index].name != *key) ++index;
      if (index == shape.fields.size()) {
        // An unknown value still has to be well-formed. Nothing is recorded for it, so an unknown
        // name may be repeated.
        if (auto r = in.skip_value(); !r) return r;
      } else {
        if (values[index].present) return std::unexpected("duplicate field `" + *key + "`");
        if (auto r = read_field(in, shape.fields[index], values[index]); !r) return r;
      }
      in.skip_blanks();
      if (in.take('}')) break;
      if (!in.take(',')) return std::unexpected(in.unexpected("`,` or `}`"));
    }
  }
  // Fields are checked in table order, not in the order of the body: an Answer lacking both pid
  // and mine reports pid.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (values[i].present) continue;
    if (shape.fields[i].cls == Class::Required)
      return std::unexpected("missing field `" + std::string(shape.fields[i].name) + "`");
    values[i].null = true;  // none, or the empty list
  }
  return {};
}

std::expected<void, Failure> read_array_form(JsonCursor& in, const Shape& shape, Values& values) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    in.skip_blanks();
    // This look comes before the comma is taken. A bracket right after an element may end a short
    // array, but one after a comma goes to read_field and fails.
    if (in.peek() == ']') {
      // Every field still open must be Defaulted. For Answer, [7,true,false] stops at i = 3 and
      // passes, while [7,true] stops at i = 2, meets the required remember and fails with length
      // 2.
      for (std::size_t rest = i; rest < shape.fields.size(); ++rest) {
        if (shape.fields[rest].cls != Class::Defaulted)
          return std::unexpected("invalid length " + std::to_string(i) + ", expected " + std::string(shape.array_text));
        values[rest].null = true;
      }
      in.take(']');
      return {};
    }
    if (i > 0) {
      if (!in.take(',')) return std::unexpected(in.unexpected("`,` or `]`"));
      in.skip_blanks();
    }
    if (auto r = read_field(in, shape.fields[i], values[i]); !r) return r;
  }
  in.skip_blanks();
  if (in.take(']')) return {};
  if (in.peek() == ',') return std::unexpected(in.unexpected("the end of the array (trailing characters)"));
  return std::unexpected(in.unexpected("`]`"));
}

// The null flag covers both a written null and a field left out. The text is moved away, so each
// slot can be read this way once.
std::optional<std::string> text_or_none(Value& v) {
  if (v.null) return std::nullopt;
  return std::move(v.text);
}

// Ping, index 15, arrives through the default. A new unit variant needs its own case here, or it
// would be returned as Ping.
Request unit_request(std::size_t index) {
  switch (index) {
    case 0: return requests::Frame{};
    case 1: return requests::Version{};
    case 9: return requests::Restore{};
    case 11: return requests::Distress{};
    case 14: return requests::Arret{};
    default: return requests::Ping{};
  }
}

// Runs only once the whole body has been accepted, so it checks nothing itself. An index without a
// case here is taken for a unit variant.
Request build(std::size_t index, Values& v) {
  switch (index) {
    case 2: return requests::Answer{static_cast<std::uint32_t>(v[0].number), v[1].flag, v[2].flag, text_or_none(v[3])};
    case 3: return requests::Forget{std::move(v[0].text)};
    case 4: return requests::Excepter{static_cast<std::uint32_t>(v[0].number), text_or_none(v[1])};
    case 5: return requests::Verrou{text_or_none(v[0]), text_or_none(v[1])};
    case 6: return requests::ResponseSetting{v[0].flag, v[1].flag};
    case 7: return requests::Temoin{v[0].number};
    case 8: return requests::Pieges{v[0].flag};
    case 10:
      return requests::DistressCombo{static_cast<std::uint32_t>(v[0].number), static_cast<std::uint32_t>(v[1].number)};
    case 12: {
      requests::Clip clip;
      // The elements were read with a limit of 255, so each fits a byte.
      clip.clues.assign(v[0].list.begin(), v[0].list.end());
      if (!v[1].null) clip.owner = static_cast<std::uint32_t>(v[1].number);
      clip.writes = static_cast<std::uint32_t>(v[2].number);
      return clip;
    }
    case 13: {
      requests::Presence presence;
      if (!v[0].null) presence.idle_ms = v[0].number;
      if (!v[1].null) presence.foreground = static_cast<std::uint32_t>(v[1].number);
      presence.windows = std::move(v[2].list);
      return presence;
    }
    default: break;
  }
  return unit_request(index);
}

}  // namespace

std::optional<std::size_t> request_variant_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kRequestVariantNames.size(); ++i)
    if (kRequestVariantNames[i] == name) return i;
  return std::nullopt;
}

std::expected<Request, std::string> parse_request(std::string_view body) {
  JsonCursor in(body);
  in.skip_blanks();
  std::size_t index = 0;
  Values values{};
  if (in.peek() == '"') {
    auto name = in.read_string();
    if (!name) return std::unexpected(name.error());
    const auto found = request_variant_from_name(*name);
    if (!found) return std::unexpected(unknown_variant(*name));
    // A bare name is refused even if all the fields could be left out: "Presence" fails where
    // {"Presence":{}} reads.
    if (!kShapes[*found].unit) return std::unexpected("invalid type: unit variant, expected struct variant");
    index = *found;
  } else if (in.take('{')) {
    in.skip_blanks();
    if (in.peek() != '"') return std::unexpected(in.unexpected("a variant name"));
    auto name = in.read_string();
    if (!name) return std::unexpected(name.error());
    const auto found = request_variant_from_name(*name);
    if (!found) return std::unexpected(unknown_variant(*name));
    index = *found;
    const Shape& shape = kShapes[index];
    in.skip_blanks();
    if (!in.take(':')) return std::unexpected(in.unexpected("`:`"));
    in.skip_blanks();
    if (shape.unit) {
      if (in.peek() != 'n') return std::unexpected(invalid_type(in, "unit"));
      if (auto r = in.read_word("null"); !r) return std::unexpected(r.error());
    } else if (in.take('{')) {
      if (auto r = read_object_form(in, shape, values); !r) return std::unexpected(r.error());
    } else if (in.take('[')) {
      if (auto r = read_array_form(in, shape, values); !r) return std::unexpected(r.error());
    } else {
      return std::unexpected(invalid_type(in, shape.content_text));
    }
    in.skip_blanks();
    // The outer object holds one member, so in {"Frame":null,"Ping":null} the comma is refused
    // here.
    if (!in.take('}')) return std::unexpected(in.unexpected("`}`"));
  } else if (in.at_end()) {
    return std::unexpected("EOF while parsing a value");
  } else {
    return std::unexpected(invalid_type(in, "enum Request"));
  }
  in.skip_blanks();
  // Checked before build, so a complete request followed by anything but blanks yields no Request.
  if (!in.at_end()) return std::unexpected(in.unexpected("the end of the body (trailing characters)"));
  return build(index, values);
}

}  // namespace quorv::canal
