#pragma once
// What the installer command needs of the system beyond the update server:
// the user's folder, the file it writes and keeps, signers, the shell.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::update {

enum class SignerFailure { NoSignature, NotTrusted, Unreadable };

// The signer certificate's subject name, when the file's signature verifies.
using SignerSubject = std::expected<std::string, SignerFailure>;

// A written file that no other program can write to, rename or delete while
// this lives.
class FileHold {
 public:
  virtual ~FileHold() = default;
};

class InstallerEffects {
 public:
  virtual ~InstallerEffects() = default;
  // The LOCALAPPDATA environment variable; none when unset.
  virtual std::optional<std::string> local_app_data() = 0;
  // Creates `folder` with its parents, writes `bytes` as the file `path`
  // (replacing one of that name), opens it again for reading with others
  // allowed to read only, and reads it back through that handle. None on any
  // failure, and when the held file is not exactly `bytes`.
  virtual std::unique_ptr<FileHold> write_and_hold(const std::string& folder, const std::string& path,
                                                   std::string_view bytes) = 0;
  // The running console's program file.
  virtual std::optional<std::string> own_program_path() = 0;
  virtual SignerSubject signer_subject(const std::string& path) = 0;
  // Whether the shell accepted to start the program; nobody waits for it.
  virtual bool launch_installer(const std::string& path) = 0;
};

}  // namespace quorv::update
