#pragma once
// A program as the guard recognises it from one run to the next: by the
// publisher that signed its file, else by its path and the digest of its bytes.
#include <string>
#include <string_view>
#include <variant>

namespace quorv::responses {

struct Signed {
  std::string publisher;  // the signer's display name, as read
  std::string program;    // the file name as the caller gave it
  bool operator==(const Signed&) const = default;
};

struct Unsigned {
  std::string path;
  std::string digest;  // 16 lower-case hexadecimal digits, or "?" when the file could not be read
  bool operator==(const Unsigned&) const = default;
};

using Identity = std::variant<Signed, Unsigned>;

// "s:" + lower(publisher) + "|" + lower(program), or "u:" + lower(path) + "|" + digest,
// with the full Unicode lower case. Two identities are the same exactly when their keys are.
std::string identity_key(const Identity& identity);

// The identity of the executable at `path` whose process name is `name`.
// Reads the whole file when it is not signed; never fails. Windows build only.
Identity program_identity(std::string_view path, std::string_view name);

}  // namespace quorv::responses
