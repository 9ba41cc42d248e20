#pragma once
// Verification of an exported incident dossier: a folder holding JOURNAL.jsonl
// and MANIFESTE.txt, the manifest naming the SHA-256 of the journal file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quorv::journal {

struct DossierOk {
  std::uint64_t entries = 0;
  friend bool operator==(const DossierOk&, const DossierOk&) = default;
};
struct DossierBroken {
  std::uint64_t line = 0;
  std::uint64_t entries = 0;
  friend bool operator==(const DossierBroken&, const DossierBroken&) = default;
};
struct DossierModified {
  std::string expected;  // the digest the manifest names, 64 lower-case hexadecimal digits
  std::string actual;    // the digest of the journal file
  friend bool operator==(const DossierModified&, const DossierModified&) = default;
};
struct DossierMissing {
  std::string file;  // "JOURNAL.jsonl" or "MANIFESTE.txt"
  friend bool operator==(const DossierMissing&, const DossierMissing&) = default;
};
struct DossierUnreadable {  // the manifest names no digest
  friend bool operator==(const DossierUnreadable&, const DossierUnreadable&) = default;
};
// A journal copy has no manifest: it is valid when its entries chain, and
// it must hold at least one.
struct CopyOk {
  std::uint64_t entries = 0;
  friend bool operator==(const CopyOk&, const CopyOk&) = default;
};
struct CopyEmpty {  // no line of the file reads as a journal entry
  friend bool operator==(const CopyEmpty&, const CopyEmpty&) = default;
};
struct CopyUnreadable {
  std::string file;  // the copy's file name
  friend bool operator==(const CopyUnreadable&, const CopyUnreadable&) = default;
};
using DossierVerdict = std::variant<DossierOk, DossierBroken, DossierModified, DossierMissing, DossierUnreadable,
                                    CopyOk, CopyEmpty, CopyUnreadable>;

// Compares the journal file's digest with the manifest's, then checks the
// chain. Every problem is a verdict; it writes nothing.
DossierVerdict verify_dossier(const std::filesystem::path& folder);

// A journal copy as the console exports it: one file of journal lines, whose
// chain runs across the seams of the journal files it joined. Broken as a
// dossier's journal; else ok, empty, or unreadable when it cannot be read to
// its end.
DossierVerdict verify_journal_copy(const std::filesystem::path& file);

// Whether the verdict says the dossier or the copy is valid.
bool is_valid_verdict(const DossierVerdict& verdict);

// The journal copy at `path`: the path itself when it is a file; in a folder
// without a dossier journal, the newest copy ("quorvane-journal-<stamp>.jsonl",
// the stamps sort by time); none otherwise.
std::optional<std::filesystem::path> journal_copy_at(const std::filesystem::path& path);

// The language that the manifest's last "lang:" line names (normalised; "en"
// for a code outside the seven), or "fr" without such a line or manifest.
std::string dossier_language(const std::filesystem::path& folder);

// The verdict as the catalogue's text in that language.
std::string render_dossier_verdict(const DossierVerdict& verdict, std::string_view language);

}  // namespace quorv::journal
