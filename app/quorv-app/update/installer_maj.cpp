/*
 * Fetches the console's update, checks it and starts it. installer_maj verifies the manifest with
 * the given key, downloads the installer it names, compares size and SHA-256, writes the file
 * through update_folder, compares its signer with the running console's and only then asks the
 * shell to launch it. The first step that fails ends the run, with a message key in `motif`.
 */
#include "app/quorv-app/update/installer_maj.hpp"

#include <array>
#include <variant>

#include "app/quorv-app/update/verify_manifest.hpp"
#include "journal/text_lines.hpp"

namespace quorv::update {
namespace {

constexpr std::size_t kMaxVersionCharacters = 24;

// Only a failed launch passes a `fichier`; the other refusals leave it empty, even those that come
// after the file was written.
InstallerReply refused(std::string motif, std::string fichier = {}) {
  return {.ok = false, .motif = std::move(motif), .fichier = std::move(fichier)};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two hex digits a byte, in either case: "a7" gives 10 * 16 + 7 = 167. The length is checked
// first, which keeps the loop's indexes in range.
std::optional<sys::Sha256Digest> decode_digest(std::string_view hex) {
  sys::Sha256Digest digest{};
  if (hex.size() != digest.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

std::string join(std::string folder, std::string_view name) {
  // An empty folder gets no separator, which would turn the name into a path from the root.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  folder += name;
  return folder;
}

std::string_view signer_motif(SignerFailure failure) {
  return failure == SignerFailure::NoSignature ? "update.err.unsigned" : "update.err.bad_signature";
}

}  // namespace

// The slash that ends the prefix also ends the host name, so a longer host beginning with the same
// text does not match. The part returned has no leading slash, which installer_maj puts back, and
// it is a view into `url` that must not outlive it.
std::optional<std::string_view> installer_path_part(std::string_view url) {
  const std::string prefix = "https://" + std::string(UPDATE_HOST) + "/";
  if (!url.starts_with(prefix)) return std::nullopt;
  const std::string_view path = url.substr(prefix.size());
  if (path.empty() || path.front() == '/' || path.contains("..") || path.contains('@') || path.contains('\\'))
    return std::nullopt;
  return path;
}

// Drops everything but digits and dots, so the version cannot bring a separator into the file
// name: "2.1-rc/3" becomes "2.13". The limit counts the characters kept, not those read.
std::string sanitise_version(std::string_view version) {
  std::string kept;
  for (const char c : version) {
    if (kept.size() == kMaxVersionCharacters) break;
    if ((c >= '0' && c <= '9') || c == '.') kept += c;
  }
  return kept;
}

std::optional<WrittenInstaller> update_folder(InstallerEffects& system, std::string_view bytes,
                                              std::string_view version) {
  const auto base = system.local_app_data();
  if (!base) return std::nullopt;
  const std::string kept = sanitise_version(version);
  // Stops here rather than write a file whose name has no version.
  if (kept.empty()) return std::nullopt;
  const std::string folder = join(join(*base, "Quorvane"), "maj");
  std::string path = join(folder, "Quorvane-" + kept + ".exe");
  auto hold = system.write_and_hold(folder, path, bytes);
  if (!hold) return std::nullopt;
  return WrittenInstaller{std::move(path), std::move(hold)};
}

// The console's own signer is read first, so when that fails the installer's is not looked at and
// the reply gives the console's failure.
std::expected<SignerMatch, SignerFailure> same_signer(InstallerEffects& system, const std::string& installer,
                                                      const std::string& console) {
  const SignerSubject ours = system.signer_subject(console);
  if (!ours) return std::unexpected(ours.error());
  const SignerSubject theirs = system.signer_subject(installer);
  if (!theirs) return std::unexpected(theirs.error());
  // An empty subject matches nothing, not even another empty one.
  return !ours->empty() && *ours == *theirs ? SignerMatch::Same : SignerMatch::Other;
}

InstallerReply installer_maj(HttpsConnection& server, const RsaPublicKey& key, InstallerEffects& system) {
  const auto text = https_request(server, "GET", MANIFEST_PATH, std::nullopt, MANIFEST_LIMIT);
  // An answer that is not UTF-8 gets the same key as no answer.
  if (!text || !journal::is_valid_utf8(*text)) return refused("update.err.offline");
  const ManifestVerdict verdict = verify_manifest(*text, key);
  if (std::holds_alternative<Refused>(verdict)) return refused("update.err.manifest");
  if (std::holds_alternative<AJour>(verdict) || std::holds_alternative<Anterieure>(verdict))
    return refused("update.err.nothing");
  // What is not Disponible is taken as TropAncienne, and std::get throws for anything else, so a
  // verdict added later has to be handled above. The reference points into `verdict`.
  const Manifeste& manifeste = std::holds_alternative<Disponible>(verdict) ? std::get<Disponible>(verdict).manifeste
                                                                           : std::get<TropAncienne>(verdict).manifeste;

  const auto path_part = installer_path_part(manifeste.installeur.url);
  if (!path_part) return refused("update.err.download");
  const auto body = https_request(server, "GET", "/" + std::string(*path_part), std::nullopt, INSTALLER_LIMIT);
  if (!body) return refused("update.err.download");

  // Size and digest are checked in memory, so a wrong download leaves no file.
  if (body->size() != manifeste.installeur.octets) return refused("update.err.size");
  const auto digest = sha256(*body);
  if (!digest) return refused("update.err.system");
  // Malformed hex gives an empty optional, which equals no digest, so it is refused here as well.
  if (decode_digest(manifeste.installeur.sha256) != *digest) return refused("update.err.hash");

  // Held, and read back as the checked bytes, from the write until after the
  // launch: the file that is checked is the file that is started.
  const auto written = update_folder(system, *body, manifeste.version);
  if (!written) return refused("update.err.write");
  const auto console = system.own_program_path();
  if (!console) return refused("update.err.system");
  const auto signers = same_signer(system, written->path, *console);
  if (!signers) return refused(std::string(signer_motif(signers.error())));
  if (*signers == SignerMatch::Other) return refused("update.err.other_signer");
  if (!system.launch_installer(written->path)) return refused("update.err.launch", written->path);
  return {.ok = true, .motif = {}, .fichier = written->path};
}

// ordered_json keeps the fields in the order they are set here, and all three are written even
// when empty.
nlohmann::ordered_json to_json(const InstallerReply& reply) {
  nlohmann::ordered_json out;
  out["ok"] = reply.ok;
  out["motif"] = reply.motif;
  out["fichier"] = reply.fichier;
  return out;
}

}  // namespace quorv::update
