/*
 * Prints a summary of the journal over a window of recent minutes: the period, what each organ
 * said and the distinct findings. Each file is read entry by entry into a tally of its own, merged
 * into the whole only once the file was read to its end, and the report is printed from the merged
 * tally. The tallies hold views into one shared store of words, which must outlive them. The
 * result is false when there is no folder or no readable entry, and true even when the window
 * itself is empty.
 */
#include "journal/bilan.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "journal/journal_files.hpp"

namespace quorv::journal {
namespace {

constexpr std::uint64_t kMinuteMs = 60'000;

struct OrganTally {
  std::uint64_t normal = 0;
  std::uint64_t notice = 0;
  std::uint64_t suspect = 0;
};

std::size_t character_count(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are left out: a letter stored as C3
  // A9 counts once, which keeps the columns aligned.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Widths are minimums, counted in characters; a longer text is printed whole.
std::string left(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t length = character_count(text);
  if (length < width) out.append(width - length, ' ');
  return out;
}

std::string right(std::string_view text, std::size_t width) {
  const std::size_t length = character_count(text);
  std::string out = length < width ? std::string(width - length, ' ') : std::string();
  out += text;
  return out;
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

std::string two_decimals(float value) {
  // Wide enough for the largest finite float: 39 digits before the point, a sign and two decimals.
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  return std::string(buffer, static_cast<std::size_t>(n));
}

// An unsigned decimal integer with an optional leading "+", without overflow.
std::optional<std::uint64_t> unsigned_decimal(std::string_view text) {
  // from_chars takes no plus sign, so one is dropped here: "+12" gives 12, while "+", "++1" and
  // "-3" give none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits are left by now, so the error to expect is a value beyond 64 bits, such as
  // 18446744073709551616.
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

void print_title_block(std::ostream& out) {
  const std::string_view title = "BILAN Quorvane";
  out << title << '\n' << std::string(title.size(), '=') << "\n\n";
  out << "Cette sortie contient des NOMS DE PROGRAMMES : a relire avant de\n"
         "l'envoyer a quelqu'un. Aucun chemin, aucun titre de fenetre.\n\n";
}

// The organs, verdicts and keys of a journal: few distinct texts, each held
// once however many findings name it.
class Words {
 public:
  std::string_view held(std::string_view word) {
    // The set compares with views, so a word already held is found without building a string. Its
    // nodes stay in place as it grows, which keeps the views handed out valid.
    auto found = words_.find(word);
    if (found == words_.end()) found = words_.emplace(word).first;
    return *found;
  }

 private:
  std::set<std::string, std::less<>> words_;
};

// What the report says about the entries of the window, gathered one entry at
// a time so that the journal is never held: it grows with the distinct
// sessions, organs and findings only.
struct WindowTally {
  struct Found {
    std::uint64_t count = 0;
    float magnitude = 0.0f;
  };
  // Organ, verdict, key (held by the words) and value.
  using FindingKey = std::tuple<std::string_view, std::string_view, std::string_view, std::string>;

  std::uint64_t entries = 0;
  // The window's first and last entries in the order of `ms`, entries of the
  // same `ms` in reading order.
  std::uint64_t first_ms = 0;
  std::string first_at;
  std::uint64_t last_ms = 0;
  std::string last_at;
  std::set<std::string> sessions;
  // The largest baseline count read in the window; none until an entry gives one that parses.
  std::optional<std::uint64_t> programs;
  std::map<std::string, OrganTally> tallies;
  std::map<FindingKey, Found> found;

  void add(const Entree& entry, Words& words) {
    // Among equal times the strict test keeps the entry read first; the test for the last entry
    // accepts equality and so keeps the one read last.
    if (entries == 0 || entry.ms < first_ms) {
      first_ms = entry.ms;
      first_at = entry.at;
    }
    if (entries == 0 || entry.ms >= last_ms) {
      last_ms = entry.ms;
      last_at = entry.at;
    }
    ++entries;
    sessions.insert(entry.session);
    if (entry.key == "event.baseline_nominal")
      if (const std::optional<std::uint64_t> count = unsigned_decimal(entry.value))
        programs = std::max(programs.value_or(0), *count);
    // Any verdict other than notice or suspect is tallied as normal.
    OrganTally& tally = tallies[entry.organ];
    const bool notice = entry.verdict == "notice";
    const bool suspect = entry.verdict == "suspect";
    if (notice)
      ++tally.notice;
    else if (suspect)
      ++tally.suspect;
    else
      ++tally.normal;
    // Only notice and suspect go further, and print_report relies on it when it gets the notices
    // by subtracting the suspects.
    if (!notice && !suspect) return;
    // A new finding starts from the entry's own magnitude with a count of 0, and the count is
    // raised below for new and known ones alike. Magnitudes 0.2, 0.7 and 0.5 for one finding end
    // as a count of 3 and 0.7.
    auto [it, inserted] = found.try_emplace(
        FindingKey{words.held(entry.organ), words.held(entry.verdict), words.held(entry.key), entry.value},
        Found{0, entry.magnitude});
    ++it->second.count;
    if (entry.magnitude > it->second.magnitude) it->second.magnitude = entry.magnitude;
  }

  // Adds what a later reading gathered with the same words.
  void merge(WindowTally&& later) {
    if (later.entries == 0) return;
    // first_ms and last_ms mean nothing while this tally is empty, so the first one with entries
    // is taken over whole instead of being compared.
    if (entries == 0) {
      *this = std::move(later);
      return;
    }
    // On equal times the later reading loses the first place and wins the last, as in add.
    if (later.first_ms < first_ms) {
      first_ms = later.first_ms;
      first_at = std::move(later.first_at);
    }
    if (later.last_ms >= last_ms) {
      last_ms = later.last_ms;
      last_at = std::move(later.last_at);
    }
    entries += later.entries;
    // Sessions found in both stay behind in the later set, so one that spans two files counts
    // once.
    sessions.merge(later.sessions);
    if (later.programs) programs = std::max(programs.value_or(0), *later.programs);
    for (const auto& [organ, tally] : later.tallies) {
      OrganTally& into = tallies[organ];
      into.normal += tally.normal;
      into.notice += tally.notice;
      into.suspect += tally.suspect;
    }
    // Nodes are moved, not copied. When the finding is already here, insert hands the node back,
    // and its count and magnitude are folded into the one in place.
    while (!later.found.empty()) {
      auto moved = found.insert(later.found.extract(later.found.begin()));
      if (moved.inserted) continue;
      Found& into = moved.position->second;
      into.count += moved.node.mapped().count;
      if (moved.node.mapped().magnitude > into.magnitude) into.magnitude = moved.node.mapped().magnitude;
    }
  }
};

void print_report(const WindowTally& window, std::uint64_t unreadable, std::ostream& out) {
  // Needs at least one entry; first_ms is then at most last_ms and the difference cannot wrap.
  // 125900 ms gives 125 s and 2 min, both rounded down.
  const std::uint64_t seconds = (window.last_ms - window.first_ms) / 1000;

  out << "periode      : " << window.first_at << " -> " << window.last_at << '\n';
  out << "duree        : " << seconds << " s (" << seconds / 60 << " min)\n";
  out << "entrees      : " << window.entries << '\n';
  // Counted over whole files, not only over the window.
  if (unreadable > 0) out << "illisibles   : " << unreadable << " ligne(s) ignoree(s) \u2014 journal abime ?\n";
  if (window.sessions.size() < 2) {
    out << "sessions     : 1 (periode continue)\n";
  } else {
    out << "sessions     : " << window.sessions.size() << " \u2014 LE SUBSTRAT S'EST ARRETE pendant la periode,\n";
    out << "               qui est donc discontinue.\n";
  }
  const std::optional<std::uint64_t> programs = window.programs;
  if (programs)
    out << "programmes   : " << *programs << " dans la ligne de base (le denominateur)\n";
  else
    out << "programmes   : inconnu \u2014 periode trop courte pour un releve\n";

  out << "\n--- ce que chaque organe a dit ---\n";
  out << "  " << left("organe", 16) << ' ' << right("normal", 8) << ' ' << right("notice", 8) << ' '
      << right("suspect", 8) << '\n';
  for (const auto& [organ, tally] : window.tallies)
    out << "  " << left(organ, 16) << ' ' << right(decimal(tally.normal), 8) << ' ' << right(decimal(tally.notice), 8)
        << ' ' << right(decimal(tally.suspect), 8) << '\n';

  std::vector<BilanFinding> findings;
  findings.reserve(window.found.size());
  for (const auto& [finding, found] : window.found) {
    const auto& [organ, verdict, key, value] = finding;
    findings.push_back(BilanFinding{verdict, organ, key, value, found.count, found.magnitude});
  }
  std::sort(findings.begin(), findings.end(), bilan_row_order);
  const auto suspects = static_cast<std::uint64_t>(
      std::count_if(findings.begin(), findings.end(), [](const BilanFinding& f) { return f.verdict == "suspect"; }));
  const std::uint64_t notices = findings.size() - suspects;

  out << "\n--- les constats, a etiqueter ---\n";
  out << suspects << " accusation(s) et " << notices << " regard(s) demande(s), constats distincts.\n";
  if (programs && *programs != 0)
    out << "Soit " << suspects + notices << " constat(s) pour " << *programs << " programmes observes.\n";
  out << '\n';
  if (findings.empty()) {
    out << "  (aucun constat : le produit n'a rien eu a dire)\n";
    return;
  }
  out << "  " << left("verdict", 9) << ' ' << left("organe", 14) << ' ' << left("cle", 30) << ' ' << left("valeur", 24)
      << ' ' << right("fois", 5) << ' ' << right("mag", 5) << '\n';
  for (const BilanFinding& f : findings)
    out << "  " << left(f.verdict, 9) << ' ' << left(f.organ, 14) << ' ' << left(f.key, 30) << ' '
        << left(f.value.empty() ? "-" : f.value, 24) << ' ' << right(decimal(f.count), 5) << ' '
        << right(two_decimals(f.magnitude), 5) << '\n';
  out << "\nPour chacun : legitime (faux positif) ou justifie ? Le produit ne\n"
         "peut pas en decider \u2014 c'est le jugement qu'on est en train d'evaluer.\n";
}

}  // namespace

bool bilan_row_order(const BilanFinding& a, const BilanFinding& b) {
  // A suspect seen once comes before a notice seen 40 times. Within a verdict the higher count
  // comes first, and organ, key and value settle ties.
  const bool a_suspect = a.verdict == "suspect";
  const bool b_suspect = b.verdict == "suspect";
  if (a_suspect != b_suspect) return a_suspect;
  if (a.count != b.count) return a.count > b.count;
  return std::tie(a.organ, a.key, a.value) < std::tie(b.organ, b.key, b.value);
}

bool print_bilan(const std::optional<std::filesystem::path>& folder, std::optional<std::uint64_t> minutes,
                 std::uint64_t now_ms, std::ostream& out) {
  if (!folder) {
    out << "journal indisponible : aucun repertoire.\n";
    out.flush();
    return false;
  }
  std::uint64_t threshold = 0;
  // A number of minutes whose product would overflow leaves the threshold at 0, as does a span
  // reaching back past time zero: both take in the whole journal. With now_ms at 1000000, 5
  // minutes give 700000.
  if (minutes && *minutes <= UINT64_MAX / kMinuteMs) {
    const std::uint64_t span = *minutes * kMinuteMs;
    threshold = now_ms > span ? now_ms - span : 0;
  }
  // The journal is read file after file; a file that cannot be read to its
  // end is left out whole.
  Words words;
  // Declared after the words so that it is destroyed before them, as its finding keys point into
  // them.
  WindowTally window;
  std::uint64_t readable = 0;
  std::uint64_t unreadable = 0;
  for (const std::filesystem::path& file : list_journal_files(*folder)) {
    WindowTally in_file;
    std::uint64_t readable_in_file = 0;
    const std::optional<std::uint64_t> unreadable_in_file = read_journal_file(file, [&](Entree&& entry) {
      // Counted before the window is applied, so that a journal with only older entries is told
      // apart from an empty one.
      ++readable_in_file;
      if (entry.ms >= threshold) in_file.add(entry, words);
    });
    // Entries handed over before the read failed go with in_file, and their count is not added
    // either.
    if (!unreadable_in_file) continue;
    readable += readable_in_file;
    unreadable += *unreadable_in_file;
    window.merge(std::move(in_file));
  }
  if (readable == 0) {
    out << "journal vide : rien n'a encore ete journalise.\n";
    out.flush();
    return false;
  }

  print_title_block(out);
  if (window.entries == 0) {
    if (minutes)
      out << "aucune entree sur les " << *minutes << " dernieres minutes.\n";
    else
      out << "aucune entree.\n";
  } else {
    print_report(window, unreadable, out);
  }
  out.flush();
  return true;
}

}  // namespace quorv::journal
