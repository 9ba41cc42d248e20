/*
 * Judges an exported journal, either inside a dossier folder or as a lone copy. Both checks go
 * through read_journal, which reads the file once and feeds the same blocks to the chain walk and,
 * for a dossier, to the hash. A dossier must first match the digest in its manifest, and then its
 * chain decides; a copy has no manifest and rests on its chain alone. Failures travel as
 * alternatives of DossierVerdict, which render_dossier_verdict turns into catalogue text. The
 * manifest also supplies the language for that text through dossier_language.
 */
#include "journal/dossier.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "journal/chain_check.hpp"
#include "journal/file_access.hpp"
#include "journal/line_blocks.hpp"
#include "journal/text_lines.hpp"
#include "sys/sha256.hpp"
#include "textes/catalogue.hpp"

namespace quorv::journal {
namespace {

// This name and the manifest's also go into DossierMissing::file, so changing one changes the
// verdict as well as the file looked for.
constexpr std::string_view kJournalName = "JOURNAL.jsonl";
constexpr std::string_view kManifestName = "MANIFESTE.txt";
constexpr std::string_view kCopyPrefix = "quorvane-journal-";
constexpr std::string_view kCopySuffix = ".jsonl";

std::filesystem::path member(const std::filesystem::path& folder, std::string_view name) {
  return folder / std::filesystem::path(name);
}

std::optional<std::string> read_manifest(const std::filesystem::path& folder) {
  std::optional<std::string> text = read_file_shared(member(folder, kManifestName));
  // Invalid UTF-8 gives the same result as an unreadable file: verify_dossier then reports the
  // manifest missing, and dossier_language falls back to "fr".
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// Explicit ranges keep the test independent of the locale and well defined for negative char
// values.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first word made of exactly 64 hexadecimal digits, in lower case.
std::optional<std::string> manifest_digest(std::string_view text) {
  for (const std::string_view word : unicode_words(text)) {
    // The whole word must fit: 65 digits, or a digest with a letter stuck to its front, is passed
    // over and the search goes on.
    if (word.size() != 64 || !std::all_of(word.begin(), word.end(), is_hex_digit)) continue;
    // The word is a view into the manifest, so it is copied before its case is folded to match
    // sys::to_hex.
    std::string digest(word);
    for (char& c : digest)
      if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return digest;
  }
  return std::nullopt;
}

// A journal file read once, in blocks: its chain's verdict and, when asked,
// its digest. None when it cannot be read to its end.
struct JournalReading {
  SealCheck chain;
  // Filled when with_digest is true; verify_dossier relies on that when it dereferences it.
  std::optional<sys::Sha256Digest> digest;
};

std::optional<JournalReading> read_journal(const std::filesystem::path& file, bool with_digest) {
  std::optional<ReadOnlyFile> opened = ReadOnlyFile::open(file);
  if (!opened) return std::nullopt;
  LineBlocks blocks(std::move(*opened));
  ChainWalk walk;
  std::optional<sys::Sha256> hash;
  if (with_digest) hash.emplace();
  std::string_view block;
  // Read to the end even once the seal is broken: a file that cannot be read
  // whole gets no verdict.
  while (blocks.next(block)) {
    if (hash) hash->update(block);
    walk.add(block);
  }
  // The loop ends both at the end of the file and on a read error, so this test must come before
  // the verdict is taken.
  if (blocks.failed()) return std::nullopt;
  JournalReading reading{walk.verdict(), std::nullopt};
  if (hash) reading.digest = hash->finish();
  return reading;
}

DossierVerdict chain_verdict(const SealCheck& check) {
  if (const auto* broken = std::get_if<SealBroken>(&check)) return DossierBroken{broken->line, broken->entries};
  if (const auto* intact = std::get_if<SealIntact>(&check)) return DossierOk{intact->entries};
  // Neither broken nor intact means no entries, which a dossier accepts; verify_journal_copy
  // catches that case before it calls here.
  return DossierOk{0};
}

bool is_copy_name(const std::filesystem::path& file) {
  // u8string gives UTF-8 whatever the platform's native path encoding, so the comparison with the
  // ASCII prefix and suffix holds everywhere.
  const std::u8string name = file.filename().u8string();
  const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
  // The strict comparison asks for at least one character between the two: 17 + 6 = 23 characters
  // are too few, 24 can pass.
  return text.size() > kCopyPrefix.size() + kCopySuffix.size() && text.starts_with(kCopyPrefix) &&
         text.ends_with(kCopySuffix);
}

}  // namespace

DossierVerdict verify_journal_copy(const std::filesystem::path& file) {
  const std::optional<JournalReading> journal = read_journal(file, false);
  if (!journal) {
    // The verdict carries the bare file name in UTF-8, without its folder.
    const std::u8string name = file.filename().u8string();
    return CopyUnreadable{std::string(name.begin(), name.end())};
  }
  if (const auto* intact = std::get_if<SealIntact>(&journal->chain)) return CopyOk{intact->entries};
  if (std::holds_alternative<SealEmpty>(journal->chain)) return CopyEmpty{};
  return chain_verdict(journal->chain);
}

bool is_valid_verdict(const DossierVerdict& verdict) {
  // A copy without entries is not valid, though a dossier whose journal has none is, as
  // DossierOk{0}.
  return std::holds_alternative<DossierOk>(verdict) || std::holds_alternative<CopyOk>(verdict);
}

std::optional<std::filesystem::path> journal_copy_at(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) return path;
  // A folder holding JOURNAL.jsonl counts as a dossier, so copies lying beside it are not
  // considered.
  if (!std::filesystem::is_directory(path, error) || std::filesystem::exists(member(path, kJournalName), error))
    return std::nullopt;
  std::optional<std::filesystem::path> newest;
  // If the folder cannot be opened, the iterator starts at its end and the result is none.
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    if (!entry.is_regular_file(error) || !is_copy_name(entry.path())) continue;
    // Directory order is unspecified, so names are compared; with prefix and suffix alike, the
    // stamp decides.
    if (!newest || entry.path().filename() > newest->filename()) newest = entry.path();
  }
  return newest;
}

DossierVerdict verify_dossier(const std::filesystem::path& folder) {
  // The journal is tried first, so when both files are absent it is the one named.
  const std::optional<JournalReading> journal = read_journal(member(folder, kJournalName), true);
  if (!journal) return DossierMissing{std::string(kJournalName)};
  const std::optional<std::string> manifest = read_manifest(folder);
  if (!manifest) return DossierMissing{std::string(kManifestName)};
  const std::optional<std::string> expected = manifest_digest(*manifest);
  if (!expected) return DossierUnreadable{};
  std::string actual = sys::to_hex(*journal->digest);
  // The digest goes before the chain: an altered file is reported as modified even if its chain is
  // broken too, and DossierBroken means the file matches its manifest.
  if (actual != *expected) return DossierModified{*expected, std::move(actual)};
  return chain_verdict(journal->chain);
}

std::string dossier_language(const std::filesystem::path& folder) {
  const std::optional<std::string> manifest = read_manifest(folder);
  if (!manifest) return "fr";
  // The splitter runs forward, so the lines are kept to be searched from the last; they are views
  // into the manifest text.
  std::vector<std::string_view> lines;
  LineSplitter splitter(*manifest);
  std::string_view line;
  while (splitter.next(line)) lines.push_back(line);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view trimmed = trim_unicode_white_space(*it);
    // The prefix is matched with its case, so "Lang: de" is passed over. A bare "lang:" leaves an
    // empty code to normalise.
    if (trimmed.size() > 4 && trimmed.starts_with("lang:"))
      return std::string(textes::normalize_language(trim_unicode_white_space(trimmed.substr(5))));
  }
  return "fr";
}

std::string render_dossier_verdict(const DossierVerdict& verdict, std::string_view language) {
  // One overload for each alternative: std::visit does not compile if a new verdict type is left
  // without one.
  struct Render {
    std::string_view language;
    std::string operator()(const DossierOk& ok) const {
      return textes::lookup_text(language, "doc.v_ok", {std::to_string(ok.entries)});
    }
    std::string operator()(const DossierBroken& broken) const {
      return textes::lookup_text(language, "doc.v_broken",
                                 {std::to_string(broken.line), std::to_string(broken.entries)});
    }
    std::string operator()(const DossierModified& modified) const {
      return textes::lookup_text(language, "doc.v_modified", {modified.expected, modified.actual});
    }
    std::string operator()(const DossierMissing& missing) const {
      return textes::lookup_text(language, "doc.v_missing", {missing.file});
    }
    std::string operator()(const DossierUnreadable&) const { return textes::lookup_text(language, "doc.v_unreadable"); }
    std::string operator()(const CopyOk& ok) const {
      return textes::lookup_text(language, "doc.v_copy_ok", {std::to_string(ok.entries)});
    }
    std::string operator()(const CopyEmpty&) const { return textes::lookup_text(language, "doc.v_copy_empty"); }
    std::string operator()(const CopyUnreadable& unreadable) const {
      return textes::lookup_text(language, "doc.v_copy_unreadable", {unreadable.file});
    }
  };
  return std::visit(Render{language}, verdict);
}

}  // namespace quorv::journal
