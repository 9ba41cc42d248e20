#pragma once
// A one-pass JSON reader that builds nothing: it checks the text and tells a
// listener of each value and member name as it passes them. It accepts
// exactly the texts that nlohmann's parser reads into a document (one value
// with only white space after it, an optional byte order mark before it,
// numbers that stay finite), so a caller can learn a few members of a text
// without parsing the whole document and still agree with a later parse on
// whether the text is readable. Strings are checked but not copied.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorv::app {

enum class JsonKind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Object, Array };

// A value as the listener sees it. Integers are Unsigned when written without
// a minus and within 2^64-1, Signed when written with one ("-0" included) and
// within -2^63; every other number is Float, as nlohmann's parser gives them.
struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool boolean = false;
  std::uint64_t unsigned_number = 0;
  std::int64_t signed_number = 0;
};

class JsonListener {
 public:
  virtual ~JsonListener() = default;
  // A value starts inside `depth` open containers (0: the root). An object or
  // an array opens right after this call.
  virtual void value(int depth, const JsonValue& value) = 0;
  // A member's name, escapes decoded, in an object that is the depth-th open
  // container (1: the root object).
  virtual void key(int depth, std::string_view name) = 0;
};

// False when the text is not one JSON value, or when it opens more than
// `nesting_limit` containers at once; the listener may have been told of part
// of the text by then.
bool scan_json(std::string_view text, int nesting_limit, JsonListener& listener);

}  // namespace quorv::app
