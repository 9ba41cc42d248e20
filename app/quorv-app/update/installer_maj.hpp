#pragma once
// Downloading the offered installer, checking it against the signed manifest
// and the console's own signer, and starting it.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/quorv-app/update/https_client.hpp"
#include "app/quorv-app/update/installer_effects.hpp"
#include "app/quorv-app/update/rsa_public_key.hpp"

namespace quorv::update {

inline constexpr std::uint64_t INSTALLER_LIMIT = 100'663'296;

struct InstallerReply {
  bool ok = false;
  std::string motif;    // catalogue key of the refusal, empty when started
  std::string fichier;  // the written installer once its checks passed
  friend bool operator==(const InstallerReply&, const InstallerReply&) = default;
};

// The path part of an installer address below "https://UPDATE_HOST/": not
// empty, no "..", no "@", no backslash, no leading "/". None when the address
// lies elsewhere or breaks a rule.
std::optional<std::string_view> installer_path_part(std::string_view url);

// The offered version as it goes into the file name: its digits and dots, at
// most 24 of them.
std::string sanitise_version(std::string_view version);

struct WrittenInstaller {
  std::string path;
  std::unique_ptr<FileHold> hold;
};

// Writes the installer as LOCALAPPDATA\Quorvane\maj\Quorvane-<version>.exe and
// keeps it held; none when that cannot be done.
std::optional<WrittenInstaller> update_folder(InstallerEffects& system, std::string_view bytes,
                                              std::string_view version);

enum class SignerMatch { Same, Other };

// Compares the installer's signer with the console's; the first failure, the
// console's first, is the result.
std::expected<SignerMatch, SignerFailure> same_signer(InstallerEffects& system, const std::string& installer,
                                                      const std::string& console);

// The whole command: fetch and verify the manifest against `key`, download,
// check size, digest and signer, write, start. Never fails: a refusal is a
// reply.
InstallerReply installer_maj(HttpsConnection& server, const RsaPublicKey& key, InstallerEffects& system);

// The reply to the page, members in their fixed order.
nlohmann::ordered_json to_json(const InstallerReply& reply);

}  // namespace quorv::update
